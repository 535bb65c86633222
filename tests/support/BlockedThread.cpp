/*
 * Polls the kernel's view of one thread under /proc/self/task until it sleeps or the time runs
 * out. The watched thread stores its id through Enter, and the waiting thread reads that atomic on
 * each pass.
 */
#include "tests/support/BlockedThread.h"

#include "tests/support/ProcText.h"

#include <chrono>
#include <fstream>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace vnsm_test
{
namespace
{
// The state letter of /proc/self/task/<tid>/stat (after the parenthesised name).
char ThreadState(pid_t tid)
{
    const std::string text = ReadProcText("/proc/self/task/" + std::to_string(tid) + "/stat");
    const auto close = text.rfind(')');
    // The name may itself hold parentheses, hence the search from the end: in "7 (a) b) S 1" the
    // last one is followed by a space and then S.
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

// The number of the system call the thread is in, or -1.
long CurrentSyscall(pid_t tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    // A running thread's file holds the word "running" instead of a number, so the extraction
    // fails.
    if (!(in >> number))
        return -1;
    return number;
}
} // namespace

void BlockedThread::Enter()
{
    m_tid = static_cast<pid_t>(::syscall(SYS_gettid));
}

bool BlockedThread::WaitUntilBlocked(int limitMs) const
{
    return WaitUntil(limitMs, true);
}

bool BlockedThread::WaitUntilAsleep(int limitMs) const
{
    return WaitUntil(limitMs, false);
}

bool BlockedThread::WaitUntil(int limitMs, bool futexOnly) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < deadline)
    {
        const pid_t tid = m_tid;
        // Zero means Enter has not run yet.
        if (tid != 0 && ThreadState(tid) == 'S' && (!futexOnly || CurrentSyscall(tid) == SYS_futex))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}
} // namespace vnsm_test
