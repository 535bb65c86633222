#pragma once
// Reads the number a numbered test picture (FrameNumberPicture.h) carries from a PNG file of a
// window or screen that shows it, scaled, in a rectangle.
#include <string>

namespace TestMedia
{
struct PixelRect
{
    int left = 0, top = 0, right = 0, bottom = 0;
};

// The number shown in `r` of the PNG, read back at the picture's own size w x h; -1 when the file
// cannot be read, the rectangle does not fit it, or no number is there.
int ReadPictureNumberInPng(const std::string& pngPath, const PixelRect& r, int w, int h);
// Whether the rectangle of the PNG holds more than `colours` distinct colours (a picture, not a
// plain fill); false when the file cannot be read.
bool PngHasManyColours(const std::string& pngPath, const PixelRect& r, int colours);
} // namespace TestMedia
