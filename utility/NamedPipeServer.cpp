/*
 * Creates a pipe instance in the constructor and remembers separately whether a client has
 * connected. Both handles start as INVALID_HANDLE_VALUE, which stands for not created and not
 * connected.
 */
#include "utility/NamedPipeServer.h"

CNamedPipeServer::CNamedPipeServer(const std::wstring& name, DWORD openMode, DWORD pipeMode,
                                   DWORD maxInstances, DWORD outBufferSize, DWORD inBufferSize,
                                   DWORD defaultTimeOut, LPSECURITY_ATTRIBUTES attributes)
{
    m_pipe = CreateNamedPipeW(name.c_str(), openMode, pipeMode, maxInstances, outBufferSize, inBufferSize,
                              defaultTimeOut, attributes);
}

void CNamedPipeServer::Close()
{
    if (m_pipe != INVALID_HANDLE_VALUE)
        CloseHandle(m_pipe);
}

HANDLE CNamedPipeServer::WaitConnect(DWORD milliseconds)
{
    // Covers both early ends: a pipe that failed gives INVALID_HANDLE_VALUE, a connected one its
    // handle.
    if (m_pipe == INVALID_HANDLE_VALUE || m_connected != INVALID_HANDLE_VALUE)
        return m_connected;
    if (WinHandle::NamedPipeWaitClient(m_pipe, milliseconds))
        m_connected = m_pipe;
    return m_connected;
}
