#include "mirror/record/RecordClock.h"

#include <chrono>
#include <thread>

RecordClock RecordClock::System()
{
    using Clock = std::chrono::steady_clock;
    RecordClock clock;
    // Monotonic: a change of the wall clock must not stretch or cut a recording.
    clock.now = []
    { return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count(); };
    clock.sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    clock.sleepUntil = [](std::int64_t us)
    { std::this_thread::sleep_until(Clock::time_point(std::chrono::microseconds(us))); };
    return clock;
}
