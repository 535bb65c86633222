/*
 * Carries bytes between handles over plain pipe descriptors. CreatePipe opens a pipe and registers
 * each end as its own FdStream, which closes its descriptor when destroyed. Reads repeat after an
 * interrupting signal, writes go through WriteNoSigpipe until the whole block is out, and peeks
 * duplicate the waiting bytes into a temporary pipe.
 */
#include "platform/win/Pipe.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace WinHandle
{
FdStream::~FdStream()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool FdStream::Read(void* buffer, DWORD size, DWORD* done)
{
    if (done)
        *done = 0;
    ssize_t n;
    do
        n = ::read(m_fd, buffer, size);
    while (n < 0 && errno == EINTR);
    // A request for zero bytes also gets 0 back without meaning the end, so only one with size > 0
    // fails here.
    if (n < 0 || (n == 0 && size > 0)) // end of the pipe: the writer is gone
        return false;
    if (done)
        *done = static_cast<DWORD>(n);
    return true;
}

bool FdStream::Write(const void* data, DWORD size, DWORD* done)
{
    if (done)
        *done = 0;
    DWORD total = 0;
    const char* p = static_cast<const char*>(data);
    while (total < size)
    {
        // write() may take only part of the block, so the next round starts at p + total; on
        // failure done tells how much went out before it.
        long n = WriteNoSigpipe(m_fd, p + total, size - total);
        if (n < 0)
        {
            if (done)
                *done = total;
            return false;
        }
        total += static_cast<DWORD>(n);
    }
    if (done)
        *done = total;
    return true;
}

bool FdStream::Peek(void* buffer, DWORD size, DWORD* done, DWORD* available)
{
    if (done)
        *done = 0;
    int waiting = 0;
    if (::ioctl(m_fd, FIONREAD, &waiting) != 0)
        return false;
    if (available)
        *available = static_cast<DWORD>(waiting);
    if (!buffer || size == 0 || waiting == 0)
        return true;
    // tee() copies pipe contents into a scratch pipe without consuming them.
    int scratch[2];
    if (::pipe2(scratch, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    // With SPLICE_F_NONBLOCK an emptied pipe makes tee() fail instead of wait; that counts as zero
    // bytes peeked, not as an error.
    ssize_t copied = ::tee(m_fd, scratch[1], size, SPLICE_F_NONBLOCK);
    ssize_t got = copied > 0 ? ::read(scratch[0], buffer, static_cast<size_t>(copied)) : 0;
    ::close(scratch[0]);
    ::close(scratch[1]);
    if (got < 0)
        return false;
    if (done)
        *done = static_cast<DWORD>(got);
    return true;
}

long WriteNoSigpipe(int fd, const void* data, unsigned long size)
{
    sigset_t pipeOnly, old;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &old);
    sigset_t pendingBefore;
    sigpending(&pendingBefore);
    // A SIGPIPE that was already pending is not ours. Standard signals do not queue, so taking one
    // below would swallow it; it is left pending instead.
    const bool wasPending = sigismember(&pendingBefore, SIGPIPE) == 1;

    ssize_t n;
    do
        n = ::write(fd, data, size);
    while (n < 0 && errno == EINTR);
    // Kept because sigtimedwait() below can overwrite the errno that write() left for the caller.
    const int err = errno;
    if (n < 0 && err == EPIPE && !wasPending)
    {
        // Take the signal this write raised before unblocking, so it is never delivered.
        const timespec none{0, 0};
        while (sigtimedwait(&pipeOnly, nullptr, &none) < 0 && errno == EINTR)
        {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = err;
    return n;
}
} // namespace WinHandle

BOOL CreatePipe(HANDLE* readPipe, HANDLE* writePipe, LPSECURITY_ATTRIBUTES, DWORD size)
{
    int fds[2];
    if (!readPipe || !writePipe || ::pipe2(fds, O_CLOEXEC) != 0)
        return FALSE;
    // The size is only a wish: if F_SETPIPE_SZ is refused, the pipe keeps its capacity and the
    // call still succeeds.
    if (size > 0)
        ::fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(size));
    *readPipe = WinHandle::Register(std::make_shared<WinHandle::FdStream>(fds[0]));
    *writePipe = WinHandle::Register(std::make_shared<WinHandle::FdStream>(fds[1]));
    return TRUE;
}
