#pragma once
// Anonymous pipes. Both ends are opened close-on-exec: a child process receives an end only
// when it is passed as one of its standard handles, never by inheritance.
#include "platform/win/Handle.h"

BOOL CreatePipe(HANDLE* readPipe, HANDLE* writePipe, LPSECURITY_ATTRIBUTES attributes, DWORD size);

namespace WinHandle
{
// A byte-stream descriptor (pipe end) owned by a handle; the descriptor closes with the object.
class FdStream : public Object
{
public:
    explicit FdStream(int fd) : m_fd(fd) {}
    ~FdStream() override;
    FdStream(const FdStream&) = delete;
    FdStream& operator=(const FdStream&) = delete;

    int StdFd() override { return m_fd; }
    bool Read(void* buffer, DWORD size, DWORD* done) override;
    // A write to a pipe without reader fails; it never raises SIGPIPE.
    bool Write(const void* data, DWORD size, DWORD* done) override;
    bool Peek(void* buffer, DWORD size, DWORD* done, DWORD* available) override;

private:
    int m_fd;
};

// Writes to a descriptor with SIGPIPE held back for this thread, so a vanished reader gives an
// error (EPIPE) instead of ending the process. Returns write()'s result.
long WriteNoSigpipe(int fd, const void* data, unsigned long size);
} // namespace WinHandle
