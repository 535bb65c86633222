// Window placement and state: show, minimise, maximise, restore, move, size, Z order and the
// rectangles. The state lives in the window record; each change sends what Windows sends, in its
// order, and then tells the window system (if one listens) to mirror it.
#include "platform/win/MessageCoreState.h"

#include <algorithm>

namespace MessageCoreState
{
namespace
{
bool Topmost(const Window& w)
{
    return (w.exStyle & WS_EX_TOPMOST) != 0;
}

// Index in the Z order where a window of that band goes when raised to the top of its band.
std::size_t BandTop(const State& s, bool topmost)
{
    // The Z order runs from top to bottom, with the topmost windows first. For [T1, T2, A, B],
    // where T1 and T2 are topmost, a topmost window goes to 0 and a normal one to 2. The caller
    // holds the state mutex.
    if (topmost)
        return 0;
    std::size_t i = 0;
    while (i < s.zOrder.size())
    {
        std::shared_ptr<Window> w = FindLocked(s.zOrder[i]);
        if (!w || !Topmost(*w))
            break;
        ++i;
    }
    return i;
}

// The window and, above it, the windows it owns (recursively) that share its band, in their
// current order, top first.
std::vector<HWND> GroupLocked(const State& s, HWND hwnd, bool topmost)
{
    std::vector<HWND> group;
    for (HWND h : s.zOrder)
    {
        std::shared_ptr<Window> w = FindLocked(h);
        if (!w || h == hwnd || Topmost(*w) != topmost)
            continue;
        // For a top-level window `parent` is its owner, so this climbs the chain of owners. If D1
        // is owned by W and D2 by D1, the order [D2, X, D1, W] gives the group [D2, D1, W].
        for (HWND owner = w->parent; owner; owner = FindLocked(owner) ? FindLocked(owner)->parent : nullptr)
            if (owner == hwnd)
            {
                group.push_back(h);
                break;
            }
    }
    group.push_back(hwnd);
    return group;
}

// Moves the window (with what it owns) to the top of its band; insertAfter places it right below
// that window instead, or at the bottom for HWND_BOTTOM.
void RestackLocked(State& s, const std::shared_ptr<Window>& w, HWND insertAfter)
{
    // The band is read from exStyle, so a caller that moves the window to another band must change
    // WS_EX_TOPMOST first.
    const bool topmost = Topmost(*w);
    // Sent to the bottom, the window goes alone and the windows it owns keep their places.
    std::vector<HWND> group = insertAfter == HWND_BOTTOM ? std::vector<HWND>{w->handle}
                                                         : GroupLocked(s, w->handle, topmost);
    // The group is taken out before a position is worked out, so that the index fits the list it
    // is inserted into. Placing C after A in [T, A, B, C] first leaves [T, A, B]; A is at 1, C
    // goes to 2, and the result is [T, A, C, B].
    std::erase_if(s.zOrder, [&](HWND h) { return std::find(group.begin(), group.end(), h) != group.end(); });
    std::size_t at = BandTop(s, topmost);
    if (insertAfter == HWND_BOTTOM)
        at = s.zOrder.size();
    else if (insertAfter && insertAfter != HWND_TOPMOST && insertAfter != HWND_NOTOPMOST)
    {
        // HWND_TOP is null and does not get here. A window that is not in the list leaves the
        // position at the top of the band.
        auto it = std::find(s.zOrder.begin(), s.zOrder.end(), insertAfter);
        if (it != s.zOrder.end())
            at = static_cast<std::size_t>(it - s.zOrder.begin()) + 1;
    }
    s.zOrder.insert(s.zOrder.begin() + static_cast<std::ptrdiff_t>(at), group.begin(), group.end());
}

void PlacementChanged(HWND hwnd)
{
    CallWindowHandler(&State::changeHandler, hwnd);
}

void Raised(HWND hwnd)
{
    CallWindowHandler(&State::raiseHandler, hwnd);
}

LPARAM SizeParam(const RECT& r)
{
    // The width goes in the low word and the height in the high word: 640 by 480 gives 0x01E00280.
    return static_cast<LPARAM>(static_cast<WORD>(r.right - r.left) |
                               (static_cast<DWORD>(static_cast<WORD>(r.bottom - r.top)) << 16));
}

LPARAM PointParam(LONG x, LONG y)
{
    // Each coordinate keeps its low 16 bits, so a negative one survives if the receiver reads the
    // word as signed: (-8, 20) gives 0x0014FFF8.
    return static_cast<LPARAM>(static_cast<WORD>(x) | (static_cast<DWORD>(static_cast<WORD>(y)) << 16));
}

// Reads a window record under the lock; false when it is gone.
bool Read(HWND hwnd, Window* out)
{
    // The copy lets callers send messages without holding the lock. It is a snapshot, so after a
    // message, whose handler may change or destroy the window, the record has to be read again.
    State& s = Get();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::shared_ptr<Window> w = FindLocked(hwnd);
    if (!w)
        return false;
    *out = *w;
    return true;
}

// Changes a window record under the lock; false when it is gone. `f` runs with the state mutex
// held, so it must not send messages or call anything that takes that mutex.
template <typename F>
bool Update(HWND hwnd, F&& f)
{
    State& s = Get();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::shared_ptr<Window> w = FindLocked(hwnd);
    if (!w)
        return false;
    f(s, *w);
    return true;
}

void SendPosChanged(HWND hwnd, const RECT& r, UINT flags, HWND insertAfter)
{
    // The structure lives on this stack frame, which is enough because SendMessageW returns only
    // after the message was handled.
    WINDOWPOS wp{hwnd, insertAfter, r.left, r.top, r.right - r.left, r.bottom - r.top, flags};
    SendMessageW(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
}

// Where a maximised window goes: the work area of its monitor, as WM_GETMINMAXINFO may amend it.
RECT MaximisedRect(HWND hwnd)
{
    MONITORINFO mi{sizeof(MONITORINFO), {}, {}, 0};
    GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &mi);
    MINMAXINFO mmi{};
    // The position in MINMAXINFO is relative to the monitor. With a monitor starting at x = 1920
    // and a work area starting at 1980 it is 60, and adding the monitor's left edge below gives
    // 1980 again.
    mmi.ptMaxPosition = POINT{mi.rcWork.left - mi.rcMonitor.left, mi.rcWork.top - mi.rcMonitor.top};
    mmi.ptMaxSize = POINT{mi.rcWork.right - mi.rcWork.left, mi.rcWork.bottom - mi.rcWork.top};
    mmi.ptMaxTrackSize = mmi.ptMaxSize;
    SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    const LONG left = mi.rcMonitor.left + mmi.ptMaxPosition.x;
    const LONG top = mi.rcMonitor.top + mmi.ptMaxPosition.y;
    return RECT{left, top, left + std::max<LONG>(mmi.ptMaxSize.x, 0), top + std::max<LONG>(mmi.ptMaxSize.y, 0)};
}

bool Activatable(const Window& w)
{
    return !w.Child() && (w.exStyle & WS_EX_NOACTIVATE) == 0;
}

// After the active window was hidden or minimised: its owner, else the highest visible top-level
// window of the thread, becomes active.
void ActivateNext(HWND gone)
{
    HWND next = nullptr;
    {
        State& s = Get();
        std::lock_guard<std::mutex> lock(s.mutex);
        std::shared_ptr<Window> w = FindLocked(gone);
        std::shared_ptr<ThreadQueue> q = Current();
        // If another window is active, hiding or minimising this one changes nothing about the
        // activation.
        if (!w || q->active != gone)
            return;
        auto usable = [&](const std::shared_ptr<Window>& c)
        {
            return c && c->handle != gone && c->threadId == q->threadId && c->visible && !c->iconic &&
                   c->enabled && Activatable(*c);
        };
        if (usable(FindLocked(w->parent)))
            next = w->parent;
        // The list runs from the top down, so the first usable window is the highest. An owner
        // found above skips the search.
        for (std::size_t i = 0; !next && i < s.zOrder.size(); ++i)
            if (usable(FindLocked(s.zOrder[i])))
                next = s.zOrder[i];
    }
    // Called after the lock is released, since it takes the lock itself. With no usable window
    // `next` is null, which clears the active window and the focus.
    SetActiveWindow(next);
}

// Runs on the window's thread. Most commands only work out the wanted state and rectangle in the
// switch, and the common part below stores them and sends the messages; hiding is complete within
// its own case. The result is whether the window was visible before.
BOOL ShowOnOwner(HWND hwnd, int cmd)
{
    Window before;
    if (!Read(hwnd, &before))
        return FALSE;
    const BOOL wasVisible = before.visible ? TRUE : FALSE;
    bool activate = false;
    bool deactivate = false;
    RECT target = before.rect;
    bool iconic = before.iconic;
    bool zoomed = before.zoomed;
    switch (cmd)
    {
    case SW_HIDE:
        if (!before.visible)
            return FALSE;
        // The flag is cleared before the messages, so handlers already find the window hidden.
        Update(hwnd, [](State&, Window& w) { w.visible = false; });
        SendMessageW(hwnd, WM_SHOWWINDOW, FALSE, 0);
        SendPosChanged(hwnd, before.rect, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE,
                       nullptr);
        ActivateNext(hwnd);
        {
            // ActivateNext does nothing for a window that is not active, such as a child, so a
            // focus inside the hidden window has to be dropped here.
            std::shared_ptr<ThreadQueue> q = Current();
            HWND focus = nullptr;
            {
                std::lock_guard<std::mutex> lock(Get().mutex);
                focus = q->focus;
            }
            if (focus && (focus == hwnd || IsChild(hwnd, focus)))
                SetFocus(nullptr);
        }
        PlacementChanged(hwnd);
        return TRUE;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
        // A minimised window that is hidden goes on, because it still has to be shown.
        if (before.iconic && before.visible)
            return TRUE;
        // `zoomed` and the rectangle stay as they are, which is how a later restore knows to bring
        // the window back maximised and where.
        iconic = true;
        deactivate = true;
        break;
    case SW_MAXIMIZE:
        iconic = false;
        zoomed = true;
        // This sends WM_GETMINMAXINFO while the record still holds the old placement.
        target = MaximisedRect(hwnd);
        activate = true;
        break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWNOACTIVATE:
        activate = cmd != SW_SHOWNOACTIVATE;
        if (before.iconic)
        {
            // A window minimised from the maximised state comes back maximised.
            iconic = false;
            // A window minimised while maximised still has the maximised rectangle in `rect`, so
            // the target is already right.
            if (!before.zoomed)
                target = before.restore;
        }
        else if (before.zoomed)
        {
            zoomed = false;
            target = before.restore;
        }
        break;
    case SW_SHOW:
        // Minimised and maximised states are kept: showing a minimised window this way leaves it
        // minimised.
        activate = true;
        [[fallthrough]];
    case SW_SHOWNA:
        break;
    default:
        return wasVisible;
    }
    const bool firstShow = !before.shownOnce;
    Update(hwnd,
           [&](State&, Window& w)
           {
               // Saved only when leaving the normal state. Going from normal to maximised to
               // minimised, the second step must not replace the normal rectangle with the
               // maximised one.
               if (!w.iconic && !w.zoomed && (iconic || zoomed))
                   w.restore = w.rect; // remember the normal placement
               w.iconic = iconic;
               w.zoomed = zoomed;
               w.rect = target;
               w.visible = true;
               w.shownOnce = true;
           });
    if (!before.visible)
        SendMessageW(hwnd, WM_SHOWWINDOW, TRUE, 0);
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | (before.visible ? 0 : SWP_SHOWWINDOW);
    const bool moved = target.left != before.rect.left || target.top != before.rect.top;
    const bool sized = target.right - target.left != before.rect.right - before.rect.left ||
                       target.bottom - target.top != before.rect.bottom - before.rect.top;
    // The first show and every state change report the size (and place) as Windows does.
    if (!moved && !firstShow)
        flags |= SWP_NOMOVE;
    // A change of state clears SWP_NOSIZE even when the size is equal, because DefPlacementProc
    // sends WM_SIZE, which carries the new state, only without that flag.
    if (!sized && !firstShow && iconic == before.iconic && zoomed == before.zoomed)
        flags |= SWP_NOSIZE;
    SendPosChanged(hwnd, target, flags, nullptr);
    if (deactivate)
        ActivateNext(hwnd);
    Window now;
    // The handlers above may have disabled, minimised or destroyed the window, so the decision
    // rests on a fresh read.
    if (activate && Read(hwnd, &now) && Activatable(now) && now.enabled && !now.iconic)
        SetActiveWindow(hwnd);
    PlacementChanged(hwnd);
    return wasVisible;
}

// Runs on the window's thread. It works out the new rectangle, stores rectangle, visibility and Z
// order in one step under the lock, and then sends the messages, activates and notifies without
// it.
BOOL PosOnOwner(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    Window before;
    if (!Read(hwnd, &before))
        return FALSE;
    // For a minimised window the call changes the rectangle it will be restored to, while `rect`
    // stays untouched.
    RECT r = before.iconic ? before.restore : before.rect;
    if (!(flags & SWP_NOMOVE))
    {
        // Moving keeps the size and sizing keeps the top left corner: {10, 10, 110, 60} moved to
        // (200, 300) becomes {200, 300, 300, 350}.
        const LONG w = r.right - r.left;
        const LONG h = r.bottom - r.top;
        r = RECT{x, y, x + w, y + h};
    }
    if (!(flags & SWP_NOSIZE))
    {
        r.right = r.left + std::max(cx, 0);
        r.bottom = r.top + std::max(cy, 0);
    }
    const RECT old = before.iconic ? before.restore : before.rect;
    // Only a real change counts, so showing a visible window sends no WM_SHOWWINDOW.
    const bool show = (flags & SWP_SHOWWINDOW) && !before.visible;
    const bool hide = (flags & SWP_HIDEWINDOW) && before.visible;
    Update(hwnd,
           [&](State& s, Window& w)
           {
               (before.iconic ? w.restore : w.rect) = r;
               if (show)
               {
                   w.visible = true;
                   w.shownOnce = true;
               }
               if (hide)
                   w.visible = false;
               // Child windows are not in the Z order list, so for them insertAfter has no effect
               // on the order.
               if (!(flags & SWP_NOZORDER) && !w.Child())
               {
                   // The band bit must be settled before RestackLocked reads it. HWND_TOP leaves
                   // it alone, so the window rises only within its present band.
                   if (insertAfter == HWND_TOPMOST)
                       w.exStyle |= WS_EX_TOPMOST;
                   else if (insertAfter == HWND_NOTOPMOST || insertAfter == HWND_BOTTOM)
                       w.exStyle &= ~WS_EX_TOPMOST;
                   else if (insertAfter != HWND_TOP)
                   {
                       // Placed below a window, it joins that window's band.
                       if (std::shared_ptr<Window> a = FindLocked(insertAfter); a && !a->Child())
                           w.exStyle = (w.exStyle & ~WS_EX_TOPMOST) | (a->exStyle & WS_EX_TOPMOST);
                   }
                   RestackLocked(s, FindLocked(hwnd), insertAfter);
               }
           });
    if (show)
        SendMessageW(hwnd, WM_SHOWWINDOW, TRUE, 0);
    if (hide)
        SendMessageW(hwnd, WM_SHOWWINDOW, FALSE, 0);
    // The reported flags follow what really changed, not what was asked: a move to the present
    // position is reported with SWP_NOMOVE, and no WM_MOVE follows.
    UINT reported = flags & ~(SWP_NOMOVE | SWP_NOSIZE);
    if (r.left == old.left && r.top == old.top)
        reported |= SWP_NOMOVE;
    if (r.right - r.left == old.right - old.left && r.bottom - r.top == old.bottom - old.top)
        reported |= SWP_NOSIZE;
    if (before.iconic)
        reported |= SWP_NOMOVE | SWP_NOSIZE; // a minimised window only remembers its new place
    // With SWP_NOZORDER and no change of place, size or visibility, no message goes out.
    if (show || hide || !(reported & SWP_NOMOVE) || !(reported & SWP_NOSIZE) || !(flags & SWP_NOZORDER))
        SendPosChanged(hwnd, before.iconic ? before.rect : r, reported, insertAfter);
    if (hide)
        ActivateNext(hwnd);
    Window now;
    // A plain move or resize does not activate; showing or restacking does, unless SWP_NOACTIVATE
    // is set. The state is read again because the handlers above may have changed it.
    if (!(flags & SWP_NOACTIVATE) && (show || !(flags & SWP_NOZORDER)) && Read(hwnd, &now) && now.visible &&
        now.enabled && !now.iconic && Activatable(now))
        SetActiveWindow(hwnd);
    PlacementChanged(hwnd);
    // Only going to the top of a band counts as a raise, not being placed below another window or
    // at the bottom.
    if (!(flags & SWP_NOZORDER) && !before.Child() &&
        (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST))
        Raised(hwnd);
    return TRUE;
}

// A window's client origin in screen coordinates.
bool ScreenOrigin(HWND hwnd, POINT* origin)
{
    State& s = Get();
    std::lock_guard<std::mutex> lock(s.mutex);
    POINT p{0, 0};
    std::shared_ptr<Window> w = FindLocked(hwnd);
    if (!w)
        return false;
    while (w)
    {
        // A child's rectangle is relative to its parent, so the offsets add up: a child at (10,
        // 20) in a top-level window at (100, 50) starts at (110, 70).
        p.x += w->rect.left;
        p.y += w->rect.top;
        // The `parent` of a top-level window is its owner, whose position must not be added.
        if (!w->Child())
            break;
        w = FindLocked(w->parent);
    }
    *origin = p;
    return true;
}
} // namespace

// The caller holds the state mutex, and the window must not be in the list yet, or it would appear
// twice.
void InsertZOrderLocked(const std::shared_ptr<Window>& w)
{
    State& s = Get();
    s.zOrder.insert(s.zOrder.begin() + static_cast<std::ptrdiff_t>(BandTop(s, Topmost(*w))), w->handle);
}

// Clears what refers to the window under the caller's lock and without messages: no WM_KILLFOCUS,
// WM_ACTIVATE or WM_CAPTURECHANGED is sent from here.
void ForgetPlacementLocked(ThreadQueue& q, HWND hwnd)
{
    State& s = Get();
    std::erase(s.zOrder, hwnd);
    if (q.focus == hwnd)
        q.focus = nullptr;
    if (q.active == hwnd)
        q.active = nullptr;
    if (q.capture == hwnd)
        q.capture = nullptr;
    if (s.foreground == hwnd)
        s.foreground = nullptr;
}

// Runs `fn` on the thread that owns the window; false, with `fn` not run, when no owner is found.
// The caller must not hold the state mutex, since the functions passed here take it.
bool RunOnOwner(HWND hwnd, const std::function<void()>& fn)
{
    const DWORD owner = GetWindowThreadProcessId(hwnd, nullptr);
    if (owner == 0)
        return false;
    if (owner == GetCurrentThreadId())
    {
        fn();
        return true;
    }
    // Only the address of `fn` is sent. SendMessageW waits until the message was handled, so `fn`
    // may refer to the caller's local variables.
    return SendMessageW(hwnd, kRunOnOwnerThread, 0, reinterpret_cast<LPARAM>(&fn)) != 0;
}

// True means that the message was dealt with here and `*result` is its answer.
bool DefPlacementProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    *result = 0;
    switch (msg)
    {
    case WM_WINDOWPOSCHANGED:
    {
        const auto* wp = reinterpret_cast<const WINDOWPOS*>(lParam);
        Window w;
        if (!wp || !Read(hwnd, &w))
            return true;
        if (!(wp->flags & SWP_NOMOVE) && !w.iconic)
            SendMessageW(hwnd, WM_MOVE, 0, PointParam(wp->x, wp->y));
        // The kind and size come from the current record, not from the message, so WM_SIZE reports
        // the state at this moment. A minimised window reports a size of 0.
        if (!(wp->flags & SWP_NOSIZE))
            SendMessageW(hwnd, WM_SIZE,
                         w.iconic   ? SIZE_MINIMIZED
                         : w.zoomed ? SIZE_MAXIMIZED
                                    : SIZE_RESTORED,
                         w.iconic ? 0 : SizeParam(w.rect));
        return true;
    }
    case WM_SYSCOMMAND:
        // The system uses the low four bits of the command itself, so they are masked off: 0xF122
        // still counts as SC_RESTORE, 0xF120.
        switch (wParam & 0xFFF0)
        {
        case SC_MINIMIZE:
            ShowWindow(hwnd, SW_MINIMIZE);
            break;
        case SC_MAXIMIZE:
            ShowWindow(hwnd, SW_MAXIMIZE);
            break;
        case SC_RESTORE:
            ShowWindow(hwnd, SW_RESTORE);
            break;
        case SC_CLOSE:
            SendMessageW(hwnd, WM_CLOSE, 0, 0);
            break;
        default:
            break;
        }
        return true;
    case WM_ACTIVATE:
        // An activated window takes the focus unless it (or a child) already has it.
        if ((wParam & 0xFFFF) != WA_INACTIVE && !IsIconic(hwnd))
        {
            HWND focus = GetFocus();
            if (focus != hwnd && !IsChild(hwnd, focus))
                SetFocus(hwnd);
        }
        return true;
    default:
        return false;
    }
}
} // namespace MessageCoreState

