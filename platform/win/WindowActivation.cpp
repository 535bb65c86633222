// Enabling, focus, activation, the foreground window and mouse capture.
#include "platform/win/MessageCoreState.h"

using namespace MessageCoreState;

namespace
{
// The top-level window a window belongs to (itself when it is one).
HWND TopLevelLocked(HWND hwnd)
{
    // The caller must hold the state mutex. The climb stops at the first window that is not a
    // child, so an owned dialog is its own top level and its owner is not reached.
    std::shared_ptr<Window> w = FindLocked(hwnd);
    while (w && w->Child())
    {
        // A child whose parent has no record ends the climb and stands as the top itself, so the
        // result is null only when hwnd has no record.
        std::shared_ptr<Window> up = FindLocked(w->parent);
        if (!up)
            break;
        w = up;
    }
    return w ? w->handle : nullptr;
}

void Changed(HWND hwnd)
{
    CallWindowHandler(&State::changeHandler, hwnd);
}

// Brings a top-level window (with what it owns) to the top of its band without other messages.
void RaiseQuietly(HWND hwnd)
{
    // HWND_TOP also runs the raise handler at the end of PosOnOwner, while SWP_NOACTIVATE keeps
    // that path from entering SetActiveWindow again.
    SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}
} // namespace

BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    BOOL wasDisabled = FALSE;
    // The work runs on the window's own thread because the focus and capture it may have to drop
    // live in that thread's queue, which Current() gives only there.
    RunOnOwner(hwnd,
               [&]
               {
                   bool change = false;
                   HWND focus = nullptr;
                   HWND capture = nullptr;
                   {
                       // The lock ends with this block, since IsChild, SetFocus and ReleaseCapture
                       // below take the same non-recursive mutex.
                       State& s = Get();
                       std::lock_guard<std::mutex> lock(s.mutex);
                       std::shared_ptr<Window> w = FindLocked(hwnd);
                       if (!w)
                           return;
                       wasDisabled = w->enabled ? FALSE : TRUE;
                       // Any nonzero value means enable, so it is reduced to a bool first.
                       // Enabling with 1 and then with 2 is no change, and the second call sends
                       // nothing.
                       change = w->enabled != (enable != FALSE);
                       w->enabled = enable != FALSE;
                       std::shared_ptr<ThreadQueue> q = Current();
                       focus = q->focus;
                       capture = q->capture;
                   }
                   if (!change)
                       return;
                   if (!enable)
                   {
                       // A disabled window takes no input: it loses the focus and the capture.
                       if (focus && (focus == hwnd || IsChild(hwnd, focus)))
                           SetFocus(nullptr);
                       if (capture && (capture == hwnd || IsChild(hwnd, capture)))
                           ReleaseCapture();
                   }
                   // Sent after the flag is set and the focus and capture are dropped, so a
                   // handler that asks sees the new state.
                   SendMessageW(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
                   Changed(hwnd);
               });
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd)
{
    if (hwnd && hwnd == GetDesktopWindow())
        return TRUE;
    State& s = Get();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::shared_ptr<Window> w = FindLocked(hwnd);
    return w && w->enabled ? TRUE : FALSE;
}

