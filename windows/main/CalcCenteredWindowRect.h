#pragma once
// The main window's first place: a share of the work area, kept between the minimum and the
// default size at the window's scale, centred in the work area.
#include "platform/win/WinGdi.h"

struct CenteredWindowSpec
{
    SIZE minimum;
    SIZE defaults;
    SIZE reference; // the work area on which the default size is the share: width x defaults / reference
};

// dpiPercent 0 counts as 100. The result is at 100 percent, in screen coordinates.
RECT CalcCenteredWindowRect(const CenteredWindowSpec& spec, const RECT& workArea, int dpiPercent);
