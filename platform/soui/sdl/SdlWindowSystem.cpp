#include "platform/soui/sdl/SdlWindowSystem.h"

#include "platform/soui/base/SMsgPoint.h"
#include "platform/soui/core/SImeText.h"
#include "platform/soui/sdl/SdlCursor.h"
#include "platform/soui/sdl/SdlEventPump.h"
#include "platform/soui/sdl/SdlGlProbe.h"
#include "platform/soui/sdl/SdlUiThread.h"
#include "platform/soui/sdl/SdlVideoSlot.h"
#include "platform/soui/sdl/XErrorFilter.h"
#include "platform/win/DebugOutput.h"
#include "platform/win/PlatformText.h"
#include "platform/win/SystemInfo.h"
#include "platform/win/WindowDirectory.h"

#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace SOUI
{
namespace
{
bool IsMouse(UINT msg)
{
    return (msg >= WM_MOUSEMOVE && msg <= WM_MBUTTONDBLCLK);
}

bool IsKey(UINT msg)
{
    return msg == WM_KEYDOWN || msg == WM_KEYUP || msg == WM_CHAR || msg == WM_SYSKEYDOWN ||
           msg == WM_SYSKEYUP || msg == WM_IME_STARTCOMPOSITION || msg == WM_IME_COMPOSITION ||
           msg == WM_IME_ENDCOMPOSITION;
}

// Whether a window manager runs on the window's X display (it announces itself on the root).
bool WindowManagerRuns(SDL_Window* sdl)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!sdl || !SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    Display* dpy = info.info.x11.display;
    const Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(dpy, DefaultRootWindow(dpy), check, 0, 1, False, XA_WINDOW, &type, &format,
                                          &count, &after, &data) == Success &&
                       type == XA_WINDOW && count == 1;
    if (data)
        XFree(data);
    return found;
}

// X tools and docks find the window by the class it was created with (WM_CLASS): the program's
// one class when it named one, else the window's kit class.
void SetXClass(SDL_Window* sdl, HWND hwnd, std::string resName, std::string resClass)
{
    if (resClass.empty())
    {
        wchar_t cls[256] = {};
        if (GetClassNameW(hwnd, cls, 256) <= 0)
            return;
        resName = resClass = PlatformText::ToUtf8(cls);
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11)
        return;
    XClassHint hint{resName.data(), resClass.data()};
    XSetClassHint(info.info.x11.display, info.info.x11.window, &hint);
}

void SetIcon(SDL_Window* sdl, std::vector<uint32_t>& argb, int width, int height)
{
    if (argb.empty())
        return;
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(argb.data(), width, height, 32, width * 4,
                                                           SDL_PIXELFORMAT_ARGB8888);
    if (!icon)
        return;
    SDL_SetWindowIcon(sdl, icon);
    SDL_FreeSurface(icon);
}

// The X display and window behind an SDL window; false off X (the dummy driver).
bool XWindowOf(SDL_Window* sdl, Display*& dpy, ::Window& xid)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!sdl || !SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    dpy = info.info.x11.display;
    xid = info.info.x11.window;
    return true;
}

// A box or dialog, told before it is first mapped (a window manager reads both then): its
// window type and the modal state, so the window manager passes a click on its owner (or the
// mask over the owner) on to it.
void MarkModal(SDL_Window* sdl)
{
    Display* dpy = nullptr;
    ::Window xid = 0;
    if (!XWindowOf(sdl, dpy, xid))
        return;
    const Atom type = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False);
    const Atom dialog = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    XChangeProperty(dpy, xid, type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&dialog), 1);
    const Atom state = XInternAtom(dpy, "_NET_WM_STATE", False);
    const Atom modal = XInternAtom(dpy, "_NET_WM_STATE_MODAL", False);
    XChangeProperty(dpy, xid, state, XA_ATOM, 32, PropModeAppend, reinterpret_cast<const unsigned char*>(&modal), 1);
    XFlush(dpy);
}

