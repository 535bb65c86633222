/*
 * Blocking IPv4 loopback sockets and whole-buffer transfers over them. Listen reports the port a
 * peer connects to before Accept takes it, and SendRecord builds one frame and hands it to
 * SendAll. Descriptors are plain ints owned by the caller, -1 meaning none, and Close puts them
 * back to that.
 */
#include "fuzz/FuzzLoopback.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace FuzzLoopback
{
namespace
{
sockaddr_in Loopback(int port)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}
} // namespace

int Connect(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in addr = Loopback(port);
    // Close takes fd by reference and sets it to -1, so a failed connect also returns -1.
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        Close(fd);
    return fd;
}

int Listen(int& port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = Loopback(0);
    socklen_t length = sizeof addr;
    // Binding port 0 lets the system pick a free one; getsockname then writes it into addr, still
    // in network byte order.
    if (fd >= 0 &&
        (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0 ||
         ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0))
        Close(fd);
    port = fd >= 0 ? ntohs(addr.sin_port) : 0;
    return fd;
}

int Accept(int listener)
{
    for (;;)
    {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0 || errno != EINTR)
            return fd;
    }
}

bool SendAll(int fd, const void* data, std::size_t size)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0)
    {
        // A peer that has closed gives an error here instead of a SIGPIPE that would end the
        // process.
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool RecvAll(int fd, void* data, std::size_t size)
{
    auto* p = static_cast<std::uint8_t*>(data);
    while (size > 0)
    {
        const ssize_t n = ::recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the stream ended before size bytes came, so data may be partly filled.
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool SendRecord(int fd, std::uint8_t type, const void* payload, std::size_t size, bool lengthCountsType)
{
    std::vector<std::uint8_t> bytes(5 + size);
    // With 3 payload bytes the length is 4 if it counts the type and 3 if not; 8 bytes are sent
    // either way.
    const std::uint32_t length = static_cast<std::uint32_t>(size + (lengthCountsType ? 1 : 0));
    bytes[0] = static_cast<std::uint8_t>(length >> 24);
    bytes[1] = static_cast<std::uint8_t>(length >> 16);
    bytes[2] = static_cast<std::uint8_t>(length >> 8);
    bytes[3] = static_cast<std::uint8_t>(length);
    bytes[4] = type;
    // An empty record may come with a null payload.
    if (size > 0)
        std::copy(static_cast<const std::uint8_t*>(payload), static_cast<const std::uint8_t*>(payload) + size,
                  bytes.begin() + 5);
    return SendAll(fd, bytes.data(), bytes.size());
}

void WaitClosed(int fd)
{
    std::uint8_t buffer[256];
    for (;;)
    {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
    }
}

void Close(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}
} // namespace FuzzLoopback
