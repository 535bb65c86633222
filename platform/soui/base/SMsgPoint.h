#pragma once
// The point a mouse message carries in its lParam: x in the low word, y in the high word, each
// signed (a point left of or above a window is negative).
#include "platform/win/WinTypes.h"

namespace SOUI
{
inline POINT PointOf(LPARAM lParam)
{
    return POINT{static_cast<short>(lParam & 0xFFFF), static_cast<short>((lParam >> 16) & 0xFFFF)};
}
} // namespace SOUI