// The root window: a dialog transient for it is transient for all of the program's windows (SDL
// puts them in one window group).
unsigned long RootOf(SDL_Window* sdl)
{
    Display* dpy = nullptr;
    ::Window xid = 0;
    return XWindowOf(sdl, dpy, xid) ? DefaultRootWindow(dpy) : 0;
}

// WM_TRANSIENT_FOR: the window manager keeps the window above its owner (0: none).
void SetTransientFor(SDL_Window* sdl, unsigned long owner)
{
    Display* dpy = nullptr;
    ::Window xid = 0;
    if (!XWindowOf(sdl, dpy, xid))
        return;
    if (owner)
        XSetTransientForHint(dpy, xid, static_cast<::Window>(owner));
    else
        XDeleteProperty(dpy, xid, XA_WM_TRANSIENT_FOR);
    XFlush(dpy);
}

// Menus, drop-down lists and tips: shown without the activation, above everything.
bool IsPopup(DWORD exStyle)
{
    return (exStyle & WS_EX_NOACTIVATE) && (exStyle & WS_EX_TOOLWINDOW);
}

std::string Title(HWND hwnd)
{
    wchar_t buffer[512];
    GetWindowTextW(hwnd, buffer, 512);
    return PlatformText::ToUtf8(buffer);
}

void ReadScreens()
{
    std::vector<MessageCore::Monitor> monitors;
    const int n = SDL_GetNumVideoDisplays();
    for (int i = 0; i < n; ++i)
    {
        SDL_Rect area{}, work{};
        if (SDL_GetDisplayBounds(i, &area) != 0)
            continue;
        if (SDL_GetDisplayUsableBounds(i, &work) != 0)
            work = area;
        monitors.push_back({RECT{area.x, area.y, area.x + area.w, area.y + area.h},
                            RECT{work.x, work.y, work.x + work.w, work.y + work.h}});
    }
    MessageCore::SetMonitors(monitors);
}
} // namespace

void SdlWindowSystem::SetProgramClass(const std::string& resName, const std::string& resClass)
{
    m_resName = resName;
    m_resClass = resClass;
}

void SdlWindowSystem::SetProgramIcon(std::vector<uint32_t> argb, int width, int height)
{
    const bool whole = width > 0 && height > 0 && argb.size() == static_cast<size_t>(width) * height;
    m_icon = whole ? std::move(argb) : std::vector<uint32_t>();
    m_iconWidth = whole ? width : 0;
    m_iconHeight = whole ? height : 0;
}

SdlWindowSystem& SdlWindowSystem::Instance()
{
    static SdlWindowSystem* system = new SdlWindowSystem; // outlives every window
    return *system;
}

bool SdlWindowSystem::Start()
{
    if (m_started)
        return true;
    SdlUiThread::Claim();
    SdlUiThread::Assert("SDL_InitSubSystem");
    // The click that activates a window is delivered too, as on Windows.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // The software renderer draws into the window system's own buffer (shared memory on X), not
    // into a GL texture: windows without pictures load no GL.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    XErrorFilter::InstallUnderSdl();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        XErrorFilter::Remove();
        OutputDebugStringA((std::string("Err:SDL video: ") + SDL_GetError() + "\n").c_str());
        return false;
    }
    m_started = true;
    XErrorFilter::InstallOverSdl();
    ReadScreens();
    SetScreenSizeSource(
        [](int& width, int& height)
        {
            const std::vector<MessageCore::Monitor> m = MessageCore::GetMonitors();
            width = m.front().area.right - m.front().area.left;
            height = m.front().area.bottom - m.front().area.top;
            return true;
        });
    MessageCore::SetWindowChangeHandler(
        [this](HWND hwnd)
        {
            // Windows of other threads (helpers without a window of their own) are not mirrored.
            if (!SdlUiThread::IsUiThread())
                return;
            if (hwnd)
                Mirror(hwnd);
            Restack();
        });
    MessageCore::SetWindowRaiseHandler(
        [this](HWND hwnd)
        {
            if (SdlUiThread::IsUiThread())
                Raise(hwnd);
        });
    SdlEventPump::ForThisThread().SetEventHandler([this](const SDL_Event& e) { HandleEvent(e); });
    for (HWND h : MessageCore::TopLevelZOrder())
        Mirror(h);
    Restack();
    return true;
}

