#include "platform/win/DebugOutput.h"

#include "platform/win/CapturedStream.h"
#include "platform/win/FatalSignalReport.h"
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

// Made once, never destroyed: its reader thread is never joined.
CapturedStream* g_stream = nullptr;

bool DebugEnabled()
{
    static const bool enabled = [] {
        const char* v = std::getenv("VNSM_DEBUG");
        return v && std::strcmp(v, "1") == 0;
    }();
    return enabled;
}

// Whether anything takes the lines: without, the captured streams' bytes are not even converted.
bool Listened()
{
    std::lock_guard<std::mutex> lock(g_outputMutex);
    return g_sink || DebugEnabled();
}

void Deliver(const std::wstring& text)
{
    std::lock_guard<std::mutex> lock(g_outputMutex);
    if (g_sink)
    {
        g_sink(text);
        return;
    }
    if (DebugEnabled())
        WriteAll(g_terminal.load(), PlatformText::ToUtf8(text));
}

#ifdef VNSM_HAS_SANITIZER
// Whether the sanitizers' options send their reports to a file (log_path=, the last one of a
// variable counting). "stderr" and "stdout" mean the user's terminal.
bool ReportsHaveAPath()
{
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    {
        const char* options = std::getenv(name);
        if (!options)
            continue;
        std::string path;
        bool found = false;
        const std::string text = options;
        // As the runtimes read them: name=value, separated by spaces, commas, colons or line
        // ends; a value may be quoted.
        const char* separators = " ,:\n\t\r";
        for (size_t at = text.find_first_not_of(separators); at != std::string::npos;
             at = text.find_first_not_of(separators, at))
        {
            const size_t eq = text.find('=', at);
            if (eq == std::string::npos)
                break;
            const std::string key = text.substr(at, eq - at);
            size_t end;
            std::string value;
            if (eq + 1 < text.size() && (text[eq + 1] == '\'' || text[eq + 1] == '"'))
            {
                end = text.find(text[eq + 1], eq + 2);
                value = text.substr(eq + 2, end == std::string::npos ? std::string::npos : end - eq - 2);
                end = end == std::string::npos ? text.size() : end + 1;
            }
            else
            {
                end = text.find_first_of(separators, eq + 1);
                value = text.substr(eq + 1, end == std::string::npos ? std::string::npos : end - eq - 1);
                end = end == std::string::npos ? text.size() : end;
            }
            if (key == "log_path")
            {
                found = true;
                path = value;
            }
            at = end;
        }
        if (found && !path.empty() && path != "stderr" && path != "stdout")
            return true;
    }
    return false;
}
#endif
} // namespace

void OutputDebugStringW(const wchar_t* text)
{
    if (text)
        Deliver(text);
}

void OutputDebugStringA(const char* text)
{
    if (text)
        OutputDebugStringA(text, std::strlen(text));
}

void OutputDebugStringA(const char* text, std::size_t size)
{
    if (text && Listened())
        Deliver(PlatformText::FromUtf8(text, size));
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
                       // even as the process dies, or the file its options name (setting the
                       // descriptor would override that).
                       if (!ReportsHaveAPath())
                           __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(terminal)));
#endif
                       ::dup2(fds[1], 1);
                       ::dup2(fds[1], 2);
                       ::close(fds[1]);
                       // A pipe fills its buffer before it passes anything on.
                       std::setvbuf(stdout, nullptr, _IOLBF, 0);
                       g_stream = new CapturedStream(fds[0]);
                       // Never joined: children may keep the streams open past the program's end.
                       std::thread([] { g_stream->Run(); }).detach();
                       // A normal end hands on what is still on its way (a last piece without
                       // its line end too) before the process is gone; a forked child that
                       // exits has no reader and must not take the parent's lines.
                       static const pid_t capturer = ::getpid();
                       std::atexit(
                           []
                           {
                               if (::getpid() != capturer)
                                   return;
                               std::fflush(stdout);
                               std::fflush(stderr);
                               g_stream->Finish();
                           });
                       captured = true;
                   });
    return captured;
}

void ReportFatalEnds()
{
    if (g_stream)
        FatalSignalReport::Install(g_terminal.load(), g_stream);
}

bool LinesReachTerminal()
{
    std::lock_guard<std::mutex> lock(g_outputMutex);
    return !g_sink && DebugEnabled();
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
