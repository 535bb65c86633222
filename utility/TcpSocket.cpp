/*
 * Wraps blocking IPv4 stream sockets in a small value type, retrying calls that a signal
 * interrupts. Listen, Connect and Accept hand back an object around a new descriptor, or an
 * invalid one on failure. The reads differ in how they wait: Recv takes what comes, RecvWaitAll
 * leaves the waiting to the kernel and the socket's receive time-out, and RecvAll polls with its
 * own limit before each piece.
 */
#include "utility/TcpSocket.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace
{
// Waits until `fd` is readable. 1 readable (or hung up), 0 when the time ran out, -1 on failure.
int WaitReadable(int fd, int milliseconds)
{
    using Clock = std::chrono::steady_clock;
    // The end time is fixed once, so signals cannot stretch the wait: 100 ms interrupted after 30
    // ms goes on for about 70.
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;)
    {
        pollfd p{fd, POLLIN, 0};
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        // A negative time-out would make poll wait forever, so a deadline already past becomes a
        // single check.
        int r = ::poll(&p, 1, left < 0 ? 0 : left);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return r;
        if (p.revents & POLLNVAL)
            return -1;
        return 1;
    }
}

sockaddr_in MakeAddr(uint32_t address, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(address);
    return a;
}
} // namespace

// POSIX sockets need no process-wide set-up, so this and SocketCleanup just return 0.
int SocketStartup()
{
    return 0;
}
int SocketCleanup()
{
    return 0;
}

CTcpSocket CTcpSocket::Listen(uint32_t address, uint16_t port, int backlog)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    // Linux refuses a port that a listening socket holds even with this option; the option only
    // lets a restarted program take its port back from connections that are still winding down.
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in a = MakeAddr(address, port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(fd, backlog) != 0)
    {
        ::close(fd);
        return {};
    }
    return CTcpSocket(fd);
}

CTcpSocket CTcpSocket::Connect(uint32_t address, uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    sockaddr_in a = MakeAddr(address, port);
    int r = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    if (r != 0 && errno == EINTR)
    {
        // The connection goes on in the background; wait for its outcome.
        pollfd p{fd, POLLOUT, 0};
        while ((r = ::poll(&p, 1, -1)) < 0 && errno == EINTR)
        {
        }
        // The socket turns writable whether the connection succeeded or failed; SO_ERROR tells
        // which.
        int err = 0;
        socklen_t len = sizeof(err);
        r = (r == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) ? 0 : -1;
    }
    if (r != 0)
    {
        ::close(fd);
        return {};
    }
    return CTcpSocket(fd);
}

CTcpSocket CTcpSocket::Accept()
{
    int fd;
    do
        fd = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd < 0 ? CTcpSocket() : CTcpSocket(fd);
}

CTcpSocket CTcpSocket::AcceptTimeout(int milliseconds)
{
    const int ready = WaitReadable(m_socket, milliseconds);
    // poll does not set errno when its time runs out.
    if (ready == 0)
        errno = ETIMEDOUT;
    if (ready != 1)
        return {};
    return Accept();
}

int CTcpSocket::Recv(void* buffer, int size)
{
    ssize_t n;
    do
        n = ::recv(m_socket, buffer, static_cast<size_t>(size), 0);
    while (n < 0 && errno == EINTR);
    return static_cast<int>(n);
}

int CTcpSocket::RecvWaitAll(void* buffer, int size)
{
    // A signal may end MSG_WAITALL early with a part already read; go on for the rest. The
    // receive time-out ends it with a part too: then the part is the answer, with no second wait.
    timeval tv{};
    socklen_t len = sizeof(tv);
    const bool timed =
        ::getsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &tv, &len) == 0 && (tv.tv_sec > 0 || tv.tv_usec > 0);
    const auto limit = std::chrono::seconds(tv.tv_sec) + std::chrono::microseconds(tv.tv_usec);
    const auto start = std::chrono::steady_clock::now();
    char* p = static_cast<char*>(buffer);
    int total = 0;
    while (total < size)
    {
        ssize_t n = ::recv(m_socket, p + total, static_cast<size_t>(size - total), MSG_WAITALL);
        if (n < 0 && errno == EINTR)
            continue;
        // Bytes already read are returned ahead of an error or a close, which a later call then
        // reports.
        if (n <= 0)
            return total > 0 ? total : static_cast<int>(n);
        total += static_cast<int>(n);
        // A part that arrives after nine tenths of the time-out counts as timed out: with 1000 ms,
        // from 900 ms on. An earlier part is taken as cut short by a signal, and reading goes on.
        if (timed && total < size && std::chrono::steady_clock::now() - start >= limit - limit / 10)
            break;
    }
    return total;
}

int CTcpSocket::RecvAll(void* buffer, int length, int milliseconds)
{
    if (length <= 0)
        return 0;
    char* p = static_cast<char*>(buffer);
    int got = 0;
    while (got < length)
    {
        int r = WaitReadable(m_socket, milliseconds);
        if (r < 0)
            return -1;
        if (r == 0)
            return 0;
        int waiting = 0;
        if (::ioctl(m_socket, FIONREAD, &waiting) != 0 || waiting <= 0)
            return -1; // readable with nothing to read: the peer closed, or the socket failed
        // Asking for no more than has arrived keeps recv from blocking past the limit. With length
        // 10 and 4 bytes waiting it reads 4; if 9 are waiting next, it reads the remaining 6.
        int want = waiting < length - got ? waiting : length - got;
        ssize_t n;
        do
            n = ::recv(m_socket, p + got, static_cast<size_t>(want), 0);
        while (n < 0 && errno == EINTR);
        if (n <= 0)
            return -1;
        got += static_cast<int>(n);
    }
    return length;
}

int CTcpSocket::SetRecvTimeout(int milliseconds)
{
    // 1500 ms becomes 1 s and 500000 µs. Zero switches the time-out off, so Recv and RecvWaitAll
    // then wait without limit.
    timeval tv{milliseconds / 1000, (milliseconds % 1000) * 1000};
    return ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
}

int CTcpSocket::Send(const void* data, int length)
{
    ssize_t n;
    do
        n = ::send(m_socket, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return static_cast<int>(n);
}

// Send may accept just a part, so the rest is offered again. After a failure the caller does not
// learn how much went out.
int CTcpSocket::SendAll(const void* data, int length)
{
    const char* p = static_cast<const char*>(data);
    int sent = 0;
    while (sent < length)
    {
        int n = Send(p + sent, length - sent);
        if (n == SOCKET_ERROR)
            return -1;
        sent += n;
    }
    return sent;
}

bool CTcpSocket::Shutdown(int how)
{
    return ::shutdown(m_socket, how) == 0;
}

bool CTcpSocket::Close()
{
    if (m_socket == INVALID_SOCKET)
        return false;
    ::shutdown(m_socket, SHUT_RDWR);
    bool ok = ::close(m_socket) == 0;
    // Reset even if close failed, because Linux releases the descriptor anyway and a second close
    // could hit a reused number. Copies of this object keep the old number.
    m_socket = INVALID_SOCKET;
    return ok;
}

sockaddr_in CTcpSocket::GetPeerAddr() const
{
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    if (::getpeername(m_socket, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET)
        a = sockaddr_in{};
    return a;
}

// After Listen with port 0 this gives the port the system chose, in network byte order. A failure
// gives an all-zero address, as in GetPeerAddr.
sockaddr_in CTcpSocket::GetLocalAddr() const
{
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    if (::getsockname(m_socket, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET)
        a = sockaddr_in{};
    return a;
}
