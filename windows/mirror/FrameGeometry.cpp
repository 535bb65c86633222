#include "windows/mirror/FrameGeometry.h"

extern "C"
{
#include <libavutil/mathematics.h>
}

namespace FrameGeometry
{
int Rescale(std::int64_t a, std::int64_t b, std::int64_t c)
{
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
} // namespace FrameGeometry
