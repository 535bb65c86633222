#pragma once
// The clock the recording workers pace themselves by. Tests hand in a clock of their own that
// moves only when the workers wait, so pacing is checked without waiting for real time.
#include <cstdint>
#include <functional>

struct RecordClock
{
    std::function<std::int64_t()> now; // microseconds, never going back
    std::function<void(int ms)> sleep;
    std::function<void(std::int64_t us)> sleepUntil; // until `now` reads at least `us`
    // Told when the video worker runs out of pictures to encode (true) and when it gets one
    // again (false); a test clock moves time only while the worker is not busy. May be empty.
    std::function<void(bool idle)> idle;

    // The monotonic clock and real sleeps.
    static RecordClock System();
};
