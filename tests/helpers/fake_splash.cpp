// A splash program for tests. It takes the splash command line, connects to the pipe and plays
// the behaviour named by VNSM_FAKE_SPLASH_MODE:
//   hello (default)  "hello", then reads lines until "exit:" or a closed pipe
//   hello_nl         "hello\n" (six bytes), then as hello
//   split            "hel" and, 300 ms later, "lo", then as hello
//   silent           never says hello, reads as hello
//   deaf             "hello", then neither reads nor ends
//   die              ends at once with exit code 3
// VNSM_FAKE_SPLASH_LOG=<file>: <file>.args gets the process id and the arguments, one a line,
// once connected; <file> gets every byte read, as read.
#include "platform/win/NamedPipe.h"
#include "utility/TextConv.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{
void Append(const std::string& path, const char* data, size_t size)
{
    if (path.empty())
        return;
    FILE* f = std::fopen(path.c_str(), "ab");
    if (!f)
        return;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
}

void Say(HANDLE pipe, const char* text)
{
    DWORD written = 0;
    WriteFile(pipe, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}
} // namespace

int main(int argc, char** argv)
{
    const char* modeEnv = std::getenv("VNSM_FAKE_SPLASH_MODE");
    const std::string mode = modeEnv ? modeEnv : "hello";
    const char* logEnv = std::getenv("VNSM_FAKE_SPLASH_LOG");
    const std::string log = logEnv ? logEnv : "";
    if (mode == "die")
    {
        // When it ended, on the machine-wide steady clock, so a test can tell how long the
        // program went on waiting for it.
        if (!log.empty())
        {
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            const std::string ms = std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
            Append(log + ".died.tmp", ms.data(), ms.size());
            std::rename((log + ".died.tmp").c_str(), (log + ".died").c_str());
        }
        return 3;
    }

    std::string pipeName;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--pipename") == 0)
            pipeName = argv[i + 1];
    HANDLE pipe = WinHandle::NamedPipeConnect(Utf8ToWide(pipeName).c_str());
    if (pipe == INVALID_HANDLE_VALUE)
        return 2;

    std::string args = std::to_string(::getpid()) + "\n";
    for (int i = 1; i < argc; ++i)
        args += std::string(argv[i]) + "\n";
    // Written whole and renamed, so a test never reads half of it.
    if (!log.empty())
    {
        Append(log + ".args.tmp", args.data(), args.size());
        std::rename((log + ".args.tmp").c_str(), (log + ".args").c_str());
    }

    if (mode == "hello" || mode == "deaf")
        Say(pipe, "hello");
    else if (mode == "hello_nl")
        Say(pipe, "hello\n");
    else if (mode == "split")
    {
        Say(pipe, "hel");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Say(pipe, "lo");
    }
    if (mode == "deaf")
        for (;;)
            ::pause();

    std::string received;
    char buffer[1024];
    for (;;)
    {
        DWORD read = 0;
        if (!ReadFile(pipe, buffer, sizeof(buffer), &read, nullptr) || read == 0)
            return 0;
        Append(log, buffer, read);
        received.append(buffer, read);
        if (received.find("exit:\n") != std::string::npos)
            return 0;
    }
}