// Moves the focus of the calling thread and returns the window that had it. Null means that
// nothing had it or that hwnd was refused, because it has no record, belongs to another thread or
// is disabled.
HWND SetFocus(HWND hwnd)
{
    std::shared_ptr<ThreadQueue> q = Current();
    HWND old = nullptr;
    HWND top = nullptr;
    HWND active = nullptr;
    {
        State& s = Get();
        std::lock_guard<std::mutex> lock(s.mutex);
        old = q->focus;
        if (hwnd)
        {
            std::shared_ptr<Window> w = FindLocked(hwnd);
            if (!w || w->threadId != q->threadId || !w->enabled)
                return nullptr;
            top = TopLevelLocked(hwnd);
        }
        active = q->active;
    }
    if (old == hwnd)
        return old;
    // Focusing a window activates its top-level window first (which may move the focus itself).
    if (top && top != active)
    {
        // The active window is stored before WM_ACTIVATE goes out, so the SetFocus that
        // DefPlacementProc makes from that message finds top equal to active and does not activate
        // again.
        SetActiveWindow(top);
        std::lock_guard<std::mutex> lock(Get().mutex);
        // The value read above may be stale. If A had the focus and the activation moved it to
        // top, then top, and not A, must get WM_KILLFOCUS.
        old = q->focus;
        if (old == hwnd)
            return old;
    }
    {
        std::lock_guard<std::mutex> lock(Get().mutex);
        // Stored before either message, so a handler that calls GetFocus already sees the new
        // window.
        q->focus = hwnd;
    }
    // Handlers run without the lock and may destroy windows, so each target is checked right
    // before its message.
    if (old && IsWindow(old))
        SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    if (hwnd && IsWindow(hwnd))
        SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND GetFocus()
{
    std::shared_ptr<ThreadQueue> q = Current();
    std::lock_guard<std::mutex> lock(Get().mutex);
    return q->focus;
}

HWND SetActiveWindow(HWND hwnd)
{
    std::shared_ptr<ThreadQueue> q = Current();
    HWND old = nullptr;
    {
        State& s = Get();
        std::lock_guard<std::mutex> lock(s.mutex);
        old = q->active;
        if (hwnd)
        {
            hwnd = TopLevelLocked(hwnd);
            std::shared_ptr<Window> w = FindLocked(hwnd);
            if (!w || w->threadId != q->threadId || !w->enabled)
                return nullptr;
        }
        // The window that is already active ends here, with no raise and no messages;
        // SetForegroundWindow does its own raise for that case.
        if (old == hwnd)
            return old;
        q->active = hwnd;
        // The active window belongs to one thread, the foreground window to the shared state.
        // Activating claims the foreground, but clearing gives it up only if this thread's window
        // held it, so another thread's foreground window stays.
        if (hwnd)
            s.foreground = hwnd;
        else if (s.foreground == old)
            s.foreground = nullptr;
    }
    if (hwnd)
        RaiseQuietly(hwnd);
    if (old && IsWindow(old))
        SendMessageW(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd));
    if (!hwnd)
    {
        // Nothing active: the focus goes too.
        HWND focus = GetFocus();
        if (focus)
            SetFocus(nullptr);
    }
    else if (IsWindow(hwnd))
        SendMessageW(hwnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
    Changed(nullptr);
    return old;
}

HWND GetActiveWindow()
{
    std::shared_ptr<ThreadQueue> q = Current();
    std::lock_guard<std::mutex> lock(Get().mutex);
    return q->active;
}

BOOL SetForegroundWindow(HWND hwnd)
{
    if (!hwnd || !IsWindow(hwnd))
        return FALSE;
    BOOL ok = FALSE;
    // SetActiveWindow refuses windows of other threads, so the call has to be made on the thread
    // that owns hwnd.
    RunOnOwner(hwnd,
               [&]
               {
                   // Already active, it is still brought up: another program's window may cover it.
                   if (GetActiveWindow() == hwnd)
                       RaiseQuietly(hwnd);
                   SetActiveWindow(hwnd);
                   ok = GetActiveWindow() != nullptr && GetForegroundWindow() != nullptr ? TRUE : FALSE;
               });
    return ok;
}

HWND GetForegroundWindow()
{
    State& s = Get();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.foreground && FindLocked(s.foreground) ? s.foreground : nullptr;
}

HWND SetCapture(HWND hwnd)
{
    std::shared_ptr<ThreadQueue> q = Current();
    HWND old = nullptr;
    {
        State& s = Get();
        std::lock_guard<std::mutex> lock(s.mutex);
        std::shared_ptr<Window> w = FindLocked(hwnd);
        if (!w || w->threadId != q->threadId)
            return nullptr;
        old = q->capture;
        q->capture = hwnd;
    }
    // The former holder learns of the loss, with the new holder in lParam. Capturing again with
    // the same window sends nothing.
    if (old && old != hwnd && IsWindow(old))
        SendMessageW(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return old;
}

BOOL ReleaseCapture()
{
    std::shared_ptr<ThreadQueue> q = Current();
    HWND old = nullptr;
    {
        std::lock_guard<std::mutex> lock(Get().mutex);
        old = q->capture;
        q->capture = nullptr;
    }
    if (old && IsWindow(old))
        SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture()
{
    std::shared_ptr<ThreadQueue> q = Current();
    std::lock_guard<std::mutex> lock(Get().mutex);
    return q->capture;
}

BOOL AttachThreadInput(DWORD, DWORD, BOOL)
{
    return TRUE;
}
