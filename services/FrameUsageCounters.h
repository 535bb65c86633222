#pragma once
// How a mirror window was used, counted by the window and reported when it closes.
#include <cstdint>

struct FrameUsageCounters
{
    uint32_t fullscreen = 0;
    uint32_t topwindow = 0;
    uint32_t screenshot = 0;
    uint32_t record = 0;
    uint32_t paint = 0;
    uint32_t recriminat = 0; // reverse control; the event's member keeps this name
    int64_t startTime = 0;   // whole seconds of the steady clock at the first picture
};
