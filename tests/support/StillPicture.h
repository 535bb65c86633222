#pragma once
// Numbered still pictures (FrameNumberPicture.h) as PNG or JPEG files in memory, as an iPhone
// sends photos. The PNG is grey, so its decoded picture has the luma plane the reader wants.
#include <cstdint>
#include <vector>

namespace TestMedia
{
// Empty when FFmpeg cannot encode.
std::vector<std::uint8_t> EncodeStill(int number, int width, int height, bool png);
} // namespace TestMedia
