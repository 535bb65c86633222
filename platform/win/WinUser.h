#pragma once
// Windows, window classes, per-thread message queues, timers and thread hooks under their Windows
// names. There is no drawing here: a window is a handle with an owner thread, a procedure, a text
// and user data. Handles are never reused within a run, so a stale handle is simply "not a window".
#include "platform/win/WinGdi.h"
#include "platform/win/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct WNDCLASSW
{
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    void* hIcon;
    void* hCursor;
    void* hbrBackground;
    const wchar_t* lpszMenuName;
    const wchar_t* lpszClassName;
};

struct CREATESTRUCTW
{
    void* lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    const wchar_t* lpszName;
    const wchar_t* lpszClass;
    DWORD dwExStyle;
};

// The record a WH_CALLWNDPROC hook receives for a sent message.
struct CWPSTRUCT
{
    LPARAM lParam;
    WPARAM wParam;
    UINT message;
    HWND hwnd;
};

// The data block of WM_COPYDATA (lParam); valid only while the send lasts.
struct COPYDATASTRUCT
{
    ULONG_PTR dwData;
    DWORD cbData;
    void* lpData;
};

// The record a low-level keyboard hook receives.
struct KBDLLHOOKSTRUCT
{
    DWORD vkCode;
    DWORD scanCode;
    DWORD flags;
    DWORD time;
    ULONG_PTR dwExtraInfo;
};

inline HWND const HWND_MESSAGE = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-3));
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);

constexpr int GWLP_WNDPROC = -4;
constexpr int GWLP_ID = -12;
constexpr int GWLP_USERDATA = -21;

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
constexpr UINT PM_NOYIELD = 0x0002;

constexpr UINT SMTO_NORMAL = 0x0000;
constexpr UINT SMTO_BLOCK = 0x0001;
constexpr UINT SMTO_ABORTIFHUNG = 0x0002;
constexpr UINT SMTO_NOTIMEOUTIFNOTHUNG = 0x0008;
constexpr UINT SMTO_ERRORONEXIT = 0x0020;

constexpr int WH_CALLWNDPROC = 4;
constexpr int WH_KEYBOARD_LL = 13;
constexpr int HC_ACTION = 0;

constexpr UINT USER_TIMER_MINIMUM = 10;

DWORD GetCurrentThreadId();

ATOM RegisterClassW(const WNDCLASSW* wc);
BOOL UnregisterClassW(const wchar_t* className, HINSTANCE instance);

HWND CreateWindowExW(DWORD exStyle, const wchar_t* className, const wchar_t* windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
HWND GetParent(HWND hwnd);
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

BOOL SetWindowTextW(HWND hwnd, const wchar_t* text);
int GetWindowTextW(HWND hwnd, wchar_t* buffer, int maxCount);
int GetWindowTextLengthW(HWND hwnd);

// A null window posts to the calling thread's queue. Fails for a window that is gone.
BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);
// On the owner thread a direct call; from another thread it waits until the owner has handled it,
// serving messages sent to the caller's own windows meanwhile. A window that is gone, or an owner
// whose loop has ended, gives 0 at once.
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Returns non-zero when the message was handled within the time-out (real milliseconds). A send the
// owner has not yet taken when the time runs out is withdrawn and never delivered.
LRESULT SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                            DWORD_PTR* result);

BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
LRESULT DispatchMessageW(const MSG* msg);
BOOL TranslateMessage(const MSG* msg);
void PostQuitMessage(int exitCode);

// Timers run on the message clock (platform/win/MessageClock.h).
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// Only thread hooks of the kind WH_CALLWNDPROC exist here: they see every message sent to a window
// of their thread. Low-level keyboard hooks are refused (there is no system-wide input to watch).
HHOOK SetWindowsHookExW(int hookType, HOOKPROC proc, HINSTANCE module, DWORD threadId);
BOOL UnhookWindowsHookEx(HHOOK hook);
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);

