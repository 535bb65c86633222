#pragma once
// Drives a kit pop-up (menu, drop-down list) while it runs its own loop: steps queued before it
// opens run one by one inside that loop, and input reaches SDL's window system as the pump would
// hand it over, without a pump of the test's own (which would bypass the pop-up's loop).
#include "platform/win/WinUser.h"
#include "tests/support/RecordingWindow.h"

#include <SDL2/SDL.h>

#include <deque>
#include <functional>

class PopupDriver
{
public:
    PopupDriver();
    ~PopupDriver();
    PopupDriver(const PopupDriver&) = delete;
    PopupDriver& operator=(const PopupDriver&) = delete;

    // Queues a step; each runs in a turn of whichever loop runs then, after what the step before
    // posted (its input) was handled.
    void Then(std::function<void()> step);
    size_t Pending() const { return m_steps.size(); }

    // Input for a window's SDL window at its client coordinates.
    static void Mouse(HWND hwnd, Uint32 type, int x, int y);
    static void Click(HWND hwnd, int x, int y); // move, press, release
    // A key for the active window.
    static void Key(SDL_Keycode key);
    // The primary monitor's work area, which pop-ups are kept on; false when it cannot be read.
    static bool PrimaryWorkArea(RECT* work);

private:
    Recorder m_rec;
    HWND m_hwnd = nullptr;
    std::deque<std::function<void()>> m_steps;
};