void SdlWindowSystem::Stop()
{
    if (!m_started)
        return;
    SdlUiThread::Assert("SDL_DestroyWindow");
    MessageCore::SetWindowChangeHandler(nullptr);
    MessageCore::SetWindowRaiseHandler(nullptr);
    SdlEventPump::ForThisThread().SetEventHandler(nullptr);
    SdlEventPump::ForThisThread().UseXConnection(nullptr); // SDL closes it below
    SetScreenSizeSource(nullptr);
    SdlVideoSlot::ForgetAll(); // pictures not yet shown are released
    m_adopted.clear();
    m_presenters.clear();
    for (auto& [h, w] : m_windows)
        SDL_DestroyWindow(w);
    m_windows.clear();
    m_stacked.clear();
    SdlCursor::Forget();
    // SDL reads what its connections still hold as it closes them, a wake-up's BadWindow too.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    XErrorFilter::Remove();
    m_started = false;
}

SDL_Window* SdlWindowSystem::SdlWindowOf(HWND hwnd) const
{
    auto it = m_windows.find(hwnd);
    return it == m_windows.end() ? nullptr : it->second;
}

unsigned long SdlWindowSystem::NativeWindowId(HWND hwnd) const
{
    SDL_Window* w = SdlWindowOf(hwnd);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!w || !SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11)
        return 0;
    return static_cast<unsigned long>(info.info.x11.window);
}

HWND SdlWindowSystem::WindowOf(Uint32 sdlWindowId) const
{
    for (const auto& [h, w] : m_windows)
        if (SDL_GetWindowID(w) == sdlWindowId)
            return h;
    return nullptr;
}

void SdlWindowSystem::SetTextInputArea(HWND hwnd, const RECT& area)
{
    SdlUiThread::Assert("SDL_SetTextInputRect");
    if (!SdlWindowOf(hwnd))
        return;
    SDL_Rect r{area.left, area.top, std::max<int>(1, area.right - area.left),
               std::max<int>(1, area.bottom - area.top)};
    SDL_SetTextInputRect(&r);
}

bool SdlWindowSystem::SetOpacity(HWND hwnd, float opacity)
{
    SdlUiThread::Assert("SDL_SetWindowOpacity");
    SDL_Window* sdl = SdlWindowOf(hwnd);
    return sdl && SDL_SetWindowOpacity(sdl, std::clamp(opacity, 0.0f, 1.0f)) == 0;
}

void SdlWindowSystem::DropSdlWindow(HWND hwnd)
{
    m_presenters.erase(hwnd);
    if (SDL_Window* sdl = SdlWindowOf(hwnd))
        SDL_DestroyWindow(sdl);
    m_windows.erase(hwnd);
    m_tiedTo.erase(hwnd);
    std::erase(m_stacked, hwnd);
}

void SdlWindowSystem::TieToOwner(HWND hwnd)
{
    SDL_Window* sdl = SdlWindowOf(hwnd);
    if (!sdl || IsPopup(static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE))))
        return;
    // An owner shown inside its host (the mirror window's picture) has no X window of its own.
    const HWND owner = GetWindow(hwnd, GW_OWNER);
    unsigned long to = owner ? NativeWindowId(owner) : 0;
    if (!owner && m_modal.count(hwnd))
        to = RootOf(sdl); // a box without an owner stays above all of the program's windows
    auto known = m_tiedTo.find(hwnd);
    if (known != m_tiedTo.end() && known->second == to)
        return;
    m_tiedTo[hwnd] = to;
    if (to || known != m_tiedTo.end())
        SetTransientFor(sdl, to);
}

