#pragma once
// Waiting on kernel objects. An object behind a handle that can be waited on implements
// WinHandle::Waitable; WaitForSingleObject fails (WAIT_FAILED) for any other handle.
#include "platform/win/Handle.h"

constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

namespace WinHandle
{
class Waitable
{
public:
    virtual ~Waitable() = default;
    // Waits until the object is signalled (and takes it, for a semaphore) or the time runs out.
    virtual DWORD Wait(DWORD milliseconds) = 0;
};
} // namespace WinHandle

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
