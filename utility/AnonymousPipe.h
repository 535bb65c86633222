#pragma once
// An anonymous pipe, typically handed to a child as its standard output. Both ends are
// close-on-exec: a child gets an end only as a standard handle. The destructor closes nothing.
#include "platform/win/Pipe.h"

class CAnonymousPipe
{
public:
    CAnonymousPipe();
    explicit CAnonymousPipe(LPSECURITY_ATTRIBUTES attributes);

    HANDLE GetReadHandle() const { return m_read; }
    HANDLE GetWriteHandle() const { return m_write; }
    // Closes both ends, unless creation failed. The values stay in the object.
    void Close();

private:
    HANDLE m_read = INVALID_HANDLE_VALUE;
    HANDLE m_write = INVALID_HANDLE_VALUE;
};
