/*
 * Converts colours in two independent steps, reordering the channels and applying or removing
 * alpha, which ColorToPixel and PixelToColor chain in opposite directions.
 */
#pragma once
// The one place where kit colours (straight 0xAABBGGRR) meet canvas pixels (premultiplied
// 0xAARRGGBB) and file pixels (straight 0xAARRGGBB).
#include "platform/soui/base/SColor.h"

#include <cstdint>

namespace SOUI
{
// Adding 127 before dividing by 255 rounds to nearest: channel 200 at alpha 128 becomes 25727 /
// 255 = 100.
inline uint32_t PremultiplyArgb(uint32_t straight)
{
    const uint32_t a = straight >> 24;
    if (a == 255)
        return straight;
    if (a == 0)
        return 0;
    auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
    return (a << 24) | (mul((straight >> 16) & 0xFF) << 16) | (mul((straight >> 8) & 0xFF) << 8) |
           mul(straight & 0xFF);
}

// Not an exact inverse, since low alpha keeps fewer colour steps: 100 at alpha 128 comes back as
// 199, not 200. Alpha 0 has lost its colour and gives 0.
inline uint32_t UnpremultiplyArgb(uint32_t premul)
{
    const uint32_t a = premul >> 24;
    if (a == 255)
        return premul;
    if (a == 0)
        return 0;
    auto div = [a](uint32_t c)
    {
        const uint32_t v = (c * 255 + a / 2) / a;
        // A channel above its alpha would exceed 255 and spill into the next channel.
        return v > 255 ? 255u : v;
    };
    return (a << 24) | (div((premul >> 16) & 0xFF) << 16) | (div((premul >> 8) & 0xFF) << 8) |
           div(premul & 0xFF);
}

// Kit colour to straight ARGB and back.
inline uint32_t ColorToArgb(COLORREF c)
{
    return (static_cast<uint32_t>(GetAValue(c)) << 24) | (static_cast<uint32_t>(GetRValue(c)) << 16) |
           (static_cast<uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
}
inline COLORREF ArgbToColor(uint32_t argb)
{
    // The BYTE casts keep only the low eight bits of each shift.
    return RGBA(static_cast<BYTE>(argb >> 16), static_cast<BYTE>(argb >> 8), static_cast<BYTE>(argb),
                static_cast<BYTE>(argb >> 24));
}

inline uint32_t ColorToPixel(COLORREF c)
{
    return PremultiplyArgb(ColorToArgb(c));
}
inline COLORREF PixelToColor(uint32_t pixel)
{
    return ArgbToColor(UnpremultiplyArgb(pixel));
}
} // namespace SOUI
