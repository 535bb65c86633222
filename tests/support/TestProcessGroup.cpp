#include "tests/support/TestProcessGroup.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

int vnsm_test_process_group_anchor = 0;

namespace vnsm_test
{
namespace
{
// Runs before main, before any test starts a child. The watcher is a grandchild, so this process
// has no child of its own that a test waiting for its children would see; it holds the read end of
// a pipe whose write end only this process holds (close-on-exec, so no started program keeps
// it): the end of file there means this process has ended.
pid_t TakeGroup()
{
    // A test program that a test starts (itself again, a death test) stays in that test's group.
    constexpr const char* kHeld = "VNSM_TEST_PROCESS_GROUP";
    const char* held = std::getenv(kHeld);
    if ((held && std::atol(held) == ::getpgrp()) || ::getpgrp() == ::getpid() || ::setpgid(0, 0) != 0)
        return 0;
    ::setenv(kHeld, std::to_string(::getpid()).c_str(), 1);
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
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return ::getpid();
    const pid_t first = ::fork();
    if (first == 0)
    {
        // Only async-signal-safe calls from here: another initialiser may have started threads.
        ::close(fds[1]);
        if (::fork() != 0)
            ::_exit(0);
        // Holds nothing of the test's: not ctest's output pipe above all.
        const int none = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; ++fd)
            ::dup2(none, fd);
        if (fds[0] != 3)
        {
            ::dup2(fds[0], 3);
            ::close(fds[0]);
        }
        ::close_range(4, ~0u, 0);
        char c;
        while (::read(3, &c, 1) < 0 && errno == EINTR)
        {
        }
        ::kill(0, SIGKILL); // the whole group, this watcher included
        ::_exit(0);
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
    return ::getpid();
}

const pid_t g_group = TakeGroup();
} // namespace

pid_t TestProcessGroup()
{
    return g_group;
}
} // namespace vnsm_test
