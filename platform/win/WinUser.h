#pragma once
// Windows, window classes, per-thread message queues, timers and thread hooks under their Windows
// names. There is no drawing here: a window is a handle with an owner thread, a procedure, a text
// and user data. Handles are never reused within a run, so a stale handle is simply "not a window".
#include "platform/win/WinTypes.h"

#include <functional>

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
void SetWakeHandler(std::function<void()> wake);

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
} // namespace MessageCore