inline ATOM RegisterClass(const WNDCLASSW* wc)
{
    return RegisterClassW(wc);
}
inline BOOL PostMessage(HWND h, UINT m, WPARAM w, LPARAM l)
{
    return PostMessageW(h, m, w, l);
}
inline BOOL PostThreadMessage(DWORD t, UINT m, WPARAM w, LPARAM l)
{
    return PostThreadMessageW(t, m, w, l);
}
inline LRESULT SendMessage(HWND h, UINT m, WPARAM w, LPARAM l)
{
    return SendMessageW(h, m, w, l);
}
inline LRESULT SendMessageTimeout(HWND h, UINT m, WPARAM w, LPARAM l, UINT f, UINT t, DWORD_PTR* r)
{
    return SendMessageTimeoutW(h, m, w, l, f, t, r);
}
inline BOOL GetMessage(MSG* m, HWND h, UINT a, UINT b)
{
    return GetMessageW(m, h, a, b);
}
inline BOOL PeekMessage(MSG* m, HWND h, UINT a, UINT b, UINT f)
{
    return PeekMessageW(m, h, a, b, f);
}
inline LRESULT DispatchMessage(const MSG* m)
{
    return DispatchMessageW(m);
}
inline LRESULT DefWindowProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    return DefWindowProcW(h, m, w, l);
}
inline LRESULT CallWindowProc(WNDPROC p, HWND h, UINT m, WPARAM w, LPARAM l)
{
    return CallWindowProcW(p, h, m, w, l);
}
inline LONG_PTR GetWindowLongPtr(HWND h, int i)
{
    return GetWindowLongPtrW(h, i);
}
inline LONG_PTR SetWindowLongPtr(HWND h, int i, LONG_PTR v)
{
    return SetWindowLongPtrW(h, i, v);
}
inline BOOL SetWindowText(HWND h, const wchar_t* t)
{
    return SetWindowTextW(h, t);
}
inline int GetWindowText(HWND h, wchar_t* b, int n)
{
    return GetWindowTextW(h, b, n);
}
inline HHOOK SetWindowsHookEx(int t, HOOKPROC p, HINSTANCE m, DWORD id)
{
    return SetWindowsHookExW(t, p, m, id);
}

// What the message core offers beyond the Windows calls, for the UI kit's loop and for tests.
namespace MessageCore
{
// Called, from whichever thread queues it, each time something is queued for the calling thread
// (a post, a send, a quit, a timer that may now be due). The UI kit wakes its event wait with it.
// Returns the handler it replaces, for a caller that waits in its own way for a while to chain to
// and put back.
std::function<void()> SetWakeHandler(std::function<void()> wake);

// GetMessage / TranslateMessage / DispatchMessage until WM_QUIT; returns the quit code. When the
// outermost loop of the thread returns, the thread's loop counts as ended (see SetLoopEnded).
int RunMessageLoop();

// While a thread's loop has ended, sends to its windows return 0 at once and sends already waiting
// are answered with 0: the thread no longer serves them and may be waiting for the senders.
// Entering RunMessageLoop again, or SetLoopEnded(false), reopens the thread.
void SetLoopEnded(bool ended);
// True for a thread whose loop has ended and for a thread that has exited or is unknown.
bool IsLoopEnded(DWORD threadId);

// The first live window of this process with that class and title (null matches any), or null.
// Looking across processes is the single-instance code's business.
HWND FindWindowInProcess(const wchar_t* className, const wchar_t* title);

// Real milliseconds until the calling thread's next timer is due: 0 when one is due now, -1 when
// none is set or the message clock is driven by hand.
long NextTimerDelayMs();

// How many posted messages (paints included) wait in the calling thread's queue now.
std::size_t PostedCount();
} // namespace MessageCore

