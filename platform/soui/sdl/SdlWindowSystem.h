#pragma once
// Mirrors platform/win's top-level windows onto borderless SDL windows and turns SDL's input into
// their messages. A window gets its SDL window when it is first shown. There is no window manager
// to rely on (Xvfb has none), so the kit does the window manager's part: a minimised window is
// unmapped, a maximised one covers the work area, and the SDL windows are stacked in
// platform/win's Z order, topmost windows above the rest. Every SDL video call runs on the UI
// thread (the thread that started the system).
#include "platform/soui/sdl/SdlInputTranslator.h"
#include "platform/soui/sdl/SdlPresenter.h"

#include <SDL2/SDL.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <memory>
#include <vector>

namespace SOUI
{
class SdlWindowSystem
{
public:
    static SdlWindowSystem& Instance();

    // Starts SDL video on the calling thread (which becomes the UI thread), reads the screens and
    // starts mirroring. False, with an "Err:" line in the debug output, when SDL video fails.
    bool Start();
    // Destroys the SDL windows and stops mirroring; the platform/win windows stay.
    void Stop();
    bool IsStarted() const { return m_started; }

    SDL_Window* SdlWindowOf(HWND hwnd) const;
    HWND WindowOf(Uint32 sdlWindowId) const;
    // The X window behind a window's SDL window (0 without one, or off X).
    unsigned long NativeWindowId(HWND hwnd) const;

    // Shows a window's canvas in its SDL window, uploading dirty only; nothing without one.
    void Present(HWND hwnd, IBitmap* canvas, const RECT& dirty);
    // The presenter of a window's SDL window (null without one).
    SdlPresenter* PresenterOf(HWND hwnd) const;

    // The real window is shown inside host from now on: no SDL window of its own; the pictures
    // handed to its slot (SdlVideoSlot) are drawn at its place beneath host's canvas, and its
    // exposes and size changes go to the slot's mailbox.
    void Adopt(HWND real, HWND host);
    // The host shows real windows' pictures: its SDL window presents through the accelerated
    // renderer. Others present through SDL's software renderer straight to the window system, which
    // needs no GL at all (on a machine without a GPU, GL is a shader compiler of some 60 MB). Told
    // before the window is first shown; a picture adopted by a host not told still shows. The
    // first host told starts the GL probe (SdlGlProbe), whose answer its renderer waits for.
    void ComposesVideo(HWND host);

    // The window runs a modal loop over its owner (without one, over the program's windows):
    // told before it is first shown, so the window manager keeps it above them and hands it
    // the keyboard when they are clicked.
    void SetModal(HWND dialog);

    // Where the input method places its candidates for the window's text: below the area
    // (window pixels). SDL keeps one area, for the window that has the keyboard.
    void SetTextInputArea(HWND hwnd, const RECT& area);
    // The window's opacity from 0 to 1; false where the window system cannot blend windows.
    bool SetOpacity(HWND hwnd, float opacity);

    // Turns one SDL event into messages for the window it belongs to (the pump calls it; the
    // headless test fixture injects input through it).
    void HandleEvent(const SDL_Event& e);

    // What a request to end the program from outside (SIGTERM, SIGINT) does on the UI thread;
    // without one, the thread's loop ends.
    void SetQuitHandler(std::function<void()> handler) { m_quitHandler = std::move(handler); }

    // The X class (WM_CLASS) of every window made from now on: the one the desktop's launcher
    // names, so docks match the windows to it. Unset, each window takes its kit class name; the
    // kit's class names stay what FindWindow looks for either way.
    void SetProgramClass(const std::string& resName, const std::string& resClass);
    // The picture the desktop shows for every window made from now on (_NET_WM_ICON): width x
    // height pixels, 0xAARRGGBB with straight alpha, row by row.
    void SetProgramIcon(std::vector<uint32_t> argb, int width, int height);

private:
    SdlWindowSystem() = default;
    void Mirror(HWND hwnd);
    void Restack();
    void Raise(HWND hwnd);
    void RouteInput(HWND hwnd, const SDL_Event& e);
    void DropSdlWindow(HWND hwnd);
    // Tells the window manager which window owns this one (WM_TRANSIENT_FOR), so it keeps boxes,
    // dialogs and masks above their owners.
    void TieToOwner(HWND hwnd);
    HWND ModalOf(HWND disabled) const;
    void BringUpModal(HWND disabled);
    void MirrorAdopted(HWND real, HWND host);
    std::vector<SdlPresenter::VideoLayer> LayersOf(HWND host) const;

    // What the mailbox was last told of each adopted window.
    struct Adopted
    {
        bool shown = false;
        RECT rect{0, 0, 0, 0};
    };
    std::map<HWND, Adopted> m_adopted;

    bool m_started = false;
    std::map<HWND, SDL_Window*> m_windows;
    std::map<HWND, std::unique_ptr<SdlPresenter>> m_presenters;
    std::set<HWND> m_videoHosts;
    std::vector<HWND> m_stacked; // the order last given to SDL, top first
    std::map<HWND, unsigned long> m_tiedTo; // the owner's X window last told (0: none)
    std::set<HWND> m_modal;
    SdlInputTranslator m_input;
    std::function<void()> m_quitHandler;
    std::string m_resName, m_resClass;
    std::vector<uint32_t> m_icon;
    int m_iconWidth = 0, m_iconHeight = 0;
};
} // namespace SOUI
