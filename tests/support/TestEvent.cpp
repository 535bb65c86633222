/*
 * Checks the condition before the deadline, about a millisecond apart, so it is tested at least
 * once even when ms is 0.
 */
#include "tests/support/TestEvent.h"

#include <thread>

namespace TestMedia
{
bool WaitUntil(const std::function<bool()>& condition, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
} // namespace TestMedia
