#include "platform/win/RenderClock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <list>

namespace
{
using Steady = std::chrono::steady_clock;

struct ClockState
{
    std::mutex mutex;
    std::condition_variable moved;    // time moved, or a sleeper's done() may hold now
    std::condition_variable sleeping; // the number of waiting sleepers changed
    bool manual = false;
    std::uint64_t base = 0;
    Steady::time_point anchor = Steady::now();
    struct Sleeper
    {
        std::uint64_t due;
        const std::function<bool()>* done;
    };
    std::list<Sleeper> sleepers;

    std::uint64_t NowLocked() const
    {
        if (manual)
            return base;
        return base +
               static_cast<std::uint64_t>(
                   std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - anchor).count());
    }
};

ClockState& Clock()
{
    static ClockState* state = new ClockState; // outlives threads that end during exit
    return *state;
}
} // namespace

namespace RenderClock
{
std::uint64_t Now()
{
    ClockState& s = Clock();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.NowLocked();
}

void SleepUntil(std::uint64_t due, const std::function<bool()>& done)
{
    ClockState& s = Clock();
    std::unique_lock<std::mutex> lock(s.mutex);
    while (!done())
    {
        const std::uint64_t now = s.NowLocked();
        if (now >= due)
            return;
        const auto mine = s.sleepers.insert(s.sleepers.end(), ClockState::Sleeper{due, &done});
        s.sleeping.notify_all();
        if (s.manual)
            s.moved.wait(lock);
        else
            s.moved.wait_for(lock, std::chrono::milliseconds(due - now));
        s.sleepers.erase(mine);
    }
}

void Wake()
{
    ClockState& s = Clock();
    {
        // Taken so that a sleeper between its done() and its wait does not miss the call.
        std::lock_guard<std::mutex> lock(s.mutex);
    }
    s.moved.notify_all();
}

void UseManual()
{
    ClockState& s = Clock();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.base = s.NowLocked();
        s.manual = true;
    }
    s.moved.notify_all();
}

void Advance(std::uint64_t ms)
{
    ClockState& s = Clock();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.manual)
            return;
        s.base += ms;
    }
    s.moved.notify_all();
}

void UseSteady()
{
    ClockState& s = Clock();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.base = s.NowLocked();
        s.anchor = Steady::now();
        s.manual = false;
    }
    s.moved.notify_all();
}

bool WaitForSleepers(int count)
{
    ClockState& s = Clock();
    std::unique_lock<std::mutex> lock(s.mutex);
    // A sleeper whose time came, or whose done() holds, has work to do before it sleeps again,
    // even while it has not woken yet.
    return s.sleeping.wait_for(lock, std::chrono::seconds(20),
                               [&]
                               {
                                   const std::uint64_t now = s.NowLocked();
                                   int ahead = 0;
                                   for (const ClockState::Sleeper& z : s.sleepers)
                                       ahead += z.due > now && !(*z.done)() ? 1 : 0;
                                   return ahead >= count;
                               });
}
} // namespace RenderClock