// Window placement, state, activation, focus, keys and monitors. A window keeps its rectangle
// (screen coordinates for a top-level window, parent-client coordinates for a WS_CHILD window),
// its style bits and its state here; changes send the messages Windows sends, in its order. Windows
// have no frame, so the client area is the whole window. Top-level windows keep one Z order (the
// topmost band first; owned windows above their owner). A call made on another thread than the
// window's owner runs on the owner thread, as a sent message does.
using SHORT = std::int16_t;
struct HMONITOR__;
using HMONITOR = HMONITOR__*;

struct WINDOWPOS
{
    HWND hwnd;
    HWND hwndInsertAfter;
    int x;
    int y;
    int cx;
    int cy;
    UINT flags;
};

struct MINMAXINFO
{
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};

struct MONITORINFO
{
    DWORD cbSize;
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags;
};

constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_NCACTIVATE = 0x0086;
constexpr UINT WM_CANCELMODE = 0x001F;
constexpr UINT WM_CAPTURECHANGED = 0x0215;
constexpr UINT WM_ENTERSIZEMOVE = 0x0231;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;

constexpr LONG WS_OVERLAPPED = 0x00000000;
constexpr LONG WS_POPUP = static_cast<LONG>(0x80000000u);
constexpr LONG WS_CHILD = 0x40000000;
constexpr LONG WS_MINIMIZE = 0x20000000;
constexpr LONG WS_VISIBLE = 0x10000000;
constexpr LONG WS_DISABLED = 0x08000000;
constexpr LONG WS_CLIPSIBLINGS = 0x04000000;
constexpr LONG WS_CLIPCHILDREN = 0x02000000;
constexpr LONG WS_MAXIMIZE = 0x01000000;
constexpr LONG WS_CAPTION = 0x00C00000;
constexpr LONG WS_SYSMENU = 0x00080000;
constexpr LONG WS_THICKFRAME = 0x00040000;
constexpr LONG WS_MINIMIZEBOX = 0x00020000;
constexpr LONG WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_EX_TOPMOST = 0x00000008;
constexpr DWORD WS_EX_TRANSPARENT = 0x00000020;
constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000;
constexpr DWORD WS_EX_LAYERED = 0x00080000;
constexpr DWORD WS_EX_NOACTIVATE = 0x08000000;

constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_NORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;
// WM_SHOWWINDOW's lParam when a parent's show or hide reaches its children.
constexpr LPARAM SW_PARENTCLOSING = 1;
constexpr LPARAM SW_PARENTOPENING = 3;

constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOREDRAW = 0x0008;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_FRAMECHANGED = 0x0020;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;
constexpr UINT SWP_NOOWNERZORDER = 0x0200;
constexpr UINT SWP_NOSENDCHANGING = 0x0400;
constexpr UINT SWP_ASYNCWINDOWPOS = 0x4000;

inline HWND const HWND_TOP = nullptr;
inline HWND const HWND_BOTTOM = reinterpret_cast<HWND>(static_cast<LONG_PTR>(1));
inline HWND const HWND_TOPMOST = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));
inline HWND const HWND_NOTOPMOST = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-2));

constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;

constexpr WPARAM SC_SIZE = 0xF000;
constexpr WPARAM SC_MOVE = 0xF010;
constexpr WPARAM SC_MINIMIZE = 0xF020;
constexpr WPARAM SC_MAXIMIZE = 0xF030;
constexpr WPARAM SC_CLOSE = 0xF060;
constexpr WPARAM SC_RESTORE = 0xF120;

constexpr WPARAM WA_INACTIVE = 0;
constexpr WPARAM WA_ACTIVE = 1;
constexpr WPARAM WA_CLICKACTIVE = 2;

// WM_SIZING edges.
constexpr WPARAM WMSZ_LEFT = 1;
constexpr WPARAM WMSZ_RIGHT = 2;
constexpr WPARAM WMSZ_TOP = 3;
constexpr WPARAM WMSZ_TOPLEFT = 4;
constexpr WPARAM WMSZ_TOPRIGHT = 5;
constexpr WPARAM WMSZ_BOTTOM = 6;
constexpr WPARAM WMSZ_BOTTOMLEFT = 7;
constexpr WPARAM WMSZ_BOTTOMRIGHT = 8;

