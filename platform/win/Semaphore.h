#pragma once
// Counting semaphores of one process, with a maximum count as Windows keeps it. Names are not
// supported: a named semaphore would be shared between processes, which nothing here needs.
#include "platform/win/WaitObject.h"

// Null (ERROR_INVALID_PARAMETER) for a negative initial count, a maximum below 1, an initial
// count above the maximum, or a name.
HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount,
                        const wchar_t* name);
// FALSE with ERROR_TOO_MANY_POSTS when the count would pass the maximum (nothing changes then),
// ERROR_INVALID_PARAMETER for a count below 1, ERROR_INVALID_HANDLE for anything but a semaphore.
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount);
