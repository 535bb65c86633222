/*
 * Answers questions about the system and changes per-user settings through plain POSIX calls,
 * keeping Windows-style signatures. Autostart entries and shortcuts share one path: the text is
 * checked for line breaks, escaped by ExecArg or EntryString, and written by WriteFileAtomically.
 * The two version parsers fill the same four-number FileVersion and leave it untouched when they
 * fail, which their callers use to report zeros. State that outlives a call is the replaceable
 * power runner, guarded by a mutex, and two values computed once per process.
 */
#include "utility/SystemHelpers.h"

#include "platform/win/Drives.h"
#include "platform/win/Semaphore.h"
#include "platform/win/ShellFolder.h"
#include "platform/win/WinError.h"
#include "platform/win/WinInet.h"
#include "utility/CommandLineArgs.h"
#include "utility/FilePath.h"
#include "utility/FileSystem.h"
#include "utility/TextConv.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
// Guards g_runner, which SetPowerRunner swaps and ShutdownSystem copies, possibly on different
// threads.
std::mutex g_runnerMutex;
PowerRunner g_runner;

// Quotes one argument of an Exec line: inside double quotes ", `, $ and \ take a backslash, and
// the whole line is then a desktop-entry string, where a backslash is written twice; "%" starts a
// field code and is written twice.
std::string ExecArg(const std::string& arg)
{
    std::string quoted = "\"";
    for (char c : arg)
    {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    // The second pass works on the quoted result, so a backslash added above is doubled as well:
    // a$b becomes "a\$b" first and "a\\$b" here, while 100% becomes "100%%".
    std::string out;
    for (char c : quoted)
    {
        if (c == '\\')
            out += "\\\\";
        else if (c == '%')
            out += "%%";
        else
            out += c;
    }
    return out;
}

// A desktop-entry string value: backslashes, line breaks and tabs escaped.
std::string EntryString(const std::wstring& text)
{
    std::string out;
    // Going byte by byte is enough, since the escaped characters are ASCII and UTF-8 uses no ASCII
    // byte inside a longer sequence.
    for (char c : WideToUtf8(text))
    {
        switch (c)
        {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// ExecArg passes line breaks through, and in a desktop entry one would end the Exec line and start
// a new key, so callers refuse such text beforehand.
bool HasLineBreak(const std::wstring& s)
{
    return s.find_first_of(L"\r\n") != std::wstring::npos;
}

// Writes through a temporary file and a rename, so a reader never sees half an entry.
bool WriteFileAtomically(const std::string& path, const std::string& content)
{
    // The temporary name lies in the same folder, so the rename stays on one file system and
    // replaces an existing target in a single step.
    const std::string tmp = path + ".tmp";
    {
        // The inner block closes the stream before the rename.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out << content;
        // Flushing brings a write error such as a full disk into the stream's state, where the
        // next test sees it before the old file is replaced.
        out.flush();
        if (!out)
        {
            unlink(tmp.c_str());
            return false;
        }
    }
    if (rename(tmp.c_str(), path.c_str()) != 0)
    {
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

// Empty when there is no startup folder, which SetAutoRun and IsAutoRun both treat as failure.
std::string AutostartEntry(const std::wstring& valueName)
{
    std::wstring folder = ShellFolders::GetPath(CSIDL_STARTUP);
    if (folder.empty())
        return {};
    return WideToUtf8(folder) + "/" + WideToUtf8(valueName) + ".desktop";
}

// Refusing separators and the two dot names keeps the entry directly inside the startup folder.
bool IsFileName(const std::wstring& name)
{
    return !name.empty() && name != L"." && name != L".." && name.find_first_of(L"/\\") == std::wstring::npos;
}

// Runs args[0], looked up along PATH, so args must not be empty. The pointers in argv borrow the
// strings of args, which stay alive for the whole call.
bool SpawnAndWait(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    // A signal can interrupt the wait; trying again keeps the child from being reported as failed
    // while it still runs.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    // A child ended by a signal counts as failure, just like a nonzero exit code.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
} // namespace

bool SetAutoRun(bool set, const std::wstring& valueName, const std::wstring& command)
{
    // These checks come before `set` is looked at, so removing an entry needs a non-empty command
    // too.
    if (valueName.empty() || command.empty() || !IsFileName(valueName) || HasLineBreak(valueName) ||
        HasLineBreak(command))
        return false;
    const std::string entry = AutostartEntry(valueName);
    if (entry.empty())
        return false;
    if (!set)
        return unlink(entry.c_str()) == 0 || errno == ENOENT;
    if (!CreateDirectoryChain(Utf8ToWide(entry.substr(0, entry.rfind('/')))))
        return false;
    // The command is quoted as one argument, so a path with spaces stays one program name;
    // arguments inside it would become part of that name.
    const std::string content = "[Desktop Entry]\n"
                                "Type=Application\n"
                                "Name=" +
                                EntryString(valueName) +
                                "\n"
                                "Exec=" +
                                ExecArg(WideToUtf8(command)) +
                                "\n"
                                "X-GNOME-Autostart-enabled=true\n";
    return WriteFileAtomically(entry, content);
}

bool IsAutoRun(const std::wstring& valueName)
{
    if (!IsFileName(valueName))
        return false;
    const std::string entry = AutostartEntry(valueName);
    struct stat st;
    if (entry.empty() || stat(entry.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // Opening the file tests read permission, which the stat above does not show.
    std::ifstream in(entry, std::ios::binary);
    return static_cast<bool>(in);
}

bool IsWow64()
{
    static std::once_flag once;
    static bool wow64 = false;
    std::call_once(once,
                   []
                   {
                       utsname u{};
                       // The pointer size is fixed at build time, so a 64-bit build gives false
                       // without calling uname.
                       wow64 = sizeof(void*) == 4 && uname(&u) == 0 && std::strcmp(u.machine, "x86_64") == 0;
                   });
    return wow64;
}

// Takes up to four numbers after the last ".so." and leaves missing ones 0: "libfoo.so.1.2" gives
// 1, 2, 0, 0. Text after a fourth number and its dot is not looked at. `version` is written only
// on success.
bool ParseLibraryVersion(const std::string& fileName, FileVersion& version)
{
    const size_t so = fileName.rfind(".so.");
    if (so == std::string::npos)
        return false;
    uint32_t parts[4] = {};
    size_t i = so + 4;
    int n = 0;
    while (n < 4 && i < fileName.size())
    {
        if (fileName[i] < '0' || fileName[i] > '9')
            return false;
        uint64_t v = 0;
        while (i < fileName.size() && fileName[i] >= '0' && fileName[i] <= '9')
        {
            v = v * 10 + static_cast<uint64_t>(fileName[i] - '0');
            // Checking after every digit keeps v far below the 64-bit limit; 4294967295 is the
            // largest number accepted.
            if (v > 0xFFFFFFFFu)
                return false;
            ++i;
        }
        parts[n++] = static_cast<uint32_t>(v);
        if (i < fileName.size())
        {
            if (fileName[i] != '.')
                return false;
            ++i;
        }
    }
    if (n == 0)
        return false;
    version = FileVersion{parts[0], parts[1], parts[2], parts[3]};
    return true;
}

FileVersion GetFileVersion(const std::wstring& path)
{
    FileVersion v;
    char resolved[PATH_MAX];
    // realpath follows the links, so libfoo.so leads to the file whose name holds the full
    // version; it fails for a missing file, and the zeros are returned.
    if (path.empty() || !realpath(ToNativePath(path).c_str(), resolved))
        return v;
    std::string name = resolved;
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    // The result can be ignored because a failed parse leaves v at zeros.
    ParseLibraryVersion(name, v);
    return v;
}

// Needs at least major and minor, so "6" is refused, while "5.15-rc1" gives 5, 15, 0, 0 because no
// digit follows the dash. `version` is written only on success.
bool ParseKernelRelease(const std::string& release, FileVersion& version)
{
    // major.minor[.patch][-abi[-flavour]], anything after the numbers ignored
    uint64_t nums[4] = {};
    int n = 0;
    size_t i = 0;
    while (n < 3 && i < release.size() && release[i] >= '0' && release[i] <= '9')
    {
        uint64_t v = 0;
        // Reading stops at the first value beyond 32 bits, so v cannot wrap; the range test after
        // the loop then refuses the release.
        while (i < release.size() && release[i] >= '0' && release[i] <= '9' && v <= 0xFFFFFFFFu)
            v = v * 10 + static_cast<uint64_t>(release[i++] - '0');
        nums[n++] = v;
        if (i < release.size() && release[i] == '.')
            ++i;
        else
            break;
    }
    if (n < 2 || nums[0] > 0xFFFFFFFFu || nums[1] > 0xFFFFFFFFu || nums[2] > 0xFFFFFFFFu)
        return false;
    if (i < release.size() && release[i] == '-')
    {
        ++i;
        uint64_t v = 0;
        bool any = false;
        while (i < release.size() && release[i] >= '0' && release[i] <= '9' && v <= 0xFFFFFFFFu)
        {
            v = v * 10 + static_cast<uint64_t>(release[i++] - '0');
            any = true;
        }
        // An ABI number that is absent or too large leaves the revision 0 instead of failing the
        // whole parse.
        if (any && v <= 0xFFFFFFFFu)
            nums[3] = v;
    }
    version = FileVersion{static_cast<uint32_t>(nums[0]), static_cast<uint32_t>(nums[1]),
                          static_cast<uint32_t>(nums[2]), static_cast<uint32_t>(nums[3])};
    return true;
}

// The first call settles the answer for the process; changing the variable later has no effect. A
// release that cannot be parsed gives zeros.
FileVersion GetWindowsVersion()
{
    static std::once_flag once;
    static FileVersion version;
    std::call_once(once,
                   []
                   {
                       const char* over = std::getenv("VNSM_KERNEL_RELEASE");
                       utsname u{};
                       // A variable that is set but empty counts as unset.
                       std::string release = over && *over ? over : (uname(&u) == 0 ? u.release : "");
                       ParseKernelRelease(release, version);
                   });
    return version;
}

// Stops at the first name the loader accepts, so the lowest number wins; an empty `tryLoad` finds
// nothing.
bool FindD3DCompilerDll(const std::function<bool(const std::wstring&)>& tryLoad)
{
    for (int n = 30; n <= 99; ++n)
        if (tryLoad && tryLoad(L"D3DCompiler_" + std::to_wstring(n) + L".dll"))
            return true;
    return false;
}

bool FindD3DCompilerDll()
{
    return FindD3DCompilerDll([](const std::wstring&) { return false; });
}

// Both conditions must hold, and the default loader above refuses every name, so the answer is
// false whatever the kernel version.
bool CanUseD3DCompiler()
{
    const bool found = FindD3DCompilerDll();
    const FileVersion v = GetWindowsVersion();
    return found && v.major >= 10 && v.build >= 18362;
}

// The icon index is left unnamed because nothing is written for it.
bool CreateShortcut(const std::wstring& linkPath, const std::wstring& target, const std::wstring& arguments,
                    const std::wstring& description, const std::wstring& iconPath, int)
{
    // The description and icon path need no such test, as EntryString escapes their line breaks.
    if (linkPath.empty() || target.empty() || HasLineBreak(target) || HasLineBreak(arguments))
        return false;
    const std::wstring folder = GetFolderOfPath(linkPath);
    if (folder.empty() || (!IsDirectory(folder) && !CreateDirectoryChain(folder)))
        return false;
    std::string exec = ExecArg(WideToUtf8(target));
    // Each argument is quoted separately so that the launcher passes them on as separate
    // arguments.
    for (const std::wstring& arg : SplitCommandLine(arguments, false))
        exec += " " + ExecArg(WideToUtf8(arg));
    std::wstring name = GetFileNameFromPath(linkPath, 1);
    std::string content = "[Desktop Entry]\nType=Application\nName=" + EntryString(name) + "\nExec=" + exec +
                          "\nPath=" + EntryString(folder) + "\n";
    if (!description.empty())
        content += "Comment=" + EntryString(description) + "\n";
    if (!iconPath.empty())
        content += "Icon=" + EntryString(iconPath) + "\n";
    const std::string link = ToNativePath(linkPath);
    if (!WriteFileAtomically(link, content))
        return false;
    chmod(link.c_str(), 0755); // desktops start only launchers marked executable
    return true;
}

bool CreateDirectoryChain(const std::wstring& path)
{
    if (path.empty())
        return false;
    const std::string native = ToNativePath(path);
    // Starting at 1 skips the root slash: "/a/b/c" makes "/a" and "/a/b" here and the full path
    // after the loop.
    for (size_t i = 1; i < native.size(); ++i)
        if (native[i] == '/')
            mkdir(native.substr(0, i).c_str(), 0777);
    // The mkdir results are ignored since a level may already exist; the folder test that follows
    // decides. The umask narrows the mode.
    mkdir(native.c_str(), 0777);
    return IsDirectory(path);
}

std::wstring GetFolderOfPath(const std::wstring& path)
{
    if (path.size() >= kMaxPathChars)
        return {};
    std::wstring p = path;
    // One trailing separator is dropped first, so "/a/b/" gives "/a", not "/a/b". "/a" gives "/",
    // and a bare name gives an empty string.
    if (p.size() > 1 && IsPathSeparator(p.back()))
        p.pop_back();
    const size_t pos = p.find_last_of(L"/\\");
    if (pos == std::wstring::npos)
        return {};
    return pos == 0 ? p.substr(0, 1) : p.substr(0, pos);
}

// Changes nothing: it reports whether the effective user is root.
bool EnablePrivilege(const std::wstring& privilegeName)
{
    return !privilegeName.empty() && geteuid() == 0;
}

// Hands back the former runner so the caller can restore it; an empty runner brings back
// SpawnAndWait.
PowerRunner SetPowerRunner(PowerRunner runner)
{
    std::lock_guard<std::mutex> lock(g_runnerMutex);
    PowerRunner old = std::move(g_runner);
    g_runner = std::move(runner);
    return old;
}

BOOL ShutdownSystem(int mode, bool force)
{
    std::vector<std::string> args;
    switch (mode)
    {
    case 0:
        args = {"loginctl", "terminate-user", std::to_string(getuid())};
        break;
    case 1:
        args = {"systemctl", "poweroff"};
        break;
    case 2:
        args = {"systemctl", "reboot"};
        break;
    default:
        return FALSE;
    }
    // Forcing means not waiting for programs that hold the shutdown back.
    if (force && mode != 0)
        args.push_back("--ignore-inhibitors");
    // The runner is copied under the lock and called without it, so a slow command blocks nobody
    // and a runner may itself call SetPowerRunner.
    PowerRunner runner;
    {
        std::lock_guard<std::mutex> lock(g_runnerMutex);
        runner = g_runner;
    }
    return (runner ? runner(args) : SpawnAndWait(args)) ? TRUE : FALSE;
}

DWORD GetLogicalDrivesAsUser(DWORD length, wchar_t* buffer)
{
    if (buffer && length)
        std::memset(buffer, 0, length * sizeof(wchar_t));
    const DWORD got = GetLogicalDriveStringsW(length, buffer);
    if (got == 0)
        return ERROR_FILE_NOT_FOUND;
    // By the Win32 contract a list that fits returns its length without the final null, and one
    // that does not returns the size needed: a list of 5 characters with its null gives 4 when it
    // fits, but 5 for a buffer of 4.
    return got < length ? ERROR_SUCCESS : ERROR_INSUFFICIENT_BUFFER;
}

bool IsInternetConnected(DWORD* flags)
{
    return InternetGetConnectedState(flags, 0) != FALSE;
}

// The wait has no time limit, so `releaseCount` must be one that fits once other threads have
// taken their share.
bool ReleaseSemaphoreRetry(HANDLE semaphore, LONG releaseCount, LONG* previousCount)
{
    if (!semaphore)
        return false;
    for (;;)
    {
        if (ReleaseSemaphore(semaphore, releaseCount, previousCount))
            return true;
        // The error is read directly after the failed call, before another call can change it.
        if (GetLastError() != ERROR_TOO_MANY_POSTS)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
