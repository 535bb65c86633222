#pragma once
// Proof that a thread is blocked, for tests that must see a waiter wait before they wake it: the
// thread notes its id with Enter() right before the call that should block, and the test waits
// until the kernel shows that thread asleep in a futex (a mutex or condition-variable wait), or
// in any wait.
#include <atomic>
#include <sys/types.h>

namespace vnsm_test
{
class BlockedThread
{
public:
    // Called by the thread that is about to block.
    void Enter();
    // True once the thread is asleep in a futex wait; false when it did not get there within
    // the time limit (a generous bound, not a synchronisation).
    bool WaitUntilBlocked(int limitMs = 10000) const;
    // True once the thread is asleep in any wait (a sleep or a poll as well); same bound.
    bool WaitUntilAsleep(int limitMs = 10000) const;

private:
    bool WaitUntil(int limitMs, bool futexOnly) const;

    std::atomic<pid_t> m_tid{0};
};
} // namespace vnsm_test
