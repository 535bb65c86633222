/*
 * Loads a PNG into 32-bit pixels and examines one rectangle of it. To read a number, the rectangle
 * is sampled down to a gray frame of the picture's original size, which ReadPictureNumber then
 * decodes. The sampling takes its pixels through a callback, so it also serves pictures that are
 * not PNG files. The PNG functions call Load and then Holds before any At, which checks no bounds.
 */
#include "tests/support/PngPictureNumber.h"

#include "tests/support/FrameNumberPicture.h"

extern "C"
{
#include <libavutil/frame.h>
}
#include <SDL2/SDL_image.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

namespace TestMedia
{
bool PngPixels::Load(const std::string& path)
{
    SDL_Surface* raw = IMG_Load(path.c_str());
    if (!raw)
        return false;
    // One fixed 32-bit format, whatever the file holds, lets each pixel be copied as a single
    // integer.
    SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_XRGB8888, 0);
    SDL_FreeSurface(raw);
    if (!s)
        return false;
    width = s->w;
    height = s->h;
    pixels.resize(static_cast<size_t>(width) * height);
    // Copied row by row, because a surface's pitch may be larger than width * 4.
    for (int y = 0; y < height; ++y)
        std::memcpy(&pixels[static_cast<size_t>(y) * width], static_cast<std::uint8_t*>(s->pixels) + y * s->pitch,
                    static_cast<size_t>(width) * 4);
    SDL_FreeSurface(s);
    return true;
}

bool PngPixels::Holds(const PixelRect& r) const
{
    // right and bottom are exclusive, so they may equal the picture's size; an empty rectangle is
    // refused.
    return r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height && r.left < r.right && r.top < r.bottom;
}

int ReadPictureNumberAt(const PixelRect& r, int w, int h, const std::function<std::uint32_t(int, int)>& at)
{
    AVFrame* gray = av_frame_alloc();
    gray->format = AV_PIX_FMT_GRAY8;
    gray->width = w;
    gray->height = h;
    if (av_frame_get_buffer(gray, 0) < 0)
    {
        av_frame_free(&gray);
        return -1;
    }
    // Each picture pixel is sampled at the centre of its scaled cell.
    const int rw = r.right - r.left, rh = r.bottom - r.top;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // For a rectangle from 0 to 100 and w = 10, x = 0 samples column 5 and x = 9 column
            // 95, away from cell edges that scaling blurs.
            const std::uint32_t rgb = at(r.left + (x * 2 + 1) * rw / (2 * w), r.top + (y * 2 + 1) * rh / (2 * h));
            const int red = (rgb >> 16) & 0xFF, green = (rgb >> 8) & 0xFF, blue = rgb & 0xFF;
            gray->data[0][y * gray->linesize[0] + x] =
                static_cast<std::uint8_t>((red * 77 + green * 150 + blue * 29) >> 8);
        }
    const int number = ReadPictureNumber(gray);
    av_frame_free(&gray);
    return number;
}

int ReadPictureNumberInPng(const std::string& pngPath, const PixelRect& r, int w, int h)
{
    PngPixels png;
    if (!png.Load(pngPath) || !png.Holds(r))
        return -1;
    return ReadPictureNumberAt(r, w, h, [&](int x, int y) { return png.At(x, y); });
}

bool PngHasManyColours(const std::string& pngPath, const PixelRect& r, int colours)
{
    PngPixels png;
    if (!png.Load(pngPath) || !png.Holds(r))
        return false;
    std::set<std::uint32_t> seen;
    // The count is compared only when a new colour turns up, and the scan stops at the first one
    // beyond the limit.
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if (seen.insert(png.At(x, y)).second && static_cast<int>(seen.size()) > colours)
                return true;
    return false;
}
} // namespace TestMedia
