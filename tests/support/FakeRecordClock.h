#pragma once
// A clock for the recording workers that only moves when they sleep (and, to play a slow
// machine, by a fixed step at every reading). A hook runs after each move on the worker's
// thread, so a test can feed the cache or stop the worker at a given time.
#include "mirror/record/RecordClock.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace vnsm_test
{
class FakeRecordClock
{
public:
    RecordClock Clock()
    {
        RecordClock clock;
        clock.now = [this]
        {
            const std::int64_t step = m_step.load();
            const std::int64_t now = m_us.fetch_add(step) + step;
            if (step != 0 && afterSleep)
                afterSleep(now);
            return now;
        };
        clock.sleep = [this](int ms)
        {
            const std::int64_t now = m_us.fetch_add(std::int64_t{ms} * 1000) + std::int64_t{ms} * 1000;
            if (afterSleep)
                afterSleep(now);
        };
        return clock;
    }
    std::int64_t Now() const { return m_us.load(); }
    void Advance(std::int64_t us) { m_us.fetch_add(us); }
    // Microseconds added at every reading.
    void SetStep(std::int64_t us) { m_step.store(us); }

    // Set before the worker starts.
    std::function<void(std::int64_t nowUs)> afterSleep;

private:
    std::atomic<std::int64_t> m_us{1'000'000'000};
    std::atomic<std::int64_t> m_step{0};
};
} // namespace vnsm_test
