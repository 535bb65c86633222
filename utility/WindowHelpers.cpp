/*
 * Wraps window calls for raising, finding, centring and reading windows. Raising first asks
 * WindowDirectory whether the window is remote and hands it over if so; a local window goes
 * through ShowWindow and SetForegroundWindow. The centring functions each work out a target
 * rectangle and leave the move to CenterWindowInRect. Waiting is done by polling with Sleep, which
 * blocks the calling thread. The last functions do plain arithmetic or work through small list
 * interfaces, without a window handle.
 */
#include "utility/WindowHelpers.h"

#include "platform/win/WindowDirectory.h"
#include "utility/TextConv.h"

#include <cmath>

int ForceForegroundWindow(HWND window)
{
    // A window of another process is raised by its own process.
    if (WindowDirectory::IsRemote(window))
        return WindowDirectory::Raise(window, false, nullptr) ? TRUE : FALSE;
    ShowWindow(window, SW_SHOW);
    // SW_SHOW leaves a minimized window minimized, so it is restored first and then shown again.
    if (IsIconic(window) == TRUE)
    {
        SendMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
        ShowWindow(window, SW_SHOW);
    }
    // Windows restricts which threads may change the foreground window. Joining the input queue of
    // the thread that owns the current foreground window lets the request through.
    const DWORD foregroundThread = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
    const DWORD thisThread = GetCurrentThreadId();
    // A thread cannot be attached to itself, and it needs no attaching here.
    if (foregroundThread == thisThread)
        return SetForegroundWindow(window);
    const BOOL attached = AttachThreadInput(foregroundThread, thisThread, TRUE);
    const BOOL result = SetForegroundWindow(window);
    // Undone only when the attach worked; threads left joined would go on sharing focus and
    // keyboard state.
    if (attached == TRUE)
        return AttachThreadInput(foregroundThread, thisThread, FALSE);
    return result;
}

BOOL RaiseWindow(HWND window, HWND insertAfter)
{
    if (WindowDirectory::IsRemote(window))
        return WindowDirectory::Raise(window, true, insertAfter) ? TRUE : FALSE;
    ForceForegroundWindow(window);
    // The flags make the zero position and size ignored, so only the Z-order changes. A null
    // `insertAfter` is HWND_TOP.
    return SetWindowPos(window, insertAfter, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

int ActivateWindow(HWND window)
{
    if (IsWindow(window) || WindowDirectory::IsRemote(window))
        RaiseWindow(window, nullptr);
    // The answer is 1 even when the handle was no window and nothing was raised.
    return 1;
}

HWND FindWindowByClassTitle(const std::wstring& className, const std::wstring& title)
{
    // FindWindowW takes null as "any", so an empty text drops that criterion; an empty string
    // passed on would be compared literally.
    return FindWindowW(className.empty() ? nullptr : className.c_str(),
                       title.empty() ? nullptr : title.c_str());
}

HWND WaitForWindow(const std::wstring& className, const std::wstring& title, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;)
    {
        if (HWND found = FindWindowByClassTitle(className, title))
            return found;
        // The search comes before this test, so a time-out of 0 still looks once. The unsigned
        // difference survives the wrap of the tick count: from 0xFFFFFFF0 to 0x10 is 32 ms.
        if (GetTickCount() - start >= timeoutMs)
            return nullptr;
        Sleep(100);
    }
}

bool FindAndActivateWindow(const std::wstring& className, const std::wstring& title, DWORD timeoutMs)
{
    HWND found = WaitForWindow(className, title, timeoutMs);
    if (!found)
        return false;
    ForceForegroundWindow(found);
    return true;
}

bool BringToFrontAndWait(HWND window, HWND insertAfter, DWORD timeoutMs, const volatile char* stop)
{
    ShowWindow(window, SW_RESTORE);
    ShowWindow(window, SW_SHOW);
    ForceForegroundWindow(window);
    SetWindowPos(window, insertAfter, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // With no time to wait the foreground is checked just once, and `stop` is not read.
    if (timeoutMs == 0)
        return GetForegroundWindow() == window;
    const DWORD start = GetTickCount();
    for (;;)
    {
        // Tested before the time-out and the foreground window, so a set flag gives false even
        // when the window is already in front.
        if (stop && *stop == 1)
            return false;
        if (GetTickCount() - start >= timeoutMs)
            return false;
        if (GetForegroundWindow() == window)
            return true;
        Sleep(10);
    }
}

BOOL MinimizeAndHide(HWND window)
{
    ShowWindow(window, SW_MINIMIZE);
    // ShowWindow reports whether the window was visible before the call, not whether hiding
    // succeeded.
    return ShowWindow(window, SW_HIDE);
}

bool CenterWindowInRect(HWND window, const RECT& rect, bool async, bool force)
{
    RECT current{};
    if (!GetWindowRect(window, &current))
        return false;
    const int w = current.right - current.left;
    const int h = current.bottom - current.top;
    // Half the window's width is taken from the middle of the rectangle: left 100, right 900 and
    // width 300 give 100 - 150 + 400 = 350.
    const int x = rect.left - w / 2 + (rect.right - rect.left) / 2;
    const int y = rect.top - h / 2 + (rect.bottom - rect.top) / 2;
    // False also means that the window was already centred; `force` moves it regardless.
    if (!force && x == current.left && y == current.top)
        return false;
    // The asynchronous form posts the request to the thread that owns the window, so a busy owner
    // does not hold up the caller.
    if (async)
        SetWindowPos(window, nullptr, x, y, 0, 0, SWP_ASYNCWINDOWPOS | SWP_NOSIZE);
    else
        MoveWindow(window, x, y, w, h, TRUE);
    return true;
}

bool CenterWindowOnMonitor(HWND window, bool async, bool force)
{
    // A window that lies on no monitor yields null here and stays where it is.
    HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONULL);
    if (!monitor)
        return false;
    MONITORINFO info{};
    // GetMonitorInfoW fails unless the size is set beforehand.
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(monitor, &info))
        return false;
    // The work area leaves out the taskbar.
    return CenterWindowInRect(window, info.rcWork, async, force);
}

