#include "platform/win/WinError.h"

namespace
{
thread_local DWORD t_lastError = 0;
}

DWORD GetLastError()
{
    return t_lastError;
}

void SetLastError(DWORD err)
{
    t_lastError = err;
}