void SdlWindowSystem::SetModal(HWND dialog)
{
    m_modal.insert(dialog);
}

HWND SdlWindowSystem::ModalOf(HWND disabled) const
{
    // The shown modal window that the clicked one owns (directly or through its mask), else
    // the topmost one.
    HWND first = nullptr;
    for (HWND h : MessageCore::TopLevelZOrder())
    {
        if (!m_modal.count(h) || !IsWindowVisible(h) || IsIconic(h) || !IsWindowEnabled(h) || !SdlWindowOf(h))
            continue;
        for (HWND up = GetWindow(h, GW_OWNER); up; up = GetWindow(up, GW_OWNER))
            if (up == disabled)
                return h;
        if (!first)
            first = h;
    }
    return first;
}

void SdlWindowSystem::BringUpModal(HWND disabled)
{
    // Windows' rule: a click on a window disabled by its box brings the box to the front.
    const HWND box = ModalOf(disabled);
    SDL_Window* sdl = SdlWindowOf(box);
    if (!sdl)
        return;
    SetForegroundWindow(box); // raised with what lies above it (Raise)
    if (SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN)
        SDL_SetWindowInputFocus(sdl);
}

void SdlWindowSystem::Adopt(HWND real, HWND host)
{
    SdlVideoSlot::Adopt(real, host);
    m_adopted.erase(real); // told afresh: an exposure when shown
    if (!m_started || !SdlUiThread::IsUiThread())
        return;
    Mirror(real);
    Restack();
}

void SdlWindowSystem::MirrorAdopted(HWND real, HWND host)
{
    DropSdlWindow(real);
    if (!IsWindow(real))
    {
        SdlVideoSlot::Forget(real);
        m_adopted.erase(real);
        PostMessageW(host, WM_PAINT, 0, 0);
        return;
    }
    RECT r;
    GetWindowRect(real, &r);
    const bool shown = IsWindowVisible(real) && !IsIconic(real);
    auto known = m_adopted.find(real);
    const Adopted was = known == m_adopted.end() ? Adopted{} : known->second;
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (known != m_adopted.end() && (w != was.rect.right - was.rect.left || h != was.rect.bottom - was.rect.top))
        SdlVideoSlot::PushEvent(real, SDL_WINDOWEVENT_SIZE_CHANGED, w, h);
    if (shown && !was.shown)
        SdlVideoSlot::PushEvent(real, SDL_WINDOWEVENT_EXPOSED);
    const bool same = known != m_adopted.end() && shown == was.shown && r.left == was.rect.left &&
                      r.top == was.rect.top && r.right == was.rect.right && r.bottom == was.rect.bottom;
    m_adopted[real] = Adopted{shown, r};
    if (!same)
        PostMessageW(host, WM_PAINT, 0, 0); // drawn again in its new place
}

std::vector<SdlPresenter::VideoLayer> SdlWindowSystem::LayersOf(HWND host) const
{
    std::vector<SdlPresenter::VideoLayer> layers;
    RECT hr;
    if (!GetWindowRect(host, &hr))
        return layers;
    for (HWND real : SdlVideoSlot::AdoptedBy(host))
    {
        RECT r;
        if (!GetWindowRect(real, &r))
            continue;
        layers.push_back({real, SDL_Rect{r.left - hr.left, r.top - hr.top, r.right - r.left, r.bottom - r.top},
                          IsWindowVisible(real) && !IsIconic(real)});
    }
    return layers;
}

