/*
 * Plays one USB capture from start to end on the caller's thread. ConnectUsbDevice checks the
 * device record, finds the phone's port in its file and runs Session between two OnUsbMuxd calls.
 * Session connects, exchanges Hello, takes the formats, sends Start and then passes media to the
 * program's callbacks in the order it arrives. RecordReader cuts the byte stream into records and
 * asks IsStopped while it waits for more.
 */
#include "platform/qvairplay/UsbCapture.h"

#include "platform/qvairplay/QuickTimeWire.h"
#include "platform/qvairplay/SimFiles.h"
#include "platform/qvairplay/SimFolder.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace QvStandIn
{
namespace
{
// The library looks at the stop question at least this often.
constexpr int kPollMs = 10;

void Log(const std::string& line)
{
    Sim::AppendLine("quicktime.log", line);
}

// UDIDs are hex digits and dashes; anything else names no device (and no file).
bool PlausibleUdid(const std::string& udid)
{
    if (udid.empty() || udid.size() > 64)
        return false;
    // Slash and dot do not pass, so a UDID put into a file name cannot lead out of the state
    // folder.
    for (char c : udid)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'))
            return false;
    return true;
}

// Owns one TCP descriptor and closes it on leaving the scope, by an early return or a throw as
// well; copying is barred because two owners would close it twice.
class Socket
{
public:
    Socket() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int Fd() const { return m_fd; }

    bool Connect(int port)
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }

    bool Send(QuickTimeWire::RecordType type, const std::string& payload)
    {
        std::vector<std::uint8_t> bytes(QuickTimeWire::kHeader + payload.size());
        QuickTimeWire::PutU32(bytes.data(), static_cast<std::uint32_t>(payload.size()));
        bytes[4] = type;
        std::memcpy(bytes.data() + QuickTimeWire::kHeader, payload.data(), payload.size());
        size_t done = 0;
        while (done < bytes.size())
        {
            // A send may take only part of the bytes, so the loop goes on from done; MSG_NOSIGNAL
            // turns a vanished peer into an error return instead of SIGPIPE.
            const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

private:
    int m_fd;
};

enum class Read
{
    Record,
    Stopped,
    Closed
};

// Takes records off the socket while asking the program, between reads, whether to stop.
class RecordReader
{
public:
    RecordReader(int fd, IAirPlayUsbInstance* instance) : m_fd(fd), m_instance(instance) {}

    // Hands out the next whole record, copied into payload so that it outlives changes to the
    // buffer; type and payload stay untouched on Stopped and Closed.
    Read Next(std::uint8_t& type, std::vector<std::uint8_t>& payload)
    {
        for (;;)
        {
            if (m_buffer.size() - m_used >= QuickTimeWire::kHeader)
            {
                const std::uint32_t length = QuickTimeWire::GetU32(m_buffer.data() + m_used);
                // Checked as soon as the header is in, before the buffer grows to hold the
                // payload.
                if (length > QuickTimeWire::kMaxRecord)
                    return Read::Closed;
                if (m_buffer.size() - m_used >= QuickTimeWire::kHeader + length)
                {
                    type = m_buffer[m_used + 4];
                    const auto* start = m_buffer.data() + m_used + QuickTimeWire::kHeader;
                    payload.assign(start, start + length);
                    m_used += QuickTimeWire::kHeader + length;
                    return Read::Record;
                }
            }
            // Reached only when no whole record is buffered, so records already received are
            // handed out before a stop is noticed.
            if (m_instance->IsStopped())
                return Read::Stopped;
            pollfd p{m_fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, kPollMs);
            if (ready < 0 && errno != EINTR)
                return Read::Closed;
            // A timeout or an interrupting signal goes round again, which puts the stop question
            // once more.
            if (ready <= 0)
                continue;
            // Keep what is unread at the front before reading more.
            if (m_used > 0)
            {
                m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<long>(m_used));
                m_used = 0;
            }
            std::uint8_t chunk[64 * 1024];
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            // Zero means the peer closed; the buffer then holds at most a piece of a record, which
            // is dropped.
            if (n <= 0)
                return Read::Closed;
            m_buffer.insert(m_buffer.end(), chunk, chunk + n);
        }
    }

private:
    int m_fd;
    IAirPlayUsbInstance* m_instance;
    std::vector<std::uint8_t> m_buffer;
    // Count of bytes at the front of m_buffer already handed out; unread data starts here.
    size_t m_used = 0;
};

// The phone must answer in strict order, Hello and then Format; any other record there ends the
// session with 3, while a stop during the handshake counts as a normal end.
int Session(const std::string& udid, int port, IAirPlayUsbInstance* instance)
{
    Socket socket;
    if (!socket.Connect(port))
        return 2;
    instance->OnProgress(25, 1);
    RecordReader reader(socket.Fd(), instance);
    std::uint8_t type = 0;
    std::vector<std::uint8_t> payload;
    if (!socket.Send(QuickTimeWire::Hello, udid))
        return 3;
    Read r = reader.Next(type, payload);
    if (r == Read::Stopped)
        return 0;
    if (r != Read::Record || type != QuickTimeWire::Hello ||
        std::string(payload.begin(), payload.end()) != udid)
        return 3;
    instance->OnProgress(50, 2);
    r = reader.Next(type, payload);
    if (r == Read::Stopped)
        return 0;
    if (r != Read::Record || type != QuickTimeWire::Format || payload.size() != 16)
        return 3;
    const int width = static_cast<int>(QuickTimeWire::GetU32(payload.data()));
    const int height = static_cast<int>(QuickTimeWire::GetU32(payload.data() + 4));
    const int channels = static_cast<int>(QuickTimeWire::GetU32(payload.data() + 8));
    const int rate = static_cast<int>(QuickTimeWire::GetU32(payload.data() + 12));
    instance->OnProgress(75, 3);
    instance->OnProgress(100, 4);
    instance->OnVideoFormat(width, height);
    instance->OnAudioFormat(channels, 16, rate);
    std::string knob;
    // The file's presence is enough; its text is not looked at.
    if (SimRead("quicktime." + udid + ".throw", knob))
    {
        Log("throw " + udid);
        throw std::runtime_error("QuickTime capture failed");
    }
    // The phone streams only now that the program has answered every request.
    if (!socket.Send(QuickTimeWire::Start, {}))
        return 0;
    Log("streaming " + udid);
    for (;;)
    {
        // Each Next refills payload, so the pointers given to the callbacks below hold only until
        // the loop comes round.
        r = reader.Next(type, payload);
        if (r == Read::Stopped)
        {
            Log("stopped " + udid);
            return 0;
        }
        // Closed also covers a socket error and a record over kMaxRecord.
        if (r == Read::Closed)
        {
            Log("unplugged " + udid);
            return 0;
        }
        const int length = static_cast<int>(payload.size());
        switch (type)
        {
        case QuickTimeWire::VideoData:
            instance->OnVideoData(payload.data(), length);
            break;
        case QuickTimeWire::AudioData:
            instance->OnAudioData(payload.data(), length);
            break;
        // A later Format changes only the picture size; its channels and rate are passed over, and
        // one of another length is ignored.
        case QuickTimeWire::Format:
            if (length == 16)
                instance->OnVideoFormat(static_cast<int>(QuickTimeWire::GetU32(payload.data())),
                                        static_cast<int>(QuickTimeWire::GetU32(payload.data() + 4)));
            break;
        default:
            break;
        }
    }
}
} // namespace

int ConnectUsbDevice(UsbIPhoneBase* device, IAirPlayUsbInstance* instance)
{
    // Without a NUL inside the 256 bytes, building the string below would read past the record.
    if (!device || !instance || !std::memchr(device->bytes, 0, sizeof device->bytes))
        return 1;
    const std::string udid(device->bytes);
    std::string portText;
    // The UDID is checked before it becomes part of a file name; a missing file or text that is no
    // number gives 0, which the range test turns down.
    const int port = PlausibleUdid(udid) && SimRead("quicktime." + udid + ".port", portText)
                         ? std::atoi(portText.c_str())
                         : 0;
    if (port <= 0 || port > 65535)
    {
        Log("unknown " + udid);
        return 1;
    }
    Log("connect " + udid);
    // The device daemon lets go of the phone while the capture holds it.
    instance->OnUsbMuxd(false);
    const int result = Session(udid, port, instance);
    instance->OnUsbMuxd(true);
    return result;
}
} // namespace QvStandIn
