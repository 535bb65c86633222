#pragma once
// The wall clock the recording workers pace themselves by. Tests hand in a clock of their own
// whose sleep moves its time forward, so pacing is checked without waiting.
#include <cstdint>
#include <functional>

struct RecordClock
{
    std::function<std::int64_t()> now; // microseconds
    std::function<void(int ms)> sleep;

    // av_gettime and a real sleep.
    static RecordClock System();
};
