#pragma once
// Receives a recording job's end: counts the calls and lets a test wait for the first.
#include "mirror/record/IEnCoderResult.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vnsm_test
{
class ResultWaiter : public IEnCoderResult
{
public:
    void OnEnCodeFinished() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_calls;
        m_changed.notify_all();
    }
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

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    int m_calls = 0;
};
} // namespace vnsm_test
