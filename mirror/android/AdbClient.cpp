/*
 * Builds adb command lines and starts them as child processes. Every command goes through RunAdb,
 * which adds the program token and the optional serial and notes whether the program was found.
 * The short command functions hand the started process to the caller, who owns it and does the
 * waiting. RunAdbCollect instead waits itself and gathers the output through a pipe, and
 * AdbConnect judges adb's answer from that text. The program path, behind a mutex, and the
 * not-found flag are shared by all threads.
 */
#include "mirror/android/AdbClient.h"

#include "platform/win/Pipe.h"
#include "utility/AnonymousPipe.h"
#include "utility/CommandLineArgs.h"
#include "utility/TextConv.h"
#include "utility/TextFormat.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace Android
{
namespace
{
// Guards the path string only; the flag below is atomic.
std::mutex g_adbLock;
std::atomic<bool> g_adbNotFound{false};

// The environment is read once, on first use, so a later change of VNSM_ADB has no effect. Callers
// hold g_adbLock while they use the returned reference.
std::wstring& AdbPathStore()
{
    static std::wstring path = []
    {
        const char* env = std::getenv("VNSM_ADB");
        return env && *env ? Utf8ToWide(env) : std::wstring(L"adb.exe");
    }();
    return path;
}

// The program token of a command line: quoted when it holds a blank (no escapes apply there).
std::wstring ProgramToken(const std::wstring& path)
{
    // C:\my tools\adb.exe gets quotes, adb.exe stays bare, and a path that starts with a quote
    // counts as quoted already. An empty path has no blank, so front() is not reached for it.
    if (path.find_first_of(L" \t") == std::wstring::npos || path.front() == L'"')
        return path;
    return L"\"" + path + L"\"";
}

std::wstring Port(uint16_t port)
{
    return StrFormat(L"tcp:%hu", port);
}
} // namespace

void SetAdbPath(const std::wstring& path)
{
    std::lock_guard<std::mutex> guard(g_adbLock);
    AdbPathStore() = path;
}

std::wstring GetAdbPath()
{
    std::lock_guard<std::mutex> guard(g_adbLock);
    // Returns a copy made under the lock, so a later SetAdbPath cannot change the string in the
    // caller's hands.
    return AdbPathStore();
}

bool AdbNotFound()
{
    return g_adbNotFound;
}

std::unique_ptr<CProcessEx> RunAdb(const wchar_t* serial, const std::vector<std::wstring>& args, HANDLE input,
                                   HANDLE output)
{
    std::vector<std::wstring> line;
    if (serial && *serial)
    {
        line.push_back(L"-s");
        // A serial comes from adb's own list; quoting only keeps an odd one a single argument.
        line.push_back(QuoteCommandLineArg(serial));
    }
    // adb takes its global options before the command, so "-s" has to be in the line by now.
    line.insert(line.end(), args.begin(), args.end());
    auto process = std::make_unique<CProcessEx>();
    process->SetStdInput(input);
    process->SetStdOutput(output);
    const int started = process->Start(ProgramToken(GetAdbPath()), line, true);
    // Each start overwrites the flag, and a successful one clears it. Ask AdbNotFound right after
    // a failure, before another command runs.
    g_adbNotFound = started == CProcessEx::kErrNotFound;
    if (started != 0)
        return nullptr;
    return process;
}

std::unique_ptr<CProcessEx> AdbKillServer()
{
    return RunAdb(nullptr, {L"kill-server"}, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE);
}

std::unique_ptr<CProcessEx> AdbDevices(HANDLE output)
{
    return RunAdb(nullptr, {L"devices"}, INVALID_HANDLE_VALUE, output);
}

std::unique_ptr<CProcessEx> AdbInstall(const std::wstring& serial, const std::wstring& packagePath)
{
    return RunAdb(serial.c_str(), {L"install", L"-r", QuoteCommandLineArg(packagePath)}, INVALID_HANDLE_VALUE,
                  INVALID_HANDLE_VALUE);
}

// The PC side comes first here: "forward tcp:5555 localabstract:name". AdbReverse has the two the
// other way round, device side first.
std::unique_ptr<CProcessEx> AdbForward(const std::wstring& serial, uint16_t port,
                                       const std::wstring& socketName)
{
    return RunAdb(serial.c_str(),
                  {L"forward", Port(port), QuoteCommandLineArg(StrFormat(L"localabstract:%s", socketName))},
                  INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE);
}

std::unique_ptr<CProcessEx> AdbForwardRemove(const std::wstring& serial, uint16_t port)
{
    return RunAdb(serial.c_str(), {L"forward", L"--remove", Port(port)}, INVALID_HANDLE_VALUE,
                  INVALID_HANDLE_VALUE);
}

std::unique_ptr<CProcessEx> AdbPush(const std::wstring& serial, const std::wstring& localPath,
                                    const std::wstring& devicePath)
{
    return RunAdb(serial.c_str(), {L"push", QuoteCommandLineArg(localPath), QuoteCommandLineArg(devicePath)},
                  INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE);
}

std::unique_ptr<CProcessEx> AdbReverse(const std::wstring& serial, uint16_t port,
                                       const std::wstring& socketName)
{
    return RunAdb(serial.c_str(),
                  {L"reverse", QuoteCommandLineArg(StrFormat(L"localabstract:%s", socketName)), Port(port)},
                  INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE);
}

std::unique_ptr<CProcessEx> AdbReverseRemove(const std::wstring& serial, const std::wstring& socketName)
{
    // adb names a reverse tunnel by its device side; the PC port is no key for it.
    return RunAdb(serial.c_str(),
                  {L"reverse", L"--remove", QuoteCommandLineArg(StrFormat(L"localabstract:%s", socketName))},
                  INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE);
}

void ReadPipeText(std::stringstream& text, HANDLE readPipe)
{
    DWORD available = 0;
    // Looks before reading, because ReadFile on an empty pipe blocks as long as a write end is
    // open, and RunAdbCollect's caller still holds one.
    if (!PeekNamedPipe(readPipe, nullptr, 0, nullptr, &available, nullptr) || available == 0)
        return;
    std::string bytes(available, '\0');
    DWORD done = 0;
    if (!ReadFile(readPipe, bytes.data(), available, &done, nullptr))
        return;
    bytes.resize(done);
    text << bytes;
}

int RunAdbCollect(const wchar_t* serial, const std::vector<std::wstring>& args, HANDLE readPipe,
                  HANDLE writePipe, std::string& output)
{
    output.clear();
    std::stringstream text;
    // Whatever an earlier command left in a reused pipe is not this command's answer.
    ReadPipeText(text, readPipe);
    text.str({});
    auto process = RunAdb(serial, args, INVALID_HANDLE_VALUE, writePipe);
    if (!process)
        return -1;
    // A child that exits with 0xFFFFFFFF gives -1 as well, so -1 alone does not prove that the
    // start failed.
    DWORD code = static_cast<DWORD>(-1);
    // The 10 ms wait doubles as the polling interval: each time it runs out, the pipe is emptied
    // once.
    while (!process->WaitTimeout(10, &code))
        ReadPipeText(text, readPipe);
    // Picks up what the child wrote between the last poll and its end.
    ReadPipeText(text, readPipe);
    output = text.str();
    return static_cast<int>(code);
}

bool ReadAdbLine(std::istream& in, std::string& line)
{
    // A blank line still returns true with an empty `line`; callers that stop at blank lines test
    // for that themselves.
    if (!std::getline(in, line))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

bool AdbConnect(const std::wstring& address)
{
    CAnonymousPipe pipe;
    std::string output;
    int code = RunAdbCollect(nullptr, {L"connect", QuoteCommandLineArg(address)}, pipe.GetReadHandle(),
                             pipe.GetWriteHandle(), output);
    pipe.Close();
    if (code != 0)
        return false;
    std::istringstream in(output);
    std::string line;
    ReadAdbLine(in, line);
    // Exit code 0 is not enough, the first line must hold these words: "already connected to"
    // matches, "failed to connect to" does not. With no output `line` stays empty and the answer
    // is false.
    return line.find("connected to") != std::string::npos;
}
} // namespace Android
