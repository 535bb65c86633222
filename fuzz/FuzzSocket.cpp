/*
 * Loads a whole input into a local socket pair before anyone reads, so one thread can feed a
 * stream reader; the caller ends with Close.
 */
#include "fuzz/FuzzSocket.h"

#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

namespace FuzzSocket
{
Pair Feed(const std::uint8_t* data, std::size_t size)
{
    Pair pair;
    int fds[2];
    if (size > kMaxInput || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return pair;
    pair.reader = fds[0];
    pair.writer = fds[1];
    const int buffer = static_cast<int>(kMaxInput) * 4;
    setsockopt(pair.writer, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof(buffer));
    setsockopt(pair.reader, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer));
    std::size_t sent = 0;
    while (sent < size)
    {
        // Nothing drains the pair yet, so a blocking send into a full buffer would hang forever;
        // this one fails at once.
        const ssize_t n = send(pair.writer, data + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n <= 0)
            std::abort(); // the buffer is too small for kMaxInput: fix the harness
        sent += static_cast<std::size_t>(n);
    }
    // Ends the stream but keeps the descriptor open until Close.
    shutdown(pair.writer, SHUT_WR);
    return pair;
}

void Close(Pair& pair)
{
    if (pair.reader >= 0)
        close(pair.reader);
    if (pair.writer >= 0)
        close(pair.writer);
    pair = Pair{};
}
} // namespace FuzzSocket
