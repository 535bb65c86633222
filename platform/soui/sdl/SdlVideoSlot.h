#pragma once
// Where render threads hand pictures to the UI thread, one slot per adopted real window. Handing
// over: the newest picture wins, an older one not yet shown is released at once; each hand-over
// wakes the host (one WM_PAINT pending at most). The slot is also the real window's mailbox of
// window events (exposed, size changed) in place of SDL's shared queue. Slots live from adoption
// to the window's end; a hand-over to a window without one is refused (and released).
#include "platform/soui/sdl/SdlVideoFrame.h"
#include "platform/win/WinUser.h"

#include <optional>
#include <vector>

namespace SOUI
{
class SdlVideoSlot
{
public:
    // --- any thread (the render threads) ---

    // Takes the picture (release is called exactly once in every case). False when the window
    // has no slot or the picture cannot be shown (no planes, sizes or pitches that do not fit).
    static bool Submit(HWND real, SdlVideoFrame frame);
    // Moves or turns the picture shown without a new one (no upload).
    static bool Place(HWND real, const SDL_Rect& target, double angle);
    // Drops the picture: the window shows black again.
    static bool Clear(HWND real);
    // The window's own events (type SDL_WINDOWEVENT, event SDL_WINDOWEVENT_EXPOSED or
    // SDL_WINDOWEVENT_SIZE_CHANGED with the new size in data1, data2; windowID 0).
    static bool PeekEvent(HWND real);
    static bool PollEvent(HWND real, SDL_WindowEvent& e);
    // Waits up to timeoutMs for an event; false on time-out or without a slot.
    static bool WaitEvent(HWND real, SDL_WindowEvent& e, int timeoutMs);
    // The host draws on the CPU: a picture is best handed over at the size it is shown (its
    // target), scaled where that is cheap, instead of scaled by the renderer at every present.
    static bool WantsTargetSize(HWND real);

    // --- UI thread (the window system) ---

    // The window is shown inside host from now on (a second call moves it to another host).
    static void Adopt(HWND real, HWND host);
    // The window is gone: its slot, mailbox and any picture not yet shown (released here).
    static void Forget(HWND real);
    static void ForgetAll();
    static HWND HostOf(HWND real);
    static std::vector<HWND> AdoptedBy(HWND host);
    // Whether pictures for the window are best handed over at their target size.
    static void SetWantsTargetSize(HWND real, bool wants);
    // Queues a window event; one of each kind at most (a newer size replaces the older one).
    static void PushEvent(HWND real, Uint8 event, int data1 = 0, int data2 = 0);

    struct Taken
    {
        std::optional<SdlVideoFrame> frame; // a new picture, if one was handed over
        bool cleared = false;               // the picture was dropped (before the new one, if any)
        SDL_Rect target{0, 0, 0, 0};        // the latest placement
        double angle = 0;
    };
    // What was handed over since the last take; ends the pending wake-up.
    static Taken Take(HWND real);
};
} // namespace SOUI
