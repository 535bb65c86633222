#pragma once
// Counts the calls a test waits for, made from any thread.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vnsm_test
{
class CallWaiter
{
public:
    // Waits for the first call; false when none comes in time.
    bool Wait(std::chrono::seconds limit = std::chrono::seconds(60))
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, limit, [this] { return m_calls > 0; });
    }
    int Calls() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_calls;
    }

protected:
    // Counts a call; `record` runs under the lock first, so a woken waiter sees what it stored.
    template <class Record> void Count(Record record)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        record();
        ++m_calls;
        m_changed.notify_all();
    }
    void Count()
    {
        Count([] {});
    }

    mutable std::mutex m_lock;

private:
    std::condition_variable m_changed;
    int m_calls = 0;
};
} // namespace vnsm_test
