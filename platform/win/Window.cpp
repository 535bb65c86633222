// Window classes, creation and destruction, window longs and window text.
#include "platform/win/MessageCoreState.h"

#include <algorithm>
#include <cwchar>
#include <unistd.h>
#include <utility>

using namespace MessageCoreState;

namespace
{
// Ends a window on its owner thread: WM_DESTROY, then its children, then WM_NCDESTROY.
BOOL Destroy(HWND hwnd, bool sendDestroy)
{
    const DWORD self = GetCurrentThreadId();
    State& s = Get();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        std::shared_ptr<Window> w = FindLocked(hwnd);
        // Only the owner thread may end a window. The destroying flag, set under the same lock,
        // makes a nested DestroyWindow from a WM_DESTROY handler return FALSE instead of starting
        // over.
        if (!w || w->threadId != self || w->destroying)
            return FALSE;
        w->destroying = true;
    }
    // Sent with the mutex released, because the window procedure may call functions here that lock
    // it, and std::mutex cannot be locked twice by one thread.
    if (sendDestroy)
        SendMessageW(hwnd, WM_DESTROY, 0, 0);
    // Handles are gathered first because destroying a child erases it from s.windows, which would
    // upset the loop, and needs the lock. The test is on the parent field, so owned top-level
    // windows go as well as WS_CHILD ones.
    std::vector<HWND> children;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        for (auto& [h, w] : s.windows)
            if (w->parent == hwnd)
                children.push_back(h);
    }
    for (HWND child : children)
        DestroyWindow(child);
    // The window is still in the table here, so its procedure can read its user data one last time
    // and free what hangs on it.
    SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
    // The caller is the owner thread, as checked above, so its current queue is the one that may
    // still refer to this window.
    std::shared_ptr<ThreadQueue> q = Current();
    std::function<void(HWND)> changed;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.windows.erase(hwnd);
        ForgetWindowLocked(*q, hwnd);
        ForgetPlacementLocked(*q, hwnd);
        changed = s.changeHandler;
    }
    // Called from a copy, outside the lock, so the handler may query windows. The handle is
    // already out of the table by then.
    if (changed)
        changed(hwnd);
    return TRUE;
}

// Returns a copy made under the lock, so callers can use it unlocked. A window that is gone gives
// an empty string and sets found to false, which tells it from a window with no text; found must
// not be null.
std::wstring TextOf(HWND hwnd, bool* found)
{
    State& s = Get();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::shared_ptr<Window> w = FindLocked(hwnd);
    *found = w != nullptr;
    return w ? w->text : std::wstring();
}

// An owner of 0 means the window is gone, so a stale handle belongs to nobody.
bool OwnedByCaller(HWND hwnd)
{
    DWORD owner = GetWindowThreadProcessId(hwnd, nullptr);
    return owner != 0 && owner == GetCurrentThreadId();
}
} // namespace

ATOM RegisterClassW(const WNDCLASSW* wc)
{
    if (!wc || !wc->lpszClassName || !*wc->lpszClassName)
        return 0;
    State& s = Get();
    std::lock_guard<std::mutex> lock(s.mutex);
    // try_emplace leaves an existing class untouched, so registering a name twice returns 0 and
    // keeps the first procedure. The atom counter advances only after a successful insert.
    auto [it, added] =
        s.classes.try_emplace(wc->lpszClassName, WindowClass{s.nextAtom, wc->lpfnWndProc, wc->style});
    if (!added)
        return 0;
    return s.nextAtom++;
}

BOOL UnregisterClassW(const wchar_t* className, HINSTANCE)
{
    if (!className)
        return FALSE;
    State& s = Get();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.classes.find(className);
    if (it == s.classes.end())
        return FALSE;
    for (auto& [h, w] : s.windows)
        if (w->className == className)
            return FALSE; // still in use, as on Windows
    s.classes.erase(it);
    return TRUE;
}

