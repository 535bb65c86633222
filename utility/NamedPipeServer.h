#pragma once
// The server end of a named pipe. The destructor closes nothing.
#include "platform/win/NamedPipe.h"

#include <string>

class CNamedPipeServer
{
public:
    CNamedPipeServer(const std::wstring& name, DWORD openMode, DWORD pipeMode, DWORD maxInstances,
                     DWORD outBufferSize, DWORD inBufferSize, DWORD defaultTimeOut,
                     LPSECURITY_ATTRIBUTES attributes);

    HANDLE GetHandle() const { return m_pipe; }
    // Closes the pipe unless creation failed; the value stays in the object.
    void Close();
    // The pipe handle once a client is connected (waiting up to `milliseconds` for one),
    // else INVALID_HANDLE_VALUE. After success it answers at once.
    HANDLE WaitConnect(DWORD milliseconds);

private:
    HANDLE m_pipe = INVALID_HANDLE_VALUE;
    HANDLE m_connected = INVALID_HANDLE_VALUE;
};
