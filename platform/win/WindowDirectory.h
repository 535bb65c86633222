#pragma once
// Window look-up across processes. A process that serves its windows listens on the abstract
// socket "vnsm-windows-<uid>-<pid>" (VNSM_WINDOWS_NAMESPACE replaces the head, so tests keep
// apart); FindWindowW asks its own windows first, then every serving process. A window found
// elsewhere comes back as a stand-in handle that only the raise below understands: the raise is
// carried out by the owning process, whose window calls run on the window's own (UI) thread.
#include "platform/win/WinUser.h"

#include <string>

int GetClassNameW(HWND hwnd, wchar_t* buffer, int maxCount);
// Top-level windows only; a null class or title matches any.
HWND FindWindowW(const wchar_t* className, const wchar_t* title);

// The tick count and sleep the window waits use: the steady clock, or a virtual one that a
// sleep only moves on (ServiceClock's virtual mode), so waits of seconds run at once in tests.
DWORD GetTickCount();
void Sleep(DWORD ms);

namespace WindowDirectory
{
// Starts answering other processes' look-ups and raises (idempotent). false when the socket
// cannot be made.
bool Serve();
// Stops answering; the name is free again.
void StopServing();

// Whether the handle stands for a window of another process.
bool IsRemote(HWND hwnd);
// Shows the window, restores it when minimised and makes it the foreground window; then, when
// `zOrder` is set, puts it after `insertAfter` without moving or sizing it. Works for local
// and remote windows; false when the window is gone or its process does not answer.
bool Raise(HWND hwnd, bool zOrder, HWND insertAfter);
} // namespace WindowDirectory
