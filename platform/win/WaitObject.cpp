/*
 * Finds the object behind a handle and lets it do the waiting; an unknown handle and an object
 * that cannot be waited on both end in ERROR_INVALID_HANDLE.
 */
#include "platform/win/WaitObject.h"

#include "platform/win/WinError.h"

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    auto object = WinHandle::Lookup(handle);
    auto* waitable = dynamic_cast<WinHandle::Waitable*>(object.get());
    if (!waitable)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return waitable->Wait(milliseconds);
}
