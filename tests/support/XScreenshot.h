#pragma once
// The screen of an X display as pixels (0x00RRGGBB), read with XGetImage, and saved as PNG.
#include <chrono>
#include <cstdint>
#include <functional>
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

    // X draws what it was sent a little later: pumps and takes the screen until `ready` holds on
    // it (bounded). False when it never held, or empty when the screen could not be read.
    bool TakeWhen(const std::string& display, const std::function<void()>& pump,
                  const std::function<bool(const XScreenshot&)>& ready,
                  std::chrono::seconds bound = std::chrono::seconds(20));

    // build/gui-shots/<name>, the folder made: screenshots stay there for a person to look at.
    static std::string KeptPath(const std::string& name);
};
