/*
 * Plays the sending side of an AirPlay stream over a blocking TCP connection to this machine.
 * Connect opens the socket, and Request sends a key and waits for the one-byte verdict. The typed
 * senders lay out their numbers in a small head and pass it with any data to SendHeadAndBody,
 * which frames the record and writes it through SendRaw. All share m_fd, where -1 means no
 * connection: sends then fail and the peer counts as closed.
 */
#include "tests/support/AirPlaySender.h"

#include "platform/qvairplay/AirPlayWire.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TestMedia
{
AirPlaySender::~AirPlaySender()
{
    Close();
}

void AirPlaySender::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Makes a second Close harmless, such as the destructor's after an explicit one.
    m_fd = -1;
}

bool AirPlaySender::Connect(int port)
{
    Close();
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    {
        Close();
        return false;
    }
    // A record leaves in up to three separate sends. Without TCP_NODELAY the later small pieces
    // could wait for the peer to acknowledge the first.
    const int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return true;
}

bool AirPlaySender::SendRaw(const void* data, std::size_t size)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0)
    {
        // send may take only part of the data, so the loop goes on from where it stopped.
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test process.
        const ssize_t sent = ::send(m_fd, p, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        p += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// The length counts the type byte, head and body but not its own four bytes: a video format with
// its 8-byte head says 9 and takes 13 bytes on the wire. After a failure part of the record may
// already be sent, so the stream cannot carry another record.
bool AirPlaySender::SendHeadAndBody(std::uint8_t type, const std::uint8_t* head, std::size_t headSize,
                                    const std::uint8_t* body, std::size_t bodySize)
{
    if (m_fd < 0)
        return false;
    std::uint8_t prefix[5];
    AirPlayWire::PutU32(prefix, static_cast<std::uint32_t>(1 + headSize + bodySize));
    prefix[4] = type;
    return SendRaw(prefix, sizeof prefix) && (headSize == 0 || SendRaw(head, headSize)) &&
           (bodySize == 0 || SendRaw(body, bodySize));
}

// Takes any type and payload as they are, so a test can also send records that the typed senders
// would not build.
bool AirPlaySender::SendRecord(std::uint8_t type, const std::vector<std::uint8_t>& payload)
{
    return SendHeadAndBody(type, nullptr, 0, payload.data(), payload.size());
}

bool AirPlaySender::Request(const std::string& key)
{
    if (!SendHeadAndBody(AirPlayWire::Key, nullptr, 0, reinterpret_cast<const std::uint8_t*>(key.data()),
                         key.size()))
        return false;
    std::uint8_t answer = 1;
    for (;;)
    {
        // Blocks without a time limit until the peer answers or closes. A close gives 0 bytes and
        // so counts as a refusal.
        const ssize_t got = ::recv(m_fd, &answer, 1, 0);
        if (got < 0 && errno == EINTR)
            continue;
        return got == 1 && answer == AirPlayWire::kAdmitted;
    }
}

bool AirPlaySender::SendName(const std::string& name)
{
    return SendHeadAndBody(AirPlayWire::Name, nullptr, 0, reinterpret_cast<const std::uint8_t*>(name.data()),
                           name.size());
}

bool AirPlaySender::SendVideoFormat(int width, int height)
{
    std::uint8_t head[8];
    AirPlayWire::PutU32(head, static_cast<std::uint32_t>(width));
    AirPlayWire::PutU32(head + 4, static_cast<std::uint32_t>(height));
    return SendHeadAndBody(AirPlayWire::VideoFormat, head, sizeof head, nullptr, 0);
}

bool AirPlaySender::SendVideoData(std::int64_t pts, const std::uint8_t* data, std::size_t size)
{
    std::uint8_t head[8];
    // The timestamp fills the first 8 bytes and the data follows directly, so 20 bytes of video
    // make a length of 1 + 8 + 20 = 29.
    AirPlayWire::PutI64(head, pts);
    return SendHeadAndBody(AirPlayWire::VideoData, head, sizeof head, data, size);
}

bool AirPlaySender::SendAudioFormat(int channels, int sampleRate, int type)
{
    std::uint8_t head[12];
    AirPlayWire::PutU32(head, static_cast<std::uint32_t>(channels));
    AirPlayWire::PutU32(head + 4, static_cast<std::uint32_t>(sampleRate));
    AirPlayWire::PutU32(head + 8, static_cast<std::uint32_t>(type));
    return SendHeadAndBody(AirPlayWire::AudioFormat, head, sizeof head, nullptr, 0);
}

bool AirPlaySender::SendAudioData(std::int64_t pts, const std::uint8_t* data, std::size_t size)
{
    std::uint8_t head[8];
    AirPlayWire::PutI64(head, pts);
    return SendHeadAndBody(AirPlayWire::AudioData, head, sizeof head, data, size);
}

bool AirPlaySender::SendVolume(int percent)
{
    std::uint8_t head[4];
    AirPlayWire::PutU32(head, static_cast<std::uint32_t>(percent));
    return SendHeadAndBody(AirPlayWire::Volume, head, sizeof head, nullptr, 0);
}

bool AirPlaySender::SendImage(const std::uint8_t* data, std::size_t size)
{
    return SendHeadAndBody(AirPlayWire::Image, nullptr, 0, data, size);
}

bool AirPlaySender::SendAudioStop()
{
    // The record is its type alone: length 1, five bytes in all.
    return SendHeadAndBody(AirPlayWire::AudioStop, nullptr, 0, nullptr, 0);
}

bool AirPlaySender::PeerClosed()
{
    return WaitPeerClosed(0);
}

bool AirPlaySender::WaitPeerClosed(int ms)
{
    if (m_fd < 0)
        return true;
    pollfd p{m_fd, POLLIN, 0};
    // A timeout and a failed or interrupted poll both read as not closed.
    if (::poll(&p, 1, ms) <= 0)
        return false;
    std::uint8_t byte;
    // A closed connection also polls as readable, so only the read tells it from data. MSG_PEEK
    // leaves a waiting byte in place for Request. As long as unread data is queued, the answer is
    // false even if the peer has closed behind it.
    const ssize_t got = ::recv(m_fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR);
}

// Reads the port from the simulation folder, or from the current one when the variable is unset or
// empty. A missing file or one that does not start with a number gives 0.
int AirPlayPort()
{
    const char* dir = std::getenv("VNSM_SIM_DIR");
    std::ifstream in(std::string(dir && *dir ? dir : ".") + "/airplay.port");
    int port = 0;
    return in >> port ? port : 0;
}
} // namespace TestMedia
