#pragma once
// Reads the number a numbered test picture (FrameNumberPicture.h) carries from a PNG file of a
// window or screen that shows it, scaled, in a rectangle.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace TestMedia
{
struct PixelRect
{
    int left = 0, top = 0, right = 0, bottom = 0;
};

// A PNG file's pixels as 0x00RRGGBB.
struct PngPixels
{
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    bool Load(const std::string& path);
    bool Holds(const PixelRect& r) const;
    std::uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF; }
};

// The number shown in `r` of a picture whose pixels (0x00RRGGBB) `at` gives, read back at the
// numbered picture's own size w x h; -1 when no number is there.
int ReadPictureNumberAt(const PixelRect& r, int w, int h, const std::function<std::uint32_t(int, int)>& at);
// The number shown in `r` of the PNG, read back at the picture's own size w x h; -1 when the file
// cannot be read, the rectangle does not fit it, or no number is there.
int ReadPictureNumberInPng(const std::string& pngPath, const PixelRect& r, int w, int h);
// Whether the rectangle of the PNG holds more than `colours` distinct colours (a picture, not a
// plain fill); false when the file cannot be read.
bool PngHasManyColours(const std::string& pngPath, const PixelRect& r, int colours);
} // namespace TestMedia