using namespace MessageCoreState;

BOOL ShowWindow(HWND hwnd, int cmdShow)
{
    // Stays FALSE when the window is gone, because the function is then not run.
    BOOL result = FALSE;
    RunOnOwner(hwnd, [&] { result = ShowOnOwner(hwnd, cmdShow); });
    return result;
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    BOOL result = FALSE;
    RunOnOwner(hwnd, [&] { result = PosOnOwner(hwnd, insertAfter, x, y, cx, cy, flags); });
    return result;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL)
{
    // SWP_NOZORDER makes the null insertAfter meaningless, and the call neither restacks nor
    // activates.
    return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL BringWindowToTop(HWND hwnd)
{
    // Without SWP_NOACTIVATE this also activates the window if it is visible, enabled and not
    // minimised.
    return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL GetWindowRect(HWND hwnd, RECT* rect)
{
    if (!rect)
        return FALSE;
    if (hwnd == GetDesktopWindow())
    {
        const std::vector<MessageCore::Monitor> monitors = MessageCore::GetMonitors();
        *rect = monitors.front().area;
        return TRUE;
    }
    Window w;
    POINT origin;
    if (!Read(hwnd, &w) || !ScreenOrigin(hwnd, &origin))
        return FALSE;
    *rect = RECT{origin.x, origin.y, origin.x + (w.rect.right - w.rect.left), origin.y + (w.rect.bottom - w.rect.top)};
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect)
{
    // Windows have no frame here: the client area has the full size of the window rectangle and
    // starts at its corner.
    RECT r;
    if (!rect || !GetWindowRect(hwnd, &r))
        return FALSE;
    *rect = RECT{0, 0, r.right - r.left, r.bottom - r.top};
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* point)
{
    POINT origin;
    if (!point || !ScreenOrigin(hwnd, &origin))
        return FALSE;
    point->x += origin.x;
    point->y += origin.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* point)
{
    POINT origin;
    if (!point || !ScreenOrigin(hwnd, &origin))
        return FALSE;
    point->x -= origin.x;
    point->y -= origin.y;
    return TRUE;
}

BOOL IsWindowVisible(HWND hwnd)
{
    if (hwnd && hwnd == GetDesktopWindow())
        return TRUE;
    State& s = Get();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Each window from here up to the top-level one must be visible. The owner above that is not
    // asked, and a child whose parent is gone counts as hidden.
    for (std::shared_ptr<Window> w = FindLocked(hwnd); w; w = FindLocked(w->parent))
    {
        if (!w->visible)
            return FALSE;
        if (!w->Child())
            return TRUE;
    }
    return FALSE;
}

BOOL IsIconic(HWND hwnd)
{
    Window w;
    return Read(hwnd, &w) && w.iconic ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd)
{
    Window w;
    // A window minimised while maximised has both flags set and is reported as minimised only.
    return Read(hwnd, &w) && w.zoomed && !w.iconic ? TRUE : FALSE;
}

BOOL IsChild(HWND parent, HWND hwnd)
{
    if (!parent || !hwnd)
        return FALSE;
    State& s = Get();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::shared_ptr<Window> w = FindLocked(hwnd);
    // Finds descendants at any depth. The climb ends at a top-level window, so an owned window is
    // no child of its owner, and a window is not its own child.
    while (w && w->Child())
    {
        if (w->parent == parent)
            return TRUE;
        w = FindLocked(w->parent);
    }
    return FALSE;
}

HWND GetWindow(HWND hwnd, UINT cmd)
{
    State& s = Get();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::shared_ptr<Window> w = FindLocked(hwnd);
    if (!w)
        return nullptr;
    if (cmd == GW_OWNER)
        return w->Child() ? nullptr : w->parent;
    // Children have no Z order, so the one with the lowest handle counts as the first.
    if (cmd == GW_CHILD)
    {
        HWND first = nullptr;
        for (auto& [h, c] : s.windows)
            if (c->parent == hwnd && c->Child() &&
                (!first || reinterpret_cast<std::uintptr_t>(h) < reinterpret_cast<std::uintptr_t>(first)))
                first = h;
        return first;
    }
    if (w->Child() || s.zOrder.empty())
        return nullptr;
    // The list runs from top to bottom, so the next window is the one below. A window that is not
    // in the list has neither neighbour.
    auto it = std::find(s.zOrder.begin(), s.zOrder.end(), hwnd);
    switch (cmd)
    {
    case GW_HWNDFIRST:
        return s.zOrder.front();
    case GW_HWNDLAST:
        return s.zOrder.back();
    case GW_HWNDNEXT:
        return it == s.zOrder.end() || it + 1 == s.zOrder.end() ? nullptr : *(it + 1);
    case GW_HWNDPREV:
        return it == s.zOrder.end() || it == s.zOrder.begin() ? nullptr : *(it - 1);
    default:
        return nullptr;
    }
}

HWND SetParent(HWND child, HWND newParent)
{
    HWND old = nullptr;
    bool ok = false;
    {
        State& s = Get();
        std::lock_guard<std::mutex> lock(s.mutex);
        std::shared_ptr<Window> w = FindLocked(child);
        // A window that is its own parent would make climbs such as the one in IsChild endless.
        if (!w || (newParent && !FindLocked(newParent)) || newParent == child)
            return nullptr;
        old = w->parent;
        w->parent = newParent;
        // Taken out first, so that the insertion below cannot list the window twice. A child given
        // a new parent stays out of the list; without a parent it loses WS_CHILD and enters the
        // list; a top-level window gets newParent as its owner and goes to the top of its band.
        std::erase(s.zOrder, child);
        if (!w->Child() || !newParent)
        {
            w->style &= ~WS_CHILD;
            InsertZOrderLocked(w);
        }
        ok = true;
    }
    if (ok)
        PlacementChanged(child);
    return old;
}

HWND WindowFromPoint(POINT point)
{
    State& s = Get();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Searches top-level windows from the top down and does not look for children inside them.
    for (HWND h : s.zOrder)
    {
        std::shared_ptr<Window> w = FindLocked(h);
        if (!w || !w->visible || w->iconic || (w->exStyle & WS_EX_TRANSPARENT))
            continue;
        // The right and bottom edges lie outside: a window from 0 to 100 contains x = 99 but not x
        // = 100.
        if (point.x >= w->rect.left && point.x < w->rect.right && point.y >= w->rect.top && point.y < w->rect.bottom)
            return h;
    }
    return nullptr;
}

namespace MessageCore
{
// Gives a copy, top first, which the caller can walk without the lock while windows change.
std::vector<HWND> TopLevelZOrder()
{
    State& s = Get();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.zOrder;
}

// One handler is kept, and a new one replaces it. It is told of activation with a null handle, so
// it cannot count on the handle naming a window.
void SetWindowChangeHandler(std::function<void(HWND hwnd)> handler)
{
    State& s = Get();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.changeHandler = std::move(handler);
}

void SetWindowRaiseHandler(std::function<void(HWND hwnd)> handler)
{
    State& s = Get();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.raiseHandler = std::move(handler);
}
} // namespace MessageCore
