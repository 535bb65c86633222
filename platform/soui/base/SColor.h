#pragma once
// Kit colours: 32 bits, straight (not premultiplied) alpha, red in the low byte and alpha in the
// high byte (0xFF0000FF is opaque red).
#include "platform/soui/base/SString.h"
#include "platform/win/WinGdi.h"

namespace SOUI
{
constexpr COLORREF RGBA(BYTE r, BYTE g, BYTE b, BYTE a)
{
    return RGB(r, g, b) | (static_cast<COLORREF>(a) << 24);
}
constexpr BYTE GetAValue(COLORREF c)
{
    return static_cast<BYTE>(c >> 24);
}
// "No colour set" in attributes and styles.
constexpr COLORREF CR_INVALID = 0x00FFFFFF;

// The literal forms: "#RGB", "#RRGGBB" (opaque), "#RRGGBBAA", "rgb(r,g,b)", "rgba(r,g,b,a)"
// with a from 0 to 255 (or 0.0 to 1.0 when written with a point), and a "0x" number taken as
// the kit value itself. False for anything else, leaving out alone. Named colours ("@color/x")
// are resolved by res/SNamedValue.h's ParseColor.
bool ParseColorLiteral(const SStringW& text, COLORREF& out);
// "#RRGGBBAA" for a colour, as layouts write it.
SStringW ColorToString(COLORREF color);
} // namespace SOUI
