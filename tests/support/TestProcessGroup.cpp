#include "tests/support/TestProcessGroup.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

int vnsm_test_process_group_anchor = 0;

namespace vnsm_test
{
namespace
{
constexpr int kPassedOn[] = {SIGINT, SIGTERM, SIGHUP};
// How long a test may take to end on a passed-on signal before its group is killed.
constexpr int kGraceSeconds = 2;

// Ends the test's group once the test process has ended: `held` is the read end of a pipe whose
// write end only the test process holds. It stays in that group, so the group's id is not taken
// again while it lives, and ends with the rest of it. Only async-signal-safe calls.
[[noreturn]] void EndGroupWithTest(int held)
{
    char c;
    while (::read(held, &c, 1) < 0 && errno == EINTR)
    {
    }
    ::kill(0, SIGKILL); // the whole group, this watcher included
    ::_exit(0);
}

// Stays in the group of the one that started the test (ctest's, which a terminal's Ctrl-C or
// hang-up reaches) and passes those signals on to the test's group; it ends that group if the test
// is still there a moment later, or on a second signal. It ends with the watcher, its child, which
// holds the group's id until it is waited for. Only async-signal-safe calls.
[[noreturn]] void PassOnSignals(pid_t group, bool left, pid_t watcher)
{
    int status;
    if (!left)
    {
        // Left in the test's group: it ends with it.
        while (::waitpid(watcher, &status, 0) < 0 && errno == EINTR)
        {
        }
        ::_exit(0);
    }
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, SIGCHLD);
    for (int sig : kPassedOn)
        ::sigaddset(&set, sig);
    bool passed = false;
    for (;;)
    {
        siginfo_t info;
        const timespec grace{kGraceSeconds, 0};
        const int sig = passed ? ::sigtimedwait(&set, &info, &grace) : ::sigwaitinfo(&set, &info);
        if (sig == SIGCHLD)
        {
            if (::waitpid(watcher, &status, WNOHANG) == watcher)
                ::_exit(0);
        }
        else if (sig > 0)
        {
            ::kill(-group, passed ? SIGKILL : sig);
            passed = true;
        }
        else if (errno == EAGAIN)
            ::kill(-group, SIGKILL);
    }
}

// Runs before main, before any test starts a child. The watchers are grandchildren, so this
// process has no child of its own that a test waiting for its children would see.
pid_t TakeGroup()
{
    // A test program that a test starts (itself again, a death test) stays in that test's group.
    constexpr const char* kHeld = "VNSM_TEST_PROCESS_GROUP";
    const char* held = std::getenv(kHeld);
    const pid_t outer = ::getpgrp();
    if ((held && std::atol(held) == outer) || outer == ::getpid() || ::setpgid(0, 0) != 0)
        return 0;
    const pid_t group = ::getpid();
    ::setenv(kHeld, std::to_string(group).c_str(), 1);
    // Out of the terminal's foreground group: nothing may wait on reading it.
    if (::isatty(0))
    {
        const int none = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (none >= 0)
        {
            ::dup2(none, 0);
            ::close(none);
        }
    }
    // The end of file on this pipe means this process has ended: only it holds the write end
    // (close-on-exec, so no started program keeps it).
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return group;
    const pid_t first = ::fork();
    if (first == 0)
    {
        // Only async-signal-safe calls from here: another initialiser may have started threads.
        ::close(fds[1]);
        // Its end of file: the relay has left this group (or could not), so no signal to the
        // starter's group meets the test without it.
        int ready[2] = {-1, -1};
        if (::pipe(ready) != 0)
            ready[0] = ready[1] = -1;
        const pid_t relay = ::fork();
        if (relay != 0)
        {
            ::close(ready[1]);
            char c;
            while (relay > 0 && ::read(ready[0], &c, 1) < 0 && errno == EINTR)
            {
            }
            ::_exit(0);
        }
        // Holds nothing of the test's: not ctest's output pipe above all. The pipe the test holds
        // becomes 3, the one its parent waits on 4.
        const int watched = ::fcntl(fds[0], F_DUPFD, 10);
        const int told = ready[1] >= 0 ? ::fcntl(ready[1], F_DUPFD, 10) : -1;
        if (watched < 0)
            ::_exit(0);
        const int none = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; ++fd)
            ::dup2(none, fd);
        ::dup2(watched, 3);
        if (told >= 0)
            ::dup2(told, 4);
        ::close_range(told >= 0 ? 5 : 4, ~0u, 0);
        // Taken only by waiting for them, in both.
        sigset_t set;
        ::sigemptyset(&set);
        ::sigaddset(&set, SIGCHLD);
        for (int sig : kPassedOn)
            ::sigaddset(&set, sig);
        ::sigprocmask(SIG_BLOCK, &set, nullptr);
        const pid_t watcher = ::fork();
        if (watcher <= 0)
        {
            // Without a second process, the test's end is still watched.
            ::close(4);
            EndGroupWithTest(3);
        }
        ::close(3);
        const bool left = ::setpgid(0, outer) == 0;
        ::close(4);
        PassOnSignals(group, left, watcher);
    }
    ::close(fds[0]);
    if (first > 0)
    {
        int status;
        while (::waitpid(first, &status, 0) < 0 && errno == EINTR)
        {
        }
    }
    else
        ::close(fds[1]);
    // fds[1] stays open until this process ends.
    return group;
}

const pid_t g_group = TakeGroup();
} // namespace

pid_t TestProcessGroup()
{
    return g_group;
}
} // namespace vnsm_test
