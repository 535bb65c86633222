// The window system on SDL's dummy driver: when SDL windows exist, and where input goes.
#include "platform/soui/core/SMessageLoop.h"
#include "platform/soui/sdl/SdlWindowSystem.h"
#include "tests/support/RecordingWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>

using SOUI::SdlWindowSystem;

namespace
{
// Runs the window system without a display and checks that SDL windows follow the state of their
// HWNDs and that injected SDL events reach the right window as messages. The fixture starts the
// shared window system, makes windows that report to one recorder, and hands built events to it;
// the message loop is then pumped, and a test picks the recorded messages by id. An event carries
// the SDL id of its window, so a window must be shown before input can be aimed at it.
class WindowSystem : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before Start, as SDL reads the variable when its video starts; the 0 keeps a driver
        // already named in the environment.
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        ASSERT_TRUE(SdlWindowSystem::Instance().Start());
        MessageCore::ResetKeyStates();
    }
    void TearDown() override
    {
        for (HWND h : made)
            DestroyWindow(h);
        SdlWindowSystem::Instance().Stop();
    }
    HWND Make(DWORD style, RECT r, HWND parent = nullptr)
    {
        HWND h = MakeStyledWindow(&rec, style, 0, r, parent);
        made.push_back(h);
        return h;
    }
    Uint32 Id(HWND h) { return SDL_GetWindowID(SdlWindowSystem::Instance().SdlWindowOf(h)); }
    void Inject(SDL_Event e)
    {
        SdlWindowSystem::Instance().HandleEvent(e);
        int code = 0;
        // Messages that the event left in the queue are delivered here, so a test can look at the
        // recorder right after Inject.
        SOUI::SMessageLoop::PumpPending(&code);
    }
    SDL_Event Button(HWND h, Uint32 type, int x, int y)
    {
        SDL_Event e{};
        e.type = type;
        e.button.windowID = Id(h);
        e.button.button = SDL_BUTTON_LEFT;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        return e;
    }
    std::vector<Seen> Got(UINT msg)
    {
        std::vector<Seen> out;
        std::lock_guard<std::mutex> lock(rec.mutex);
        for (const Seen& s : rec.seen)
            if (s.msg == msg)
                out.push_back(s);
        return out;
    }
    Recorder rec;
    std::vector<HWND> made;
};
} // namespace

TEST_F(WindowSystem, AnSdlWindowIsMadeOnFirstShowAndUnmappedWhenMinimised)
{
    HWND h = Make(WS_POPUP, RECT{10, 20, 210, 120});
    SdlWindowSystem& ws = SdlWindowSystem::Instance();
    EXPECT_EQ(ws.SdlWindowOf(h), nullptr) << "hidden windows cost nothing";
    ShowWindow(h, SW_SHOWNORMAL);
    SDL_Window* sdl = ws.SdlWindowOf(h);
    ASSERT_NE(sdl, nullptr);
    EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN);
    EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_BORDERLESS);
    int w = 0, hh = 0;
    SDL_GetWindowSize(sdl, &w, &hh);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(hh, 100);
    EXPECT_EQ(ws.WindowOf(SDL_GetWindowID(sdl)), h);

    ShowWindow(h, SW_MINIMIZE);
    EXPECT_FALSE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN);
    ShowWindow(h, SW_RESTORE);
    EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN);
    SetWindowPos(h, nullptr, 0, 0, 300, 150, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SDL_GetWindowSize(sdl, &w, &hh);
    EXPECT_EQ(w, 300);

    DestroyWindow(h);
    // The window is gone already, so TearDown must not destroy it a second time.
    made.clear();
    EXPECT_EQ(ws.SdlWindowOf(h), nullptr);
    EXPECT_EQ(ws.WindowOf(SDL_GetWindowID(sdl)), nullptr);
}

TEST_F(WindowSystem, MouseInputGoesToTheCaptureAndNeverToADisabledWindow)
{
    HWND a = Make(WS_POPUP, RECT{100, 100, 300, 300});
    HWND b = Make(WS_POPUP, RECT{400, 100, 600, 300});
    ShowWindow(b, SW_SHOWNORMAL);
    // Shown without activation, so b stays active and the press below has something to change.
    ShowWindow(a, SW_SHOWNOACTIVATE);
    EXPECT_EQ(GetActiveWindow(), b);

    Inject(Button(a, SDL_MOUSEBUTTONDOWN, 10, 20));
    ASSERT_EQ(Got(WM_LBUTTONDOWN).size(), 1u);
    EXPECT_EQ(Got(WM_LBUTTONDOWN)[0].hwnd, a);
    EXPECT_EQ(GetActiveWindow(), a) << "a press activates";

    SetCapture(b);
    Inject(Button(a, SDL_MOUSEBUTTONUP, 10, 20));
    ASSERT_EQ(Got(WM_LBUTTONUP).size(), 1u);
    EXPECT_EQ(Got(WM_LBUTTONUP)[0].hwnd, b) << "the capture takes it";
    // x 10 in a, whose left is 100, is 110 on the screen; b starts at 400, so the message carries
    // -290, and the low word must be read as signed.
    EXPECT_EQ(static_cast<short>(Got(WM_LBUTTONUP)[0].lParam & 0xFFFF), 110 - 400) << "in its own coordinates";
    EXPECT_EQ(static_cast<short>(Got(WM_LBUTTONUP)[0].lParam >> 16), 20);
    ReleaseCapture();

    EnableWindow(a, FALSE); // as under a modal dialog
    Inject(Button(a, SDL_MOUSEBUTTONDOWN, 5, 5));
    EXPECT_EQ(Got(WM_LBUTTONDOWN).size(), 1u) << "a disabled window takes no click";
}

TEST_F(WindowSystem, KeysGoToTheFocusWindow)
{
    HWND top = Make(WS_POPUP, RECT{0, 0, 100, 100});
    HWND edit = Make(WS_CHILD | WS_VISIBLE, RECT{0, 0, 50, 20}, top);
    ShowWindow(top, SW_SHOWNORMAL);
    SetFocus(edit);
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = Id(top);
    e.key.keysym.sym = SDLK_TAB;
    e.key.keysym.scancode = SDL_SCANCODE_TAB;
    // The event names the top window, but the focus child gets it. No text event is injected, so
    // the WM_CHAR comes from the key press.
    Inject(e);
    const std::vector<Seen> keys = Got(WM_KEYDOWN);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].hwnd, edit);
    EXPECT_EQ(keys[0].wParam, 0x09u);
    ASSERT_EQ(Got(WM_CHAR).size(), 1u);
    EXPECT_EQ(Got(WM_CHAR)[0].hwnd, edit);
}
