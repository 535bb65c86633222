#include "platform/win/CapturedStream.h"

#include "platform/win/DebugOutput.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
pid_t ThisThread()
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

bool IsContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// What Finish() and Spill() read at most: a writer that goes on writing must not hold up an end.
constexpr std::size_t kFinishBytes = 1 << 20;
constexpr std::size_t kSpillBytes = 64 * 1024;
} // namespace

void CapturedStream::WriteBytes(int fd, const char* data, std::size_t size)
{
    while (size > 0)
    {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

CapturedStream::CapturedStream(int readFd) : m_fd(readFd)
{
    // Finish() and Spill() take what is there and never wait for more.
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    m_piece.reserve(kPieceCap + 1);
}

CapturedStream::~CapturedStream()
{
    ::close(m_fd);
}

bool CapturedStream::Take()
{
    pid_t expected = 0;
    return m_owner.compare_exchange_strong(expected, ThisThread());
}

void CapturedStream::Release()
{
    m_owner.store(0);
}

ssize_t CapturedStream::ReadAndHand(char* buf, std::size_t size)
{
    ssize_t n;
    do
        n = ::read(m_fd, buf, size);
    while (n < 0 && errno == EINTR);
    if (n <= 0)
        return n;
    const std::uint64_t at = m_read.load();
    const std::size_t keep = std::min(static_cast<std::size_t>(n), kRecent);
    const char* from = buf + n - keep;
    const std::size_t pos = (at + static_cast<std::uint64_t>(n) - keep) % kRecent;
    const std::size_t first = std::min(keep, kRecent - pos);
    std::memcpy(m_recent + pos, from, first);
    std::memcpy(m_recent, from + first, keep - first);
    m_read.store(at + static_cast<std::uint64_t>(n));
    Hand(buf, static_cast<std::size_t>(n));
    return n;
}

void CapturedStream::HandLastPiece()
{
    if (!m_piece.empty())
    {
        m_piece += '\n';
        Emit(m_read.load());
    }
    m_finished = true;
}

void CapturedStream::Run()
{
    char buf[16384];
    for (;;)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_finished)
            return;
        // Held through the hand-on, so that a crash's report knows what the terminal has shown.
        if (!Take())
            return; // the process is dying: its report has the rest
        const ssize_t n = ReadAndHand(buf, sizeof buf);
        const int readError = errno;
        if (n == 0 || (n < 0 && readError != EAGAIN))
            HandLastPiece(); // every writer has closed (or the pipe broke)
        Release();
        if (m_finished)
            return;
    }
}

void CapturedStream::Finish()
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_finished || !Take())
        return;
    char buf[16384];
    for (std::size_t total = 0; total < kFinishBytes;)
    {
        const ssize_t n = ReadAndHand(buf, sizeof buf);
        if (n <= 0)
            break;
        total += static_cast<std::size_t>(n);
    }
    HandLastPiece();
    Release();
}

void CapturedStream::Hand(const char* data, std::size_t size)
{
    // Each line end is searched for in the new bytes only, and at most a piece ahead.
    const std::uint64_t end = m_read.load();
    while (size > 0)
    {
        const std::size_t room = kPieceCap - m_piece.size();
        if (const void* nl = std::memchr(data, '\n', std::min(size, room + 1)))
        {
            const std::size_t len = static_cast<std::size_t>(static_cast<const char*>(nl) - data) + 1;
            m_piece.append(data, len);
            data += len;
            size -= len;
            Emit(end - size);
            continue;
        }
        if (size <= room)
        {
            m_piece.append(data, size);
            return;
        }
        // Longer than a piece: hand on what there is, without the start of a character it
        // would cut in two.
        m_piece.append(data, room);
        data += room;
        size -= room;
        std::size_t cut = m_piece.size();
        if (IsContinuation(*data))
            for (std::size_t back = 1; back <= 3 && back < m_piece.size(); ++back)
            {
                const char c = m_piece[m_piece.size() - back];
                if (!IsContinuation(c))
                {
                    if ((static_cast<unsigned char>(c) & 0xC0) == 0xC0)
                        cut = m_piece.size() - back;
                    break;
                }
            }
        const std::string carry = m_piece.substr(cut);
        m_piece.resize(cut);
        Emit(end - size - carry.size());
        m_piece = carry;
    }
}

void CapturedStream::Emit(std::uint64_t endOffset)
{
    OutputDebugStringA(m_piece.data(), m_piece.size());
    if (DebugOutput::LinesReachTerminal())
        m_shown.store(endOffset);
    m_piece.clear();
}

void CapturedStream::Spill(int fd)
{
    // The reader holds the pipe for one read at a time: wait that out, though never for ever
    // (it may have stopped with the rest of the process).
    const pid_t self = ThisThread();
    for (int tries = 0; tries < 1000; ++tries)
    {
        pid_t expected = 0;
        if (m_owner.compare_exchange_strong(expected, self) || expected == self)
            break;
        const timespec pause{0, 1000000};
        ::nanosleep(&pause, nullptr);
    }
    const std::uint64_t end = m_read.load();
    std::uint64_t from = std::max(m_shown.load(), end > kRecent ? end - kRecent : 0);
    // Where the ring has lost the start of a line, the report starts at the next whole one.
    if (from > m_shown.load())
        for (std::uint64_t at = from; at < end; ++at)
            if (m_recent[at % kRecent] == '\n')
            {
                from = at + 1;
                break;
            }
    char last = '\n';
    if (from < end)
    {
        const std::size_t pos = from % kRecent;
        const std::size_t count = static_cast<std::size_t>(end - from);
        const std::size_t first = std::min(count, kRecent - pos);
        WriteBytes(fd, m_recent + pos, first);
        WriteBytes(fd, m_recent, count - first);
        last = m_recent[(end - 1) % kRecent];
    }
    char buf[4096];
    for (std::size_t total = 0; total < kSpillBytes;)
    {
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        WriteBytes(fd, buf, static_cast<std::size_t>(n));
        last = buf[n - 1];
        total += static_cast<std::size_t>(n);
    }
    if (last != '\n')
        WriteBytes(fd, "\n", 1);
}
