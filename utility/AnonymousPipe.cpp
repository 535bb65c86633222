/*
 * Creates a pipe and closes both its ends; an invalid write handle marks a failed creation.
 */
#include "utility/AnonymousPipe.h"

CAnonymousPipe::CAnonymousPipe()
{
    SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(&m_read, &m_write, &sa, 0))
        m_write = INVALID_HANDLE_VALUE;
}

CAnonymousPipe::CAnonymousPipe(LPSECURITY_ATTRIBUTES attributes)
{
    if (!CreatePipe(&m_read, &m_write, attributes, 0))
        m_write = INVALID_HANDLE_VALUE;
}

void CAnonymousPipe::Close()
{
    // Testing one end is enough, as CreatePipe yields both or neither.
    if (m_write == INVALID_HANDLE_VALUE)
        return;
    CloseHandle(m_write);
    CloseHandle(m_read);
}
