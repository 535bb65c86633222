#pragma once
// The clock render threads pace their cycles by: the steady clock, or a hand-driven one a test
// advances, so a rate can be checked by counting pictures instead of timing them. Apart from the
// message clock, whose timers tests drive on their own.
#include <cstdint>
#include <functional>

namespace RenderClock
{
// Milliseconds since an arbitrary start.
std::uint64_t Now();
// Sleeps until the clock reaches due or done() holds; done is read again whenever Wake is called
// or the clock is moved (under the clock's lock: it must not wait for a lock whose holder wakes
// the clock).
void SleepUntil(std::uint64_t due, const std::function<bool()>& done);
// Every sleeper reads its done() again.
void Wake();

// From now on time stands still at its current value until Advance moves it.
void UseManual();
void Advance(std::uint64_t ms);
// Back to the steady clock (continuing from the current value, so time never goes back).
void UseSteady();
// Hand-driven clock: waits until `count` threads sleep on a time not reached yet with nothing to
// wake them for (they are done with what the last move or wake let them do); false after a
// generous real bound.
bool WaitForSleepers(int count);
} // namespace RenderClock
