#pragma once
// The clock the service waits run on. Normally the steady clock with real sleeps; in virtual
// mode (VNSM_SERVICE_CLOCK=virtual, or a test's SetVirtual) a sleep only moves the clock on, so
// waits of tens of seconds pass at once while their arithmetic stays the same.
#include "platform/win/WinTypes.h"

#include <cstdint>

namespace ServiceClock
{
std::uint64_t Now(); // milliseconds since an arbitrary start
void Sleep(DWORD ms);
void SetVirtual(bool on);
bool IsVirtual();
} // namespace ServiceClock