bool CenterWindowOnWindow(HWND window, HWND other, bool async, bool force)
{
    RECT rect{};
    if (!GetWindowRect(other, &rect))
        return false;
    return CenterWindowInRect(window, rect, async, force);
}

HWND SetParentWnd(HWND child, HWND parent)
{
    return SetParent(child, parent);
}

HWND SetParentIfChanged(HWND child, HWND parent)
{
    // The result has two meanings: `parent` itself when nothing had to change, otherwise what
    // SetParent returns, which is the previous parent or null on failure.
    if (GetParent(child) == parent)
        return parent;
    return SetParent(child, parent);
}

std::wstring GetWindowClassName(HWND window)
{
    if (!window)
        return {};
    // Zeroed, so a failed call yields an empty text. Window class names have at most 256
    // characters and fit.
    wchar_t buffer[260] = {};
    GetClassNameW(window, buffer, 260);
    return buffer;
}

std::string GetWindowClassNameAnsi(HWND window)
{
    return WideToAnsi(GetWindowClassName(window));
}

std::wstring GetWindowTitle(HWND window)
{
    if (!window)
        return {};
    wchar_t buffer[260] = {};
    // A title longer than 259 characters is cut to fit the buffer with its terminator.
    GetWindowTextW(window, buffer, 260);
    return buffer;
}

std::string GetWindowTitleAnsi(HWND window)
{
    return WideToAnsi(GetWindowTitle(window));
}

std::wstring GetWindowTextTimeout(HWND window, UINT timeoutMs)
{
    wchar_t buffer[260] = {};
    DWORD_PTR result = 0;
    // Sends WM_GETTEXT with a limit, so a window that does not respond cannot block the caller for
    // good. The call's outcome is not reported; a buffer left unfilled reads as an empty text.
    SendMessageTimeoutW(window, WM_GETTEXT, 260, reinterpret_cast<LPARAM>(buffer), SMTO_BLOCK, timeoutMs,
                        &result);
    // Guarantees a terminator even if the window's answer fills the whole buffer.
    buffer[259] = 0;
    return buffer;
}

int ScaleByPercent(int value, int percent)
{
    const float scaled = static_cast<float>(value) * static_cast<float>(percent) / 100.0f + 0.5f;
    // Floor keeps the rounding even below zero: -11 at 125 percent is -13.75, plus 0.5 is -13.25,
    // giving -14 where a plain cast would give -13.
    return static_cast<int>(std::floor(scaled));
}

bool ClampRectInto(RECT* rect, const RECT* bounds)
{
    if (!rect || !bounds)
        return false;
    const LONG w = rect->right - rect->left;
    const LONG h = rect->bottom - rect->top;
    // Once the size is known to fit, moving one edge inside cannot push the opposite edge out.
    // With bounds 0 to 100, a rectangle from 90 to 120 moves to 70 to 100.
    if (w > bounds->right - bounds->left || h > bounds->bottom - bounds->top)
        return false;
    LONG x = rect->left, y = rect->top;
    if (x < bounds->left)
        x = bounds->left;
    if (x + w > bounds->right)
        x = bounds->right - w;
    if (y < bounds->top)
        y = bounds->top;
    if (y + h > bounds->bottom)
        y = bounds->bottom - h;
    *rect = RECT{x, y, x + w, y + h};
    return true;
}

bool SelectComboItemByText(IComboItemList* list, const std::wstring& text)
{
    if (!list)
        return false;
    const int count = list->GetCount();
    // The comparison is exact, and the first of several equal texts is selected.
    for (int i = 0; i < count; ++i)
        if (list->GetItemText(i) == text)
        {
            list->SetCurSel(i);
            return true;
        }
    return false;
}

bool EnsureListItemVisible(IListItemScroll* list, int index, bool vertical, bool alignToTop)
{
    if (!list || index < 0)
        return false;
    const RECT area = list->GetListRect();
    const int pos = list->GetItemOffset(index, vertical);
    const int size = list->GetItemExtent(index, vertical);
    const int view = vertical ? area.bottom - area.top : area.right - area.left;
    const int cur = list->GetScrollPos(vertical);
    // An item that is already fully in view causes no scrolling, whatever the alignment.
    if (cur + view >= pos + size && pos >= cur)
        return true;
    // Without `alignToTop` the item and its divider end at the bottom edge of the view: offset
    // 500, extent 20, divider 1 and view 300 give 221.
    int next = alignToTop ? pos : pos + size + list->GetDividerSize() - view;
    // Bottom alignment goes negative for items near the start of the list.
    if (next < 0)
        next = 0;
    list->SetScrollPos(vertical, next, true);
    return true;
}
