#pragma once
// The mirror window's picture arithmetic: aspect ratios, rescaling with FFmpeg's rounding and the
// fit of a window to its monitor's work area. Pure functions, so the tables can be checked alone.
#include "platform/win/WinUser.h"

#include <cstdint>

namespace FrameGeometry
{
struct Size
{
    int cx = 0;
    int cy = 0;
    bool operator==(const Size& o) const { return cx == o.cx && cy == o.cy; }
};

// a * b / c rounded to the nearest integer, halves away from zero, in 64 bits (av_rescale); 0
// for a divisor of 0 or below, which a ratio of a picture not yet known may give.
int Rescale(std::int64_t a, std::int64_t b, std::int64_t c);
// Euclid's greatest common divisor; 1 when both are 0.
int Gcd(int a, int b);
// The picture size reduced by its greatest common divisor (1080 x 2340 -> 6 x 13).
Size AspectRatio(int width, int height);

// The window size that shows a w x h picture (the ratio `ratio`) with `extra` around it inside
// `work` (the monitor's work area), at `scale` percent: shrunk to the work area, then raised to
// the minimum picture height (720 portrait, 400 landscape, scaled).
Size FitToWorkArea(Size work, Size ratio, int w, int h, Size extra, int scale);
// The picture size of a new ratio that keeps the short side `shortSide` of the old picture.
Size KeepShortSide(int shortSide, Size ratio);

// The picture a drag of `edge` (WMSZ_*) asks for in the window rectangle `r`: the top and bottom
// edges set the height, all others the width; the other side follows the ratio.
Size SizingPicture(WPARAM edge, const RECT& r, Size extra, Size ratio);
// The rectangle `r` resized to `size` by `edge`: the sides opposite the dragged edge stay put.
// Any other edge value leaves it as it is.
RECT SizeByEdge(WPARAM edge, RECT r, Size size);
// Whether a picture already has the ratio, as either side rounds it.
bool KeepsAspect(Size picture, Size ratio);
} // namespace FrameGeometry
