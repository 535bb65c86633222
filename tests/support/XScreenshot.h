#pragma once
// The screen of an X display as pixels (0x00RRGGBB), read with XGetImage, and saved as PNG.
#include <cstdint>
#include <string>
#include <vector>

struct XScreenshot
{
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    // Reads the whole root window of `display`; false when it cannot be reached.
    bool Take(const std::string& display);
    std::uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF; }
    bool SavePng(const std::string& path) const;
};