constexpr UINT GW_HWNDFIRST = 0;
constexpr UINT GW_HWNDLAST = 1;
constexpr UINT GW_HWNDNEXT = 2;
constexpr UINT GW_HWNDPREV = 3;
constexpr UINT GW_OWNER = 4;
constexpr UINT GW_CHILD = 5;

constexpr DWORD MONITOR_DEFAULTTONULL = 0;
constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;
constexpr DWORD MONITORINFOF_PRIMARY = 1;

// Mouse-message key flags (wParam of the mouse messages).
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;
constexpr WPARAM MK_XBUTTON1 = 0x0020;
constexpr WPARAM MK_XBUTTON2 = 0x0040;
constexpr int WHEEL_DELTA = 120;

// Returns whether the window was visible before.
BOOL ShowWindow(HWND hwnd, int cmdShow);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL BringWindowToTop(HWND hwnd);
BOOL GetWindowRect(HWND hwnd, RECT* rect);
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL ClientToScreen(HWND hwnd, POINT* point);
BOOL ScreenToClient(HWND hwnd, POINT* point);
// Visible means the window and all its WS_CHILD ancestors are shown.
BOOL IsWindowVisible(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
BOOL IsChild(HWND parent, HWND hwnd);
HWND GetWindow(HWND hwnd, UINT cmd);
HWND SetParent(HWND child, HWND newParent);
// The visible, not minimised top-level window highest in the Z order that contains the point.
HWND WindowFromPoint(POINT point);

// Returns non-zero when the window was disabled before. Disabling the focus window or the capture
// takes them away.
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);

// Focus, activation and capture belong to the calling thread, the foreground window to the process.
// A window of another thread, a disabled one or one that is gone is refused (null returned).
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();
BOOL SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();
// One input state for the whole process here, so attaching threads' input changes nothing.
BOOL AttachThreadInput(DWORD attach, DWORD attachTo, BOOL doAttach);

// Key states as the input path last set them: bit 15 down, bit 0 toggled (Caps Lock, Num Lock ...).
SHORT GetKeyState(int virtualKey);
SHORT GetAsyncKeyState(int virtualKey);

// The desktop is a fixed pseudo-window covering the primary monitor; it is visible and enabled.
HWND GetDesktopWindow();
HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags);
HMONITOR MonitorFromPoint(POINT point, DWORD flags);
HMONITOR MonitorFromRect(const RECT* rect, DWORD flags);
BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info);

inline BOOL GetMonitorInfo(HMONITOR m, MONITORINFO* i)
{
    return GetMonitorInfoW(m, i);
}

namespace MessageCore
{
// The screens, the first one primary. By default one 1920 x 1080 screen whose work area is the
// whole screen; the window system sets the real ones. An empty list is ignored.
struct Monitor
{
    RECT area;
    RECT work;
};
void SetMonitors(const std::vector<Monitor>& monitors);
std::vector<Monitor> GetMonitors();

// The input path records key transitions here (left and right keys also set the shared key).
void SetKeyDown(int virtualKey, bool down);
void ResetKeyStates();

// Top-level windows from the top of the Z order down, visible or not.
std::vector<HWND> TopLevelZOrder();

// Called on the owner thread after a window's placement, visibility, state, Z order, style or
// text changed, so a window system can mirror the window (null hwnd: the Z order as a whole).
void SetWindowChangeHandler(std::function<void(HWND hwnd)> handler);
// Called on the owner thread after a top-level window was brought to the top of its band
// (SetWindowPos to HWND_TOP, HWND_TOPMOST or HWND_NOTOPMOST, BringWindowToTop, activation,
// SetForegroundWindow), after the change handler, even when the Z order stayed the same: a window
// system raises it above other programs' windows too.
void SetWindowRaiseHandler(std::function<void(HWND hwnd)> handler);
} // namespace MessageCore
