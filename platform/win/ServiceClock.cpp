/*
 * Answers time and sleep requests from the steady clock or from a counter that sleeping moves
 * forward. The choice is made on first use from the environment, unless SetVirtual has made it
 * before.
 */
#include "platform/win/ServiceClock.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace
{
std::uint64_t SteadyMs()
{
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::atomic<int>& Mode() // -1 not decided yet, 0 steady, 1 virtual
{
    static std::atomic<int> mode{-1};
    return mode;
}

std::atomic<std::uint64_t> g_virtualNow{0};

bool Virtual()
{
    int m = Mode().load();
    if (m < 0)
    {
        const char* v = std::getenv("VNSM_SERVICE_CLOCK");
        int decided = v && std::strcmp(v, "virtual") == 0 ? 1 : 0;
        // Set before the mode is published, so a thread that sees virtual mode does not read the
        // initial 0.
        if (decided)
            g_virtualNow = SteadyMs();
        // Only an undecided mode is replaced; a choice made meanwhile by another thread stands and
        // is read back below.
        Mode().compare_exchange_strong(m, decided);
        m = Mode().load();
    }
    return m == 1;
}
} // namespace

std::uint64_t ServiceClock::Now()
{
    return Virtual() ? g_virtualNow.load() : SteadyMs();
}

void ServiceClock::Sleep(DWORD ms)
{
    if (Virtual())
        g_virtualNow += ms;
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void ServiceClock::SetVirtual(bool on)
{
    // Switching on twice must not set the counter back to real time and lose the virtual sleeps.
    if (on && !Virtual())
        g_virtualNow = SteadyMs();
    Mode() = on ? 1 : 0;
}

bool ServiceClock::IsVirtual()
{
    return Virtual();
}
