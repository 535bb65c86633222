/*
 * Copies a display's root window into an array of 24-bit pixel values, row by row, and can write
 * it out as a PNG. TakeWhen repeats pump and Take until its test accepts the picture, so after a
 * timeout the object still holds the last one tried.
 */
#include "tests/support/XScreenshot.h"

#include "platform/soui/sdl/SdlEventPump.h"

#include <SDL.h>
#include <SDL_image.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <filesystem>

bool XScreenshot::Take(const std::string& display)
{
    Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy)
        return false;
    Window root = DefaultRootWindow(dpy);
    XWindowAttributes attrs;
    XGetWindowAttributes(dpy, root, &attrs);
    XImage* image = XGetImage(dpy, root, 0, 0, static_cast<unsigned>(attrs.width),
                              static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap);
    if (!image)
    {
        XCloseDisplay(dpy);
        return false;
    }
    width = attrs.width;
    height = attrs.height;
    pixels.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[static_cast<size_t>(y) * width + x] =
                static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
    XDestroyImage(image);
    XCloseDisplay(dpy);
    return true;
}

bool XScreenshot::SavePng(const std::string& path) const
{
    // Take clears the top byte, which ARGB8888 reads as alpha, so the picture would be saved fully
    // transparent. The surface borrows this copy's memory and must be freed before it goes.
    std::vector<std::uint32_t> opaque(pixels);
    for (auto& p : opaque)
        p |= 0xFF000000u;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(opaque.data(), width, height, 32, width * 4,
                                                              SDL_PIXELFORMAT_ARGB8888);
    if (!surface)
        return false;
    const bool ok = IMG_SavePNG(surface, path.c_str()) == 0;
    SDL_FreeSurface(surface);
    return ok;
}

bool XScreenshot::TakeWhen(const std::string& display, const std::function<void()>& pump,
                           const std::function<bool(const XScreenshot&)>& ready, std::chrono::seconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;)
    {
        // Pumped first, so that windows served by this thread can draw before the shot.
        pump();
        // A failed shot empties the object, so no picture of an earlier round is left in it.
        if (!Take(display))
        {
            *this = XScreenshot{};
            return false;
        }
        if (ready(*this))
            return true;
        // Checked after the shot, so even a bound of zero gets one try.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        SOUI::SdlEventPump::ForThisThread().Wait(50);
    }
}

std::string XScreenshot::KeptPath(const std::string& name)
{
    const std::filesystem::path dir = std::filesystem::path(VNSM_BIN_DIR).parent_path() / "gui-shots";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}
