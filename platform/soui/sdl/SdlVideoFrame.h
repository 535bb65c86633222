#pragma once
// One picture a render thread hands to the UI thread, which shows it in the real window's place
// beneath the controls of the host that adopted that window. The kit reads the planes until it
// calls release (exactly once, on whichever thread lets the picture go: the UI thread after the
// upload, the handing thread when refused or outrun by a newer picture, or the UI thread when
// the window goes).
#include <SDL2/SDL.h>

#include <functional>

namespace SOUI
{
struct SdlVideoFrame
{
    // An SDL pixel format: IYUV or YV12 (planes Y, U, V), NV12 or NV21 (Y, then the interleaved
    // chroma), YUY2/UYVY/YVYU or a packed RGB format (one plane). 0 means BGRA bytes
    // (ARGB8888), what a conversion of an unlisted format writes.
    Uint32 format = 0;
    int width = 0;
    int height = 0;
    const Uint8* planes[3] = {nullptr, nullptr, nullptr};
    int pitches[3] = {0, 0, 0}; // bytes from one line to the next, positive
    SDL_YUV_CONVERSION_MODE yuvMode = SDL_YUV_CONVERSION_AUTOMATIC;
    SDL_BlendMode blend = SDL_BLENDMODE_NONE; // BLEND for the formats with alpha
    // Where the whole picture goes, in the real window's client coordinates, and its turn in
    // degrees clockwise about that rectangle's centre. Parts outside the window are cut off; an
    // empty target is the whole window.
    SDL_Rect target{0, 0, 0, 0};
    double angle = 0;
    std::function<void()> release;
    // Set by the hand-over (steady clock, ns): the presenter measures how long a picture waited
    // to be on screen.
    Uint64 handedNs = 0;
    // The picture's time stamp, which names it in the picture trace.
    Sint64 pts = 0;
};
} // namespace SOUI
