#pragma once
// The pages' usage reports of their mirror windows. Kept apart from the windows' headers: the
// reports take the counters as plain values.
#include <cstdint>

namespace PageUsageReports
{
struct Counters
{
    std::int64_t fullscreen, topwindow, screenshot, record, paint, recriminat;
    std::int64_t startTime; // whole seconds of the steady clock at the first picture
};
void MirrorSetting(int resolution, int frameRate, bool ios);
void FrameUsage(const Counters& counters, bool ios);
} // namespace PageUsageReports
