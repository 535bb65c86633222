#pragma once
// One thread message hook with handler tables: handlers by message and by window see the messages
// sent to the windows of the hooked thread; keyboard handlers would see low-level keyboard records.
// Only the call-window-procedure kind can be installed here (a low-level keyboard hook needs
// system-wide input, which a thread hook does not get). Not thread-safe: use it on the thread
// that owns the windows.
#include "utility/jHookWndProc.h"

#include <climits>
#include <cstdint>

struct HookState
{
    HHOOK hook = nullptr;
    std::int32_t type = INT_MAX; // INT_MAX: none installed
};

using KeyHookHandler =
    std::function<void(DWORD vkCode, DWORD scanCode, DWORD flags, DWORD time, ULONG_PTR extra)>;

// Installs a hook of this type for the calling thread; the type already installed is kept, another
// one replaces it. Returns the hook handle (null when the type cannot be installed).
HHOOK SetThreadHook(int hookType);
void RemoveThreadHook();
void SetHookMsgHandler(UINT msg, WndMsgHandler handler);
void RemoveHookMsgHandler(UINT msg);
void SetHookWndHandler(HWND hwnd, WndMsgHandler handler);
void RemoveHookWndHandler(HWND hwnd);
void AddHookKeyHandler(KeyHookHandler handler);
// Removes the hook and empties the message and window tables (the keyboard handlers stay).
void ReleaseThreadHook();
HookState GetThreadHookState();

LRESULT ThreadHookProc(int code, WPARAM wParam, LPARAM lParam);
