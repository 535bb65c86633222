#include "mirror/record/RecordClock.h"

extern "C"
{
#include <libavutil/time.h>
}

#include <chrono>
#include <thread>

RecordClock RecordClock::System()
{
    RecordClock clock;
    clock.now = [] { return static_cast<std::int64_t>(av_gettime()); };
    clock.sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    return clock;
}
