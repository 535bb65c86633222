#pragma once
// What the tests of the web engine, the web dialog and the bars share: a small picture for pages
// to load, a loopback port nobody listens on, and a loose colour check for pixels the engine drew.
#include "platform/win/WinGdi.h"

#include <string>

// A 64 × 64 PNG of #20A040.
std::string GreenSquarePng();
// A TCP port on 127.0.0.1 that was free a moment ago: connecting to it is refused.
int ClosedLoopbackPort();
// Each channel within 8 of (r, g, b).
bool NearColour(COLORREF c, int r, int g, int b);
