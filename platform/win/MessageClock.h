#pragma once
// The clock behind window timers. By default it is the steady clock, sped up by the factor in
// VNSM_CLOCK_SCALE when that is set (a demo or an end-to-end run can make countdowns short).
// A test switches it to a hand-driven clock and advances it, so timers fire without waiting.
#include <cstdint>

namespace MessageClock
{
// Milliseconds since an arbitrary start.
std::uint64_t Now();
// From now on time stands still at its current value until Advance moves it.
void UseManual();
void Advance(std::uint64_t ms);
// Back to the steady clock (continuing from the current value, so time never goes back).
void UseSteady();
bool IsManual();
// Real milliseconds that pass while the clock moves by `ms` (steady clock only).
std::uint64_t ToRealMs(std::uint64_t ms);
} // namespace MessageClock
