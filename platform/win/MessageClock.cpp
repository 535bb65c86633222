/*
 * Computes time as a base value plus the scaled real time since an anchor, or as the base alone in
 * manual mode. One mutex guards this state, and each mode change first stores the current value as
 * the new base.
 */
#include "platform/win/MessageClock.h"

#include "platform/win/MessageCoreState.h"

#include <chrono>
#include <cstdlib>
#include <mutex>

namespace
{
using Steady = std::chrono::steady_clock;

double ScaleFromEnvironment()
{
    const char* text = std::getenv("VNSM_CLOCK_SCALE");
    if (!text || !*text)
        return 1.0;
    char* end = nullptr;
    // The whole text must be a number: "20" gives 20, while "20x", "0" and "1001" give 1.
    const double scale = std::strtod(text, &end);
    return (end && *end == '\0' && scale > 0.0 && scale <= 1000.0) ? scale : 1.0;
}

struct ClockState
{
    std::mutex mutex;
    bool manual = false;
    double scale = ScaleFromEnvironment();
    std::uint64_t base = 0; // clock value at the anchor
    Steady::time_point anchor = Steady::now();

    std::uint64_t NowLocked() const
    {
        if (manual)
            return base;
        const auto real = std::chrono::duration<double, std::milli>(Steady::now() - anchor).count();
        // With base 5000 and scale 10, 250 real milliseconds give 7500.
        return base + static_cast<std::uint64_t>(real * scale);
    }
};

ClockState& Clock()
{
    static ClockState* state = new ClockState; // outlives threads that end during exit
    return *state;
}
} // namespace

namespace MessageClock
{
std::uint64_t Now()
{
    ClockState& s = Clock();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.NowLocked();
}

void UseManual()
{
    ClockState& s = Clock();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Must come before manual is set, since NowLocked then returns the old base.
    s.base = s.NowLocked();
    s.manual = true;
}

void Advance(std::uint64_t ms)
{
    {
        ClockState& s = Clock();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.manual)
            return;
        s.base += ms;
    }
    // Runs after the clock's mutex is released: WakeAll takes the message state's mutex, whose
    // holders call Now, and the opposite order could deadlock.
    MessageCoreState::WakeAll();
}

void UseSteady()
{
    {
        ClockState& s = Clock();
        std::lock_guard<std::mutex> lock(s.mutex);
        // Read before the anchor moves, or the time since the old anchor would be lost.
        s.base = s.NowLocked();
        s.anchor = Steady::now();
        s.manual = false;
    }
    MessageCoreState::WakeAll();
}

bool IsManual()
{
    ClockState& s = Clock();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.manual;
}

std::uint64_t ToRealMs(std::uint64_t ms)
{
    ClockState& s = Clock();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Rounded up so that a wait does not end early: 25 ms at scale 10 is 2.5 and gives 3.
    const double real = static_cast<double>(ms) / s.scale;
    return static_cast<std::uint64_t>(real) +
           (real > static_cast<double>(static_cast<std::uint64_t>(real)) ? 1 : 0);
}
} // namespace MessageClock
