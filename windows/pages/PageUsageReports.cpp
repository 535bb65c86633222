/*
 * Passes the pages' plain values on to the usage statistics service, repacking the window counters
 * into its own structure.
 */
#include "windows/pages/PageUsageReports.h"

#include "services/BLLUsageStats.h"

void PageUsageReports::MirrorSetting(int resolution, int frameRate, bool ios)
{
    ReportMirrorSetting(resolution, frameRate, ios);
}

void PageUsageReports::FrameUsage(const Counters& c, bool ios)
{
    FrameUsageCounters counters;
    // The six counts are narrowed to 32 bits, so 4294967296 would arrive as 0; the start time is
    // passed on without a cast.
    counters.fullscreen = static_cast<std::uint32_t>(c.fullscreen);
    counters.topwindow = static_cast<std::uint32_t>(c.topwindow);
    counters.screenshot = static_cast<std::uint32_t>(c.screenshot);
    counters.record = static_cast<std::uint32_t>(c.record);
    counters.paint = static_cast<std::uint32_t>(c.paint);
    counters.recriminat = static_cast<std::uint32_t>(c.recriminat);
    counters.startTime = c.startTime;
    ReportFrameWndUsage(counters, ios);
}
