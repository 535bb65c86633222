#include "platform/win/FatalSignalReport.h"

#include "platform/win/CapturedStream.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace
{
struct Fatal
{
    int signal;
    const char* words; // "<program>: ended by <words>"
};
constexpr Fatal kFatal[] = {
    {SIGSEGV, "SIGSEGV (a fault: memory it may not touch)"},
    {SIGBUS, "SIGBUS (a fault: memory that is not there)"},
    {SIGILL, "SIGILL (an illegal instruction)"},
    {SIGFPE, "SIGFPE (an arithmetic fault)"},
    {SIGABRT, "SIGABRT (aborted)"},
};
constexpr int kCount = sizeof kFatal / sizeof kFatal[0];

// Set up once before any crash; read by the handler only.
int g_reportFd = -1;
CapturedStream* g_reportStream = nullptr;
struct sigaction g_before[kCount];
std::atomic<bool> g_reported{false};

void WriteWords(const char* text)
{
    CapturedStream::WriteBytes(g_reportFd, text, std::strlen(text));
}

void OnFatalSignal(int sig, siginfo_t* info, void* context)
{
    const int saved = errno;
    int index = 0;
    while (index < kCount - 1 && kFatal[index].signal != sig)
        ++index;
    // Once, whichever thread dies first.
    if (!g_reported.exchange(true))
    {
        g_reportStream->Spill(g_reportFd);
        WriteWords(program_invocation_short_name);
        WriteWords(": ended by ");
        WriteWords(kFatal[index].words);
        WriteWords("\n");
    }
    errno = saved;
    const struct sigaction& before = g_before[index];
    if (before.sa_flags & SA_SIGINFO)
    {
        if (before.sa_sigaction)
            before.sa_sigaction(sig, info, context);
    }
    else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN)
        before.sa_handler(sig);
    // Then as without us: the default action, delivered once this returns (the signal waits
    // blocked till then; a fault recurs), so the exit status and the core are as they were.
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
}
} // namespace

namespace FatalSignalReport
{
void Install(int terminal, CapturedStream* stream)
{
    if (!stream || g_reportStream)
        return;
    g_reportFd = terminal;
    g_reportStream = stream;
    struct sigaction sa = {};
    sa.sa_sigaction = OnFatalSignal;
    // Reset on entry, as a crash catcher's handler that re-raises expects.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    // A terminal whose reader has gone must not end the report with another signal.
    sigaddset(&sa.sa_mask, SIGPIPE);
    for (int i = 0; i < kCount; ++i)
        ::sigaction(kFatal[i].signal, &sa, &g_before[i]);
}
} // namespace FatalSignalReport