HWND CreateWindowExW(DWORD exStyle, const wchar_t* className, const wchar_t* windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param)
{
    if (!className)
        return nullptr;
    const DWORD self = GetCurrentThreadId();
    // HWND_MESSAGE is a marker, not a table entry; left in place it would fail the parent lookup
    // below.
    if (parent == HWND_MESSAGE)
        parent = nullptr;
    HWND hwnd = nullptr;
    {
        State& s = Get();
        std::lock_guard<std::mutex> lock(s.mutex);
        auto cls = s.classes.find(className);
        if (cls == s.classes.end())
            return nullptr;
        if (parent && !FindLocked(parent))
            return nullptr;
        hwnd = reinterpret_cast<HWND>(s.nextHandle);
        s.nextHandle += 0x10; // handles are never handed out twice
        auto w = std::make_shared<Window>();
        w->handle = hwnd;
        w->threadId = self;
        w->className = className;
        // The procedure is copied per window, so replacing it later through GWLP_WNDPROC affects
        // this window alone.
        w->proc = cls->second.proc;
        w->parent = parent;
        // The menu argument doubles as the control id: a child created with menu value 100 reads
        // back 100 from GWLP_ID.
        w->id = reinterpret_cast<LONG_PTR>(menu);
        // Visible, disabled, minimised and maximised live in fields of their own and
        // GetWindowLongPtrW merges them back. A style of 0x10C00000 (WS_VISIBLE with WS_CAPTION)
        // is stored as 0x00C00000.
        w->style = static_cast<LONG>(style) & ~(WS_VISIBLE | WS_DISABLED | WS_MINIMIZE | WS_MAXIMIZE);
        w->exStyle = exStyle;
        w->enabled = (static_cast<LONG>(style) & WS_DISABLED) == 0;
        // CW_USEDEFAULT places a window at the origin with no size; the kit sizes its hosts itself.
        const int left = x == CW_USEDEFAULT ? 0 : x;
        const int top = x == CW_USEDEFAULT ? 0 : y;
        // Negative sizes become 0: x 10, y 20, width 300 and height -5 give the rectangle 10, 20,
        // 310, 20.
        const int cx = width == CW_USEDEFAULT ? 0 : std::max(width, 0);
        const int cy = width == CW_USEDEFAULT ? 0 : std::max(height, 0);
        w->rect = RECT{left, top, left + cx, top + cy};
        w->restore = w->rect;
        // Child windows stay out of the top-level Z order. This must come before the next
        // statement, which moves w away.
        if (!w->Child())
            InsertZOrderLocked(w);
        s.windows[hwnd] = std::move(w);
    }
    // The initialisers follow the field order, which has cy before cx and y before x. The
    // procedure sees the caller's raw numbers and full style, CW_USEDEFAULT included. The record
    // lives on this stack frame, so it is valid only during the two sends.
    CREATESTRUCTW cs{param,      instance,  menu,   parent, height, width, y, x, static_cast<LONG>(style),
                     windowName, className, exStyle};
    // A refusal here skips WM_DESTROY, since WM_CREATE never ran, but the procedure still gets
    // WM_NCDESTROY.
    if (!SendMessageW(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)))
    {
        Destroy(hwnd, false);
        return nullptr;
    }
    if (SendMessageW(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1)
    {
        Destroy(hwnd, true);
        return nullptr;
    }
    // The procedure may have destroyed the window while handling WM_CREATE, and showing it runs
    // the procedure again, so the handle is tested before and after.
    if (IsWindow(hwnd) && (static_cast<LONG>(style) & WS_VISIBLE))
        ShowWindow(hwnd, (static_cast<LONG>(style) & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : SW_SHOW);
    return IsWindow(hwnd) ? hwnd : nullptr;
}

BOOL DestroyWindow(HWND hwnd)
{
    return Destroy(hwnd, true);
}

BOOL IsWindow(HWND hwnd)
{
    if (!hwnd)
        return FALSE;
    if (hwnd == GetDesktopWindow())
        return TRUE;
    State& s = Get();
    std::lock_guard<std::mutex> lock(s.mutex);
    return FindLocked(hwnd) ? TRUE : FALSE;
}

// Gives the owner of a top-level window as well as the parent of a child, since both are kept in
// one field.
HWND GetParent(HWND hwnd)
{
    State& s = Get();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::shared_ptr<Window> w = FindLocked(hwnd);
    return w ? w->parent : nullptr;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId)
{
    State& s = Get();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::shared_ptr<Window> w = FindLocked(hwnd);
    // For a window that is gone, processId is left unwritten.
    if (!w)
        return 0;
    if (processId)
        *processId = static_cast<DWORD>(getpid());
    return w->threadId;
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index)
{
    State& s = Get();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::shared_ptr<Window> w = FindLocked(hwnd);
    if (!w)
        return 0;
    switch (index)
    {
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_USERDATA:
        return w->userData;
    case GWLP_ID:
        return w->id;
    case GWL_STYLE:
        // The cast through DWORD stops sign extension: WS_POPUP comes back as 0x80000000, not
        // 0xFFFFFFFF80000000.
        return static_cast<LONG_PTR>(static_cast<DWORD>(w->style | (w->visible ? WS_VISIBLE : 0) |
                                                        (w->enabled ? 0 : WS_DISABLED) |
                                                        (w->iconic ? WS_MINIMIZE : 0) | (w->zoomed ? WS_MAXIMIZE : 0)));
    case GWL_EXSTYLE:
        return static_cast<LONG_PTR>(w->exStyle);
    default:
        return 0;
    }
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value)
{
    State& s = Get();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::shared_ptr<Window> w = FindLocked(hwnd);
    // 0 can mean a missing window or a previous value of 0; the result alone does not tell them
    // apart.
    if (!w)
        return 0;
    LONG_PTR old = 0;
    switch (index)
    {
    case GWLP_WNDPROC:
        // A subclassing procedure keeps this old value and forwards to it through CallWindowProcW.
        old = reinterpret_cast<LONG_PTR>(w->proc);
        w->proc = reinterpret_cast<WNDPROC>(value);
        break;
    case GWLP_USERDATA:
        old = std::exchange(w->userData, value);
        break;
    case GWLP_ID:
        old = std::exchange(w->id, value);
        break;
    case GWL_STYLE:
        // The state bits stay with ShowWindow and EnableWindow, as their own calls change them.
        old = static_cast<LONG_PTR>(static_cast<DWORD>(w->style));
        // GetWindowLongPtrW reports the state bits too, so a caller that reads, alters and writes
        // back passes them in; the mask keeps them out of the stored style.
        w->style = static_cast<LONG>(value) & ~(WS_VISIBLE | WS_DISABLED | WS_MINIMIZE | WS_MAXIMIZE);
        break;
    case GWL_EXSTYLE:
        old = static_cast<LONG_PTR>(w->exStyle);
        w->exStyle = static_cast<DWORD>(value);
        break;
    default:
        break;
    }
    return old;
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    State& s = Get();
    switch (msg)
    {
    case WM_NCCREATE:
    {
        // The title is stored here, so a procedure that does not forward WM_NCCREATE starts with
        // empty text.
        const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        if (cs && cs->lpszName)
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (std::shared_ptr<Window> w = FindLocked(hwnd))
                w->text = cs->lpszName;
        }
        return TRUE;
    }
    case WM_CLOSE:
        // A window that wants to stay open must handle WM_CLOSE without forwarding it.
        DestroyWindow(hwnd);
        return 0;
    case WM_SETTEXT:
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        std::shared_ptr<Window> w = FindLocked(hwnd);
        if (!w)
            return FALSE;
        const auto* text = reinterpret_cast<const wchar_t*>(lParam);
        w->text = text ? text : L"";
        return TRUE;
    }
    case WM_GETTEXT:
    {
        auto* buffer = reinterpret_cast<wchar_t*>(lParam);
        if (!buffer || wParam == 0)
            return 0;
        bool found = false;
        const std::wstring text = TextOf(hwnd, &found);
        // wParam is the buffer size with the terminator, and 0 was refused above because wParam -
        // 1 would wrap. Five characters into a buffer of 4 copy 3, add the null and return 3.
        const size_t n = std::min<size_t>(text.size(), wParam - 1);
        std::wmemcpy(buffer, text.data(), n);
        buffer[n] = L'\0';
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
    {
        // The length leaves out the terminator, so a buffer for the whole text needs one more.
        bool found = false;
        return static_cast<LRESULT>(TextOf(hwnd, &found).size());
    }
    default:
    {
        LRESULT result = 0;
        DefPlacementProc(hwnd, msg, wParam, lParam, &result);
        return result;
    }
    }
}