void SdlWindowSystem::Mirror(HWND hwnd)
{
    SdlUiThread::Assert("SDL_CreateWindow");
    if (HWND host = SdlVideoSlot::HostOf(hwnd))
    {
        MirrorAdopted(hwnd, host);
        return;
    }
    SDL_Window* sdl = SdlWindowOf(hwnd);
    const bool alive = IsWindow(hwnd) && !(GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD);
    if (!alive)
    {
        DropSdlWindow(hwnd);
        if (!IsWindow(hwnd))
        {
            m_videoHosts.erase(hwnd);
            m_modal.erase(hwnd);
        }
        return;
    }
    // Minimised windows are unmapped when no window manager runs: there is nowhere else for
    // them. Under a window manager they are iconified through it, so its taskbar keeps them.
    const bool iconic = IsIconic(hwnd) != FALSE;
    const bool viaManager = iconic && IsWindowVisible(hwnd) && WindowManagerRuns(sdl);
    const bool shown = IsWindowVisible(hwnd) && (!iconic || viaManager);
    if (!sdl && !shown)
        return; // made on first show
    RECT r;
    GetWindowRect(hwnd, &r);
    const int w = std::max<int>(1, r.right - r.left);
    const int h = std::max<int>(1, r.bottom - r.top);
    const DWORD ex = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
    if (!sdl)
    {
        Uint32 flags = SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN;
        if (ex & WS_EX_TOOLWINDOW)
            flags |= SDL_WINDOW_SKIP_TASKBAR;
        // Pop-ups are not the window manager's: it neither frames, focuses nor restacks them.
        const HWND owner = GetWindow(hwnd, GW_OWNER);
        if (IsPopup(ex))
            flags |= owner ? SDL_WINDOW_POPUP_MENU : SDL_WINDOW_TOOLTIP;
        sdl = SDL_CreateWindow(Title(hwnd).c_str(), r.left, r.top, w, h, flags);
        if (!sdl)
        {
            OutputDebugStringA((std::string("Err:SDL window: ") + SDL_GetError() + "\n").c_str());
            return;
        }
        SetXClass(sdl, hwnd, m_resName.empty() ? m_resClass : m_resName, m_resClass);
        SetIcon(sdl, m_icon, m_iconWidth, m_iconHeight);
        Display* dpy = nullptr;
        ::Window xid = 0;
        if (XWindowOf(sdl, dpy, xid))
            SdlEventPump::ForThisThread().UseXConnection(dpy);
        if (m_modal.count(hwnd))
            MarkModal(sdl);
        m_windows[hwnd] = sdl;
        TieToOwner(hwnd);
        auto presenter = std::make_unique<SdlPresenter>(sdl);
        const bool video = m_videoHosts.count(hwnd) || !SdlVideoSlot::AdoptedBy(hwnd).empty();
        if (!presenter->CreateRenderer(video))
            OutputDebugStringA((std::string("Err:SDL renderer: ") + SDL_GetError() + "\n").c_str());
        m_presenters[hwnd] = std::move(presenter);
    }
    int x = 0, y = 0, cw = 0, ch = 0;
    SDL_GetWindowPosition(sdl, &x, &y);
    SDL_GetWindowSize(sdl, &cw, &ch);
    if (x != r.left || y != r.top)
        SDL_SetWindowPosition(sdl, r.left, r.top);
    if (cw != w || ch != h)
        SDL_SetWindowSize(sdl, w, h);
    // Where a window manager runs, it keeps topmost windows up too.
    SDL_SetWindowAlwaysOnTop(sdl, (ex & WS_EX_TOPMOST) ? SDL_TRUE : SDL_FALSE);
    const std::string title = Title(hwnd);
    if (title != SDL_GetWindowTitle(sdl))
        SDL_SetWindowTitle(sdl, title.c_str());
    const bool mapped = (SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN) != 0;
    const bool minimised = (SDL_GetWindowFlags(sdl) & SDL_WINDOW_MINIMIZED) != 0;
    if (viaManager)
    {
        if (!minimised)
        {
            if (!mapped)
                SDL_ShowWindow(sdl);
            SDL_MinimizeWindow(sdl);
        }
        return;
    }
    if (shown && (!mapped || minimised))
    {
        if (minimised)
            SDL_RestoreWindow(sdl);
        else
            SDL_ShowWindow(sdl);
        m_stacked.clear(); // a newly mapped window goes on top: stack again
        // X keeps nothing of an unmapped window: its owner presents again.
        if (SdlPresenter* p = PresenterOf(hwnd))
            p->RequestPresent();
        PostMessageW(hwnd, WM_PAINT, 0, 0);
    }
    else if (!shown && mapped)
        SDL_HideWindow(sdl);
}

