#pragma once
// The annotation board's picture as the recorder's paint layer, and the board's angle for a
// rotation of the picture.
#include "platform/soui/render/IBitmap.h"

#include <cstdint>
#include <vector>

namespace PaintLayer
{
// The board's angle in degrees for the view's rotation (quarter turns clockwise) when the
// picture is shown in a rectangle wider than high (displayWide) or not.
int AnnotationAngle(bool displayWide, int rotation);

struct Layer
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgra; // straight alpha, rows packed
};

// The board's picture turned back by 360 - angle for 180 and 270 degrees (an odd number of
// quarter turns swaps the sides); at 0 and 90 degrees as it is. False without a picture.
bool Build(SOUI::IBitmap* board, int angle, Layer& out);
} // namespace PaintLayer
