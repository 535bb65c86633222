/*
 * Runs queued steps from the message handler of a helper window, so whichever loop dispatches
 * messages also advances the queue. Then starts the chain with one posted message, and the handler
 * posts the next after each step. Mouse, Click and Key build SDL events and give them straight to
 * the window system, past SDL's own queue.
 */
#include "tests/support/PopupDriver.h"

#include "platform/soui/sdl/SdlWindowSystem.h"

namespace
{
constexpr UINT kStep = WM_USER + 77;
}

PopupDriver::PopupDriver()
{
    m_rec.handler = [this](HWND, UINT msg, WPARAM, LPARAM, LRESULT& result)
    {
        if (msg != kStep)
            return false;
        result = 0;
        // A step that calls Then on an emptied queue causes two posts, one there and one below;
        // the spare message ends here.
        if (m_steps.empty())
            return true;
        // Taken off the queue before it runs, since the step may itself add steps and change the
        // deque.
        std::function<void()> step = std::move(m_steps.front());
        m_steps.pop_front();
        step();
        // The next step comes after whatever this one posted (its input).
        if (!m_steps.empty())
            PostMessageW(m_hwnd, kStep, 0, 0);
        return true;
    };
    // The handler is set first, so that messages sent during creation already find it.
    m_hwnd = MakeWindow(&m_rec);
}

PopupDriver::~PopupDriver()
{
    DestroyWindow(m_hwnd);
}

void PopupDriver::Then(std::function<void()> step)
{
    m_steps.push_back(std::move(step));
    // Only the first step needs a post: three calls in a row post one message, and the handler
    // posts the other two.
    if (m_steps.size() == 1)
        PostMessageW(m_hwnd, kStep, 0, 0);
}

void PopupDriver::Mouse(HWND hwnd, Uint32 type, int x, int y)
{
    SDL_Window* w = SOUI::SdlWindowSystem::Instance().SdlWindowOf(hwnd);
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION)
    {
        // A window without an SDL window gives ID 0, which SDL assigns to no window.
        e.motion.windowID = w ? SDL_GetWindowID(w) : 0;
        e.motion.x = x;
        e.motion.y = y;
    }
    else
    {
        e.button.windowID = w ? SDL_GetWindowID(w) : 0;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
    }
    SOUI::SdlWindowSystem::Instance().HandleEvent(e);
}

void PopupDriver::Click(HWND hwnd, int x, int y)
{
    // The move comes first so that the pointer is already at the point when the button goes down.
    Mouse(hwnd, SDL_MOUSEMOTION, x, y);
    Mouse(hwnd, SDL_MOUSEBUTTONDOWN, x, y);
    Mouse(hwnd, SDL_MOUSEBUTTONUP, x, y);
}

void PopupDriver::Key(SDL_Keycode key)
{
    SDL_Event e{};
    for (bool down : {true, false})
    {
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = key;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
        SOUI::SdlWindowSystem::Instance().HandleEvent(e);
    }
}

bool PopupDriver::PrimaryWorkArea(RECT* work)
{
    MONITORINFO mi{};
    // GetMonitorInfoW requires the structure's size to be filled in beforehand.
    mi.cbSize = sizeof mi;
    if (!GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi))
        return false;
    *work = mi.rcWork;
    return true;
}
