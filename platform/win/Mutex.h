#pragma once
// Named mutexes as single-instance guards. A name is an abstract Unix socket per user
// ("vnsm-mutex-<uid>-<name>"; VNSM_MUTEX_NAMESPACE replaces the head so tests keep apart):
// the first creator binds it and holds it until its handle is closed or the process ends,
// however it ends, since the kernel frees the name with the socket.
#include "platform/win/Handle.h"

constexpr DWORD ERROR_ALREADY_EXISTS = 183;

// A handle, with GetLastError ERROR_ALREADY_EXISTS when another holder has the name (the
// handle then holds nothing) or 0 when this call took it; null on failure. Ownership and
// waiting are not offered: nothing here locks with these mutexes. An unnamed mutex is a
// handle that names nothing.
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, const wchar_t* name);

namespace WinHandle
{
// The abstract socket name (without its leading NUL) that stands for the mutex `name`.
std::string MutexSocketName(const std::wstring& name);
} // namespace WinHandle
