/*
 * Carries pipe traffic over Unix stream sockets, with both ends registered as handle objects that
 * share the same send, receive and peek helpers. CreateNamedPipeW binds and listens, while
 * NamedPipeConnect reaches that address from the other side. The server end has to obtain a
 * connection before it can move data, so its operations all pass through Connection(), which
 * accepts at most one client and keeps it. NamedPipeWaitClient repeats that attempt until a
 * deadline, sleeping in poll between tries.
 */
#include "platform/win/NamedPipe.h"

#include "platform/win/AcceptRest.h"
#include "platform/win/Pipe.h"
#include "platform/win/PlatformText.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace WinHandle
{
namespace
{
// Fills in the abstract address, or returns false when the name with its leading NUL does not fit
// in sun_path. The zeroed structure supplies that NUL, and len stops right after the name so that
// padding does not count as part of it.
bool MakeAddress(const std::wstring& name, sockaddr_un& addr, socklen_t& len)
{
    const std::string abstractName = NamedPipeSocketName(name);
    addr = sockaddr_un{};
    addr.sun_family = AF_UNIX;
    if (abstractName.size() + 1 > sizeof(addr.sun_path))
        return false;
    std::memcpy(addr.sun_path + 1, abstractName.data(), abstractName.size());
    len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + abstractName.size());
    return true;
}

// Repeats send until everything is out, because a stream socket may take only part of a buffer. On
// failure `done` still reports how much went out before the error.
bool SendAll(int fd, const void* data, DWORD size, DWORD* done)
{
    const char* p = static_cast<const char*>(data);
    DWORD total = 0;
    while (total < size)
    {
        // MSG_NOSIGNAL turns a vanished reader into an error return; without it SIGPIPE would by
        // default end the process.
        ssize_t n = ::send(fd, p + total, size - total, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        total += static_cast<DWORD>(n);
    }
    if (done)
        *done = total;
    return total == size;
}

bool PeekSocket(int fd, void* buffer, DWORD size, DWORD* done, DWORD* available)
{
    int waiting = 0;
    if (::ioctl(fd, FIONREAD, &waiting) != 0)
        return false;
    // Hang-up is checked only when nothing is queued, so bytes sent just before the other end
    // closed can still be peeked and read.
    if (waiting == 0)
    {
        // Nothing waits: fine while the other end is there, a broken pipe once it has gone.
        pollfd p{fd, POLLIN | POLLRDHUP, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)))
            return false;
    }
    if (available)
        *available = static_cast<DWORD>(waiting);
    if (buffer && size > 0 && waiting > 0)
    {
        // MSG_PEEK leaves the bytes for a later read. MSG_DONTWAIT matters when another thread
        // reads them after the count above: the call then fails instead of blocking.
        ssize_t n = ::recv(fd, buffer, size, MSG_PEEK | MSG_DONTWAIT);
        if (n < 0)
            return false;
        if (done)
            *done = static_cast<DWORD>(n);
    }
    return true;
}

// Blocks until some data arrives and may return fewer bytes than asked for; it does not loop to
// fill the buffer.
bool ReadSocket(int fd, void* buffer, DWORD size, DWORD* done)
{
    ssize_t n;
    do
        n = ::recv(fd, buffer, size, 0);
    while (n < 0 && errno == EINTR);
    // A result of 0 means the other end has closed, unless zero bytes were requested.
    if (n < 0 || (n == 0 && size > 0))
        return false;
    if (done)
        *done = static_cast<DWORD>(n);
    return true;
}

// The client end: a connected socket.
class PipeClient : public Object
{
public:
    explicit PipeClient(int fd) : m_fd(fd) {}
    ~PipeClient() override { ::close(m_fd); }
    PipeClient(const PipeClient&) = delete;
    PipeClient& operator=(const PipeClient&) = delete;

    int StdFd() override { return m_fd; }
    bool Read(void* buffer, DWORD size, DWORD* done) override
    {
        // Zeroed up front because the helpers leave the counts untouched when they fail.
        if (done)
            *done = 0;
        return ReadSocket(m_fd, buffer, size, done);
    }
    bool Write(const void* data, DWORD size, DWORD* done) override { return SendAll(m_fd, data, size, done); }
    bool Peek(void* buffer, DWORD size, DWORD* done, DWORD* available) override
    {
        if (done)
            *done = 0;
        if (available)
            *available = 0;
        return PeekSocket(m_fd, buffer, size, done, available);
    }

private:
    int m_fd;
};

// The server end: the listening socket and, once a client came, its connection.
class PipeServer : public Object
{
public:
    explicit PipeServer(int listener) : m_listener(listener) {}
    ~PipeServer() override
    {
        if (m_conn >= 0)
            ::close(m_conn);
        ::close(m_listener);
    }
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;