void SdlWindowSystem::Present(HWND hwnd, IBitmap* canvas, const RECT& dirty)
{
    SDL_Window* sdl = SdlWindowOf(hwnd);
    if (!sdl || !canvas)
        return;
    std::unique_ptr<SdlPresenter>& p = m_presenters[hwnd];
    if (!p)
        p = std::make_unique<SdlPresenter>(sdl);
    if (!p->Present(canvas, dirty, LayersOf(hwnd)))
        OutputDebugStringA((std::string("Err:SDL present: ") + SDL_GetError() + "\n").c_str());
}

void SdlWindowSystem::ComposesVideo(HWND host)
{
    m_videoHosts.insert(host);
    if (IsStarted())
        SdlGlProbe::Instance().Start();
}

SdlPresenter* SdlWindowSystem::PresenterOf(HWND hwnd) const
{
    auto it = m_presenters.find(hwnd);
    return it == m_presenters.end() ? nullptr : it->second.get();
}

void SdlWindowSystem::Restack()
{
    SdlUiThread::Assert("SDL_RaiseWindow");
    std::vector<HWND> order;
    for (HWND h : MessageCore::TopLevelZOrder())
        if (SDL_Window* w = SdlWindowOf(h); w && (SDL_GetWindowFlags(w) & SDL_WINDOW_SHOWN))
            order.push_back(h);
    // An owner that got its window after the windows it owns (a box shown before the main
    // window) is told to them now.
    for (const auto& [h, w] : m_windows)
        TieToOwner(h);
    // The kit is the window manager: the active window has the keyboard.
    if (SDL_Window* active = SdlWindowOf(GetActiveWindow());
        active && (SDL_GetWindowFlags(active) & SDL_WINDOW_SHOWN) && SDL_GetKeyboardFocus() != active)
        SDL_SetWindowInputFocus(active);
    if (order == m_stacked)
        return;
    // Raise from the bottom up, so the last raised (the top of the Z order) ends on top.
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        SDL_RaiseWindow(SdlWindowOf(*it));
    m_stacked = order;
}

void SdlWindowSystem::Raise(HWND hwnd)
{
    // Our order may not have changed while another program's window covers this one: the window
    // and ours above it go up again, bottom first (Restack ran before, so the order is current).
    auto it = std::find(m_stacked.begin(), m_stacked.end(), hwnd);
    if (it == m_stacked.end())
        return;
    for (auto up = std::make_reverse_iterator(it + 1); up != m_stacked.rend(); ++up)
        SDL_RaiseWindow(SdlWindowOf(*up));
}

