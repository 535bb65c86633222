/*
 * Computes picture and window sizes from a reduced ratio, using Rescale for each derived side so
 * that they round alike. Sizes pass through as whole pixels, and a ratio side of 0 yields 0
 * instead of a division fault.
 */
#include "windows/mirror/FrameGeometry.h"

extern "C"
{
#include <libavutil/mathematics.h>
}

namespace FrameGeometry
{
int Rescale(std::int64_t a, std::int64_t b, std::int64_t c)
{
    // av_rescale asks for a positive divisor and a factor b that is not negative.
    if (c <= 0 || b < 0)
        return 0;
    return static_cast<int>(av_rescale(a, b, c));
}

int Gcd(int a, int b)
{
    a = a < 0 ? -a : a;
    b = b < 0 ? -b : b;
    while (b != 0)
    {
        const int t = a % b;
        a = b;
        b = t;
    }
    return a == 0 ? 1 : a;
}

Size AspectRatio(int width, int height)
{
    const int g = Gcd(width, height);
    return {width / g, height / g};
}

Size FitToWorkArea(Size work, Size ratio, int w, int h, Size extra, int scale)
{
    const int availW = work.cx - extra.cx;
    const int availH = work.cy - extra.cy;
    // Height is fitted first, then width. A 1080 x 2340 picture (6:13) with 1860 x 1000 available
    // becomes 462 x 1000, and the width then needs no change.
    if (availH < h)
    {
        w = Rescale(availH, ratio.cx, ratio.cy);
        h = availH;
    }
    if (availW < w)
    {
        h = Rescale(availW, ratio.cy, ratio.cx);
        w = availW;
    }
    // The minimum comes after the shrinking and so wins over the work area. At 150 percent it is
    // 1080 for portrait and 600 otherwise, a square included.
    const int minimum = (ratio.cx < ratio.cy ? scale * 720 : scale * 400) / 100;
    if (h < minimum)
    {
        h = minimum;
        w = Rescale(minimum, ratio.cx, ratio.cy);
    }
    return {extra.cx + w, extra.cy + h};
}

Size KeepShortSide(int shortSide, Size ratio)
{
    if (ratio.cx < ratio.cy)
        return {shortSide, Rescale(shortSide, ratio.cy, ratio.cx)};
    return {Rescale(shortSide, ratio.cx, ratio.cy), shortSide};
}

Size SizingPicture(WPARAM edge, const RECT& r, Size extra, Size ratio)
{
    if (edge == WMSZ_TOP || edge == WMSZ_BOTTOM)
    {
        const int h = (r.bottom - r.top) - extra.cy;
        return {Rescale(h, ratio.cx, ratio.cy), h};
    }
    const int w = (r.right - r.left) - extra.cx;
    return {w, Rescale(w, ratio.cy, ratio.cx)};
}

RECT SizeByEdge(WPARAM edge, RECT r, Size size)
{
    switch (edge)
    {
    case WMSZ_LEFT:
    case WMSZ_BOTTOMLEFT:
        r.bottom = r.top + size.cy;
        r.left = r.right - size.cx;
        break;
    case WMSZ_RIGHT:
    case WMSZ_BOTTOM:
    case WMSZ_BOTTOMRIGHT:
        r.bottom = r.top + size.cy;
        r.right = r.left + size.cx;
        break;
    case WMSZ_TOPLEFT:
        r.top = r.bottom - size.cy;
        r.left = r.right - size.cx;
        break;
    case WMSZ_TOP:
    case WMSZ_TOPRIGHT:
        r.top = r.bottom - size.cy;
        r.right = r.left + size.cx;
        break;
    default:
        break;
    }
    return r;
}

bool KeepsAspect(Size picture, Size ratio)
{
    // One matching side is enough because of rounding: for 6:13, 462 x 1000 passes, since 1000
    // gives 462 although 462 gives 1001.
    return Rescale(picture.cx, ratio.cy, ratio.cx) == picture.cy ||
           Rescale(picture.cy, ratio.cx, ratio.cy) == picture.cx;
}
} // namespace FrameGeometry