    // Asking for the descriptor can itself accept a waiting client; the result is -1 while there
    // is none.
    int StdFd() override { return Connection(); }
    bool Read(void* buffer, DWORD size, DWORD* done) override
    {
        if (done)
            *done = 0;
        int fd = Connection();
        return fd >= 0 && ReadSocket(fd, buffer, size, done);
    }
    bool Write(const void* data, DWORD size, DWORD* done) override
    {
        if (done)
            *done = 0;
        int fd = Connection();
        return fd >= 0 && SendAll(fd, data, size, done);
    }
    bool Peek(void* buffer, DWORD size, DWORD* done, DWORD* available) override
    {
        if (done)
            *done = 0;
        if (available)
            *available = 0;
        int fd = Connection();
        return fd >= 0 && PeekSocket(fd, buffer, size, done, available);
    }

    // Tries to accept before looking at the clock, so a wait of 0 ms still picks up a client that
    // is already queued.
    bool WaitClient(DWORD milliseconds)
    {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;)
        {
            if (Connection() >= 0)
                return true;
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            // At the descriptor limit the listener rests: its client waits in the backlog.
            const int resting = RestMs();
            // poll ignores a negative descriptor, so while resting this is a plain sleep, cut to
            // whichever ends first, the rest or the deadline. With 500 ms of rest and 200 ms left
            // it sleeps 200 ms.
            pollfd p{resting > 0 ? -1 : m_listener, POLLIN, 0};
            const int wait =
                resting > 0 ? static_cast<int>(std::min<long long>(resting, left)) : static_cast<int>(left);
            // Neither an interrupted nor a successful poll ends the wait; the loop tries
            // Connection() again and recomputes the time left.
            if (::poll(&p, 1, wait) < 0 && errno != EINTR)
                return false;
        }
    }

private:
    // The client's connection, taking a waiting client first; -1 while there is none.
    int Connection()
    {
        // The lock stops two threads from each accepting a client. It is released before any
        // transfer, so a blocked read does not hold up a write.
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_conn < 0)
        {
            // The listener is non-blocking, so this returns at once when nobody waits. The
            // accepted socket does not inherit that mode on Linux, which is why reads on it block.
            m_conn = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (m_conn < 0)
                m_rest.Failed(errno);
            else
                m_rest.Accepted();
        }
        return m_conn;
    }
    int RestMs()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_rest.LeftMs();
    }

    std::mutex m_lock;
    int m_listener;
    // Once set it stays until destruction, even after the client hangs up; later operations then
    // fail on the dead connection.
    int m_conn = -1;
    AcceptRest m_rest{"Named pipe"};
};
} // namespace

// The prefix is optional: for user id 1000, both "\\.\pipe\demo" and "demo" become
// "vnsm-pipe-1000-demo". Server and client must see the same environment value, or they compute
// different names.
std::string NamedPipeSocketName(const std::wstring& name)
{
    std::wstring base = name;
    const std::wstring prefix = L"\\\\.\\pipe\\";
    if (base.compare(0, prefix.size(), prefix) == 0)
        base = base.substr(prefix.size());
    const char* ns = std::getenv("VNSM_PIPE_NAMESPACE");
    std::string head = ns && *ns ? ns : "vnsm-pipe-" + std::to_string(::getuid());
    return head + "-" + PlatformText::ToUtf8(base);
}

bool NamedPipeWaitClient(HANDLE server, DWORD milliseconds)
{
    auto object = Lookup(server);
    // The cast gives null for a client end or another kind of handle, and the result is then
    // false.
    auto* pipe = dynamic_cast<PipeServer*>(object.get());
    return pipe && pipe->WaitClient(milliseconds);
}

HANDLE NamedPipeConnect(const wchar_t* name)
{
    sockaddr_un addr;
    socklen_t len;
    if (!name || !MakeAddress(name, addr, len))
        return INVALID_HANDLE_VALUE;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return INVALID_HANDLE_VALUE;
    // Succeeds as soon as the connection is queued in the backlog, so a client may start writing
    // before the server has accepted it.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0)
    {
        ::close(fd);
        return INVALID_HANDLE_VALUE;
    }
    return Register(std::make_shared<PipeClient>(fd));
}
} // namespace WinHandle

HANDLE CreateNamedPipeW(const wchar_t* name, DWORD, DWORD, DWORD maxInstances, DWORD, DWORD, DWORD,
                        LPSECURITY_ATTRIBUTES)
{
    sockaddr_un addr;
    socklen_t len;
    if (!name || !WinHandle::MakeAddress(name, addr, len))
        return INVALID_HANDLE_VALUE;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return INVALID_HANDLE_VALUE;
    // Counts from 1 to 255 are used as they are; 0 and anything larger become 8.
    const int backlog = maxInstances == 0 || maxInstances > 255 ? 8 : static_cast<int>(maxInstances);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, backlog) != 0)
    {
        ::close(fd);
        return INVALID_HANDLE_VALUE;
    }
    return WinHandle::Register(std::make_shared<WinHandle::PipeServer>(fd));
}