void SdlWindowSystem::RouteInput(HWND hwnd, const SDL_Event& e)
{
    RECT r;
    GetWindowRect(hwnd, &r);
    const std::vector<InputMessage> messages = m_input.Translate(e, POINT{r.left, r.top});
    for (const InputMessage& m : messages)
    {
        HWND target = hwnd;
        LPARAM lParam = m.lParam;
        if (IsKey(m.message))
        {
            // Keys go to the focus window of the thread, else the active one.
            target = GetFocus() ? GetFocus() : GetActiveWindow() ? GetActiveWindow() : hwnd;
        }
        else if (IsMouse(m.message))
        {
            HWND capture = GetCapture();
            if (capture && capture != hwnd)
            {
                POINT p = PointOf(m.lParam);
                ClientToScreen(hwnd, &p);
                ScreenToClient(capture, &p);
                target = capture;
                lParam = SdlInputTranslator::PointParam(p.x, p.y);
            }
            const bool press = m.message == WM_LBUTTONDOWN || m.message == WM_RBUTTONDOWN ||
                               m.message == WM_MBUTTONDOWN || m.message == WM_LBUTTONDBLCLK;
            if (target == hwnd && !IsWindowEnabled(hwnd))
            {
                // A disabled window takes no mouse input (a modal dialog's owner, its mask).
                if (press)
                    BringUpModal(hwnd);
                continue;
            }
            if (press && target == hwnd && !(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_NOACTIVATE) &&
                GetActiveWindow() != hwnd)
                SetActiveWindow(hwnd);
        }
        else if (m.message == WM_MOUSEWHEEL || m.message == WM_MOUSEHWHEEL)
        {
            // The wheel goes where the keys go, as on Windows.
            target = GetFocus() ? GetFocus() : hwnd;
        }
        PostMessageW(target, m.message, m.wParam, lParam);
    }
}

void SdlWindowSystem::HandleEvent(const SDL_Event& e)
{
    Uint32 id = 0;
    switch (e.type)
    {
    case SDL_QUIT:
        // SDL turns SIGTERM and SIGINT into this: the program ends as if asked to.
        if (m_quitHandler)
            m_quitHandler();
        else
            PostQuitMessage(0);
        return;
    case SDL_MOUSEMOTION:
        id = e.motion.windowID;
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        id = e.button.windowID;
        break;
    case SDL_MOUSEWHEEL:
        id = e.wheel.windowID;
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        id = e.key.windowID;
        break;
    case SDL_TEXTINPUT:
        id = e.text.windowID;
        break;
    case SDL_TEXTEDITING:
        id = e.edit.windowID;
        break;
    case SDL_WINDOWEVENT:
    {
        HWND hwnd = WindowOf(e.window.windowID);
        if (!hwnd)
            return;
        if (e.window.event == SDL_WINDOWEVENT_CLOSE)
            PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        else if (e.window.event == SDL_WINDOWEVENT_EXPOSED)
        {
            if (SdlPresenter* p = PresenterOf(hwnd))
                p->RequestPresent();
            PostMessageW(hwnd, WM_PAINT, 0, 0);
            // The real windows inside are exposed with their host.
            for (HWND real : SdlVideoSlot::AdoptedBy(hwnd))
                if (IsWindowVisible(real))
                    SdlVideoSlot::PushEvent(real, SDL_WINDOWEVENT_EXPOSED);
        }
        // The window manager gave the keyboard to a window disabled by a box: the box takes it.
        else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED && !IsWindowEnabled(hwnd))
            BringUpModal(hwnd);
        else if (e.window.event == SDL_WINDOWEVENT_LEAVE)
            PostMessageW(hwnd, WM_MOUSELEAVE, 0, 0);
        // The window manager minimised or restored it (its taskbar, its keys): the window follows.
        else if (e.window.event == SDL_WINDOWEVENT_MINIMIZED && !IsIconic(hwnd))
            ShowWindow(hwnd, SW_MINIMIZE);
        else if (e.window.event == SDL_WINDOWEVENT_RESTORED && IsIconic(hwnd))
            ShowWindow(hwnd, SW_RESTORE);
        return;
    }
    default:
        return;
    }
    HWND hwnd = WindowOf(id);
    if (!hwnd)
    {
        // Keys without a window (the dummy driver has no keyboard focus) go to the active window.
        if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP || e.type == SDL_TEXTINPUT || e.type == SDL_TEXTEDITING)
            hwnd = GetActiveWindow();
        if (!hwnd)
            return;
    }
    RouteInput(hwnd, e);
}
} // namespace SOUI
