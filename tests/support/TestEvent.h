#pragma once
// A flag one thread sets and another waits for, with a bound on the wait.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace TestMedia
{
class TestEvent
{
public:
    void Set()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_set = true;
        m_signal.notify_all();
    }
    bool Wait(int ms = 10000)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_signal.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_set; });
    }
    bool IsSet()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_set;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_signal;
    bool m_set = false;
};

// Polls a condition that no one signals (a file growing, a count of another library) until it
// holds or the bound runs out, yielding between checks.
bool WaitUntil(const std::function<bool()>& condition, int ms = 10000);
} // namespace TestMedia
