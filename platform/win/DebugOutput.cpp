#include "platform/win/DebugOutput.h"

#include "platform/win/Pipe.h"
#include "platform/win/PlatformText.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define VNSM_HAS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define VNSM_HAS_SANITIZER 1
#endif
#endif
#ifdef VNSM_HAS_SANITIZER
#include <sanitizer/common_interface_defs.h>
#endif

namespace
{
std::mutex g_outputMutex;
DebugOutput::Sink g_sink;

std::atomic<int> g_terminal{2};

void WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size())
    {
        // A terminal whose reader has gone (`prog 2>&1 | head`) must not end the program.
        const long n = WinHandle::WriteNoSigpipe(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

// Hands each line read from the captured streams to the sink; a last piece without its line
// end once every writer has closed.
void ForwardLines(int fd)
{
    std::string pending;
    char buf[4096];
    for (;;)
    {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append(buf, static_cast<size_t>(n));
        size_t start = 0;
        for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
            OutputDebugStringA(pending.substr(start, end + 1 - start).c_str());
        pending.erase(0, start);
    }
    if (!pending.empty())
        OutputDebugStringA((pending + "\n").c_str());
    ::close(fd);
}

bool DebugEnabled()
{
    static const bool enabled = [] {
        const char* v = std::getenv("VNSM_DEBUG");
        return v && std::strcmp(v, "1") == 0;
    }();
    return enabled;
}
} // namespace

void OutputDebugStringW(const wchar_t* text)
{
    if (!text)
        return;
    std::lock_guard<std::mutex> lock(g_outputMutex);
    if (g_sink)
    {
        g_sink(text);
        return;
    }
    if (DebugEnabled())
        WriteAll(g_terminal.load(), PlatformText::ToUtf8(text));
}

void OutputDebugStringA(const char* text)
{
    if (!text)
        return;
    OutputDebugStringW(PlatformText::FromUtf8(text).c_str());
}

namespace DebugOutput
{
Sink SetSink(Sink sink)
{
    std::lock_guard<std::mutex> lock(g_outputMutex);
    Sink old = std::move(g_sink);
    g_sink = std::move(sink);
    return old;
}

bool CaptureStandardStreams()
{
    static std::once_flag once;
    static bool captured = false;
    std::call_once(once,
                   []
                   {
                       int fds[2];
                       if (::pipe2(fds, O_CLOEXEC) != 0)
                           return;
                       const int terminal = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
                       if (terminal < 0)
                       {
                           ::close(fds[0]);
                           ::close(fds[1]);
                           return;
                       }
                       std::fflush(stdout);
                       std::fflush(stderr);
                       g_terminal.store(terminal);
#ifdef VNSM_HAS_SANITIZER
                       // A sanitizer's report is no diagnostic line: it must reach the terminal
                       // even as the process dies.
                       __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(terminal)));
#endif
                       ::dup2(fds[1], 1);
                       ::dup2(fds[1], 2);
                       ::close(fds[1]);
                       // A pipe fills its buffer before it passes anything on.
                       std::setvbuf(stdout, nullptr, _IOLBF, 0);
                       // Never joined: children may keep the streams open past the program's end.
                       std::thread(ForwardLines, fds[0]).detach();
                       captured = true;
                   });
    return captured;
}

int TerminalFd()
{
    return g_terminal.load();
}

void ToTerminal(const std::string& text)
{
    WriteAll(g_terminal.load(), text);
}
} // namespace DebugOutput
