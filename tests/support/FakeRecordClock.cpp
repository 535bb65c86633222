/*
 * Simulates time for the recording workers through the callbacks that Clock hands out. They
 * capture this object, so it must outlive the workers. SleepUntil on the ticker's side and Block
 * and SetIdle on the worker's side meet at one mutex and condition variable, which decide whose
 * wait ends first.
 */
#include "tests/support/FakeRecordClock.h"

#include <algorithm>

namespace vnsm_test
{
RecordClock FakeRecordClock::Clock()
{
    RecordClock clock;
    clock.now = [this]
    {
        std::int64_t now = 0;
        std::int64_t step = 0;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            step = m_step;
            m_us += step;
            now = m_us;
        }
        // The hook runs after the lock is released, because it may call Now or Advance, which take
        // the same non-recursive mutex.
        if (step != 0 && afterSleep)
            afterSleep(now);
        return now;
    };
    clock.sleep = [this](int ms)
    {
        std::int64_t now = 0;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_us += std::int64_t{ms} * 1000;
            now = m_us;
        }
        if (afterSleep)
            afterSleep(now);
    };
    clock.sleepUntil = [this](std::int64_t us) { SleepUntil(us); };
    clock.idle = [this](bool idle) { SetIdle(idle); };
    return clock;
}

std::int64_t FakeRecordClock::Now() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_us;
}

void FakeRecordClock::Advance(std::int64_t us)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_us += us;
}

void FakeRecordClock::SetStep(std::int64_t us)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_step = us;
}

void FakeRecordClock::SetIdle(bool idle)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_workerBusy = !idle;
    }
    m_changed.notify_all();
}

void FakeRecordClock::FreeRun()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_freeRun = true;
    }
    m_changed.notify_all();
}

void FakeRecordClock::Block(std::int64_t us)
{
    std::unique_lock<std::mutex> guard(m_lock);
    const std::int64_t wake = m_us + us;
    m_workerWake = wake;
    // Publishing the wake time lets a ticker held in SleepUntil go on although the worker still
    // counts as busy.
    m_changed.notify_all();
    m_changed.wait(guard, [&] { return m_us >= wake || m_freeRun; });
    // Free running, the clock stays where the ticker left it: it may still be reading it.
    m_workerWake = -1;
}

void FakeRecordClock::SleepUntil(std::int64_t us)
{
    std::int64_t now = 0;
    {
        std::unique_lock<std::mutex> guard(m_lock);
        for (;;)
        {
            // Time stands still while the worker works.
            m_changed.wait(guard, [&] { return !m_workerBusy || m_workerWake >= 0 || m_freeRun; });
            // With the clock at 1000 us, a worker waking at 5000 and a tick at 33000, time first
            // moves to 5000 and the ticker waits again.
            if (m_workerBusy && m_workerWake >= 0 && m_workerWake <= us && !m_freeRun)
            {
                // The worker's wait ends first: it runs again before the ticker's time comes.
                m_us = std::max(m_us, m_workerWake);
                // Were the old wake time kept, the wait above would return without releasing the
                // lock, and the worker could never leave Block.
                m_workerWake = -1;
                m_changed.notify_all();
                continue;
            }
            // Advance may already have carried the clock past the tick, and time must not run
            // backwards.
            m_us = std::max(m_us, us);
            now = m_us;
            break;
        }
    }
    m_changed.notify_all();
    if (afterSleep)
        afterSleep(now);
}
} // namespace vnsm_test