BOOL SetWindowTextW(HWND hwnd, const wchar_t* text)
{
    // Unlike reading, setting goes through the window procedure even for another thread's window,
    // so it can wait on that thread.
    return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

// Windows of the calling thread answer WM_GETTEXT themselves; for other threads' windows the stored
// text is read directly, so asking never blocks on a busy thread.
int GetWindowTextW(HWND hwnd, wchar_t* buffer, int maxCount)
{
    if (!buffer || maxCount <= 0)
        return 0;
    // Emptied first, so the caller has a terminated string even if the procedure writes nothing.
    buffer[0] = L'\0';
    if (OwnedByCaller(hwnd))
        return static_cast<int>(
            SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(buffer)));
    bool found = false;
    const std::wstring text = TextOf(hwnd, &found);
    const size_t n = std::min<size_t>(text.size(), static_cast<size_t>(maxCount - 1));
    std::wmemcpy(buffer, text.data(), n);
    buffer[n] = L'\0';
    return static_cast<int>(n);
}

int GetWindowTextLengthW(HWND hwnd)
{
    if (OwnedByCaller(hwnd))
        return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
    bool found = false;
    return static_cast<int>(TextOf(hwnd, &found).size());
}

namespace MessageCore
{
HWND FindWindowInProcess(const wchar_t* className, const wchar_t* title)
{
    State& s = Get();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Handles rise by 0x10 per window, so the lowest matching handle is the oldest window,
    // whatever order the table is walked in.
    HWND found = nullptr;
    for (auto& [h, w] : s.windows)
    {
        // Windows already being destroyed are passed over, though they stay in the table until
        // WM_NCDESTROY returns.
        if (w->destroying || (className && w->className != className) || (title && w->text != title))
            continue;
        // Several may match: take the oldest, as a search in creation order would.
        if (!found || reinterpret_cast<std::uintptr_t>(h) < reinterpret_cast<std::uintptr_t>(found))
            found = h;
    }
    return found;
}
} // namespace MessageCore
