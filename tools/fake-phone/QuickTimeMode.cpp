// The simulated iPhone of the USB road. It listens on 127.0.0.1, writes its port to
// quicktime.<udid>.port in $VNSM_SIM_DIR (the phone is attached while the file is there), takes
// one capture connection (see platform/qvairplay/QuickTimeWire.h) and, once told to start, sends
// H.264 (parameter sets inside the key frames, pictures numbered as FrameNumberPicture.h draws
// them) and a PCM S16LE tone, both in real time.
//
// Arguments (key=value): udid, width, height, fps, rate (sound sample rate), seconds (how long to
// stream at most; 0: until ended, capped at 10 minutes).
// Command file in $VNSM_SIM_DIR: quicktime.<udid>.unplug  close the connection and end.
// Log quicktime.<udid>.log: "listening", "hello", "start", "unplugged", "ended" (the capture
// closed), "done" (time is up), "no capture".
#include "tools/fake-phone/QuickTimeMode.h"

#include "platform/qvairplay/QuickTimeWire.h"
#include "tests/support/ToneGenerator.h"
#include "tests/support/VideoGenerator.h"
#include "tools/SimDir.h"
#include "tools/fake-phone/IPhoneArgs.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace FakePhone
{
namespace
{
using Clock = std::chrono::steady_clock;
namespace Wire = QuickTimeWire;

// How long the phone waits for a capture to connect and to answer.
constexpr int kWaitMs = 30000;

class Connection
{
public:
    explicit Connection(int fd) : m_fd(fd) {}
    ~Connection() { ::close(m_fd); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool Send(Wire::RecordType type, const std::uint8_t* data, size_t size)
    {
        std::uint8_t header[Wire::kHeader];
        Wire::PutU32(header, static_cast<std::uint32_t>(size));
        header[4] = type;
        return SendAll(header, sizeof header) && SendAll(data, size);
    }

    // The next record, waiting up to `ms`; false when the capture closed, broke the framing or
    // said nothing in time.
    bool Receive(std::uint8_t& type, std::vector<std::uint8_t>& payload, int ms)
    {
        std::uint8_t header[Wire::kHeader];
        if (!ReceiveAll(header, sizeof header, ms))
            return false;
        const std::uint32_t length = Wire::GetU32(header);
        if (length > Wire::kMaxRecord)
            return false;
        type = header[4];
        payload.resize(length);
        return ReceiveAll(payload.data(), length, ms);
    }

    // Whether the capture closed its end (without waiting).
    bool PeerClosed()
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0)
            return false;
        std::uint8_t byte;
        return ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0 || (p.revents & (POLLHUP | POLLERR));
    }

private:
    bool SendAll(const std::uint8_t* data, size_t size)
    {
        while (size > 0)
        {
            const ssize_t n = ::send(m_fd, data, size, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }
    bool ReceiveAll(std::uint8_t* data, size_t size, int ms)
    {
        while (size > 0)
        {
            pollfd p{m_fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, ms);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false;
            const ssize_t n = ::recv(m_fd, data, size, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }
    int m_fd;
};

// Listens on an ephemeral loopback port; -1 on failure.
int Listen(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    {
        ::close(fd);
        return -1;
    }
    port = ntohs(addr.sin_port);
    return fd;
}

// The first capture to connect, or -1 when none came in time or the phone was unplugged.
int AcceptCapture(int listener, const std::string& unplug, bool& unplugged)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
    std::string text;
    while (Clock::now() < deadline)
    {
        if (Sim::TakeFile(unplug, text))
        {
            unplugged = true;
            return -1;
        }
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0)
            return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
    return -1;
}

std::string Stream(Connection& capture, const ArgValues& values, const std::string& unplug)
{
    const IPhonePicture picture = ReadPicture(values);
    const int width = picture.width;
    const int height = picture.height;
    const int fps = picture.fps;
    const int rate = std::clamp(std::atoi(values.at("rate").c_str()), 8000, 192000);
    const int seconds = picture.seconds;
    auto video = CreateVideo(picture);
    TestMedia::ToneOptions toneOptions;
    toneOptions.sampleRate = rate;
    toneOptions.channels = 2;
    toneOptions.pcmFrameSize = rate / 100; // 10 ms a packet
    auto tone = TestMedia::ToneGenerator::Create(toneOptions);
    if (!video || !tone)
        return "no media";

    std::uint8_t format[16];
    Wire::PutU32(format, static_cast<std::uint32_t>(width));
    Wire::PutU32(format + 4, static_cast<std::uint32_t>(height));
    Wire::PutU32(format + 8, 2);
    Wire::PutU32(format + 12, static_cast<std::uint32_t>(rate));
    if (!capture.Send(Wire::Format, format, sizeof format))
        return "ended";
    std::uint8_t type = 0;
    std::vector<std::uint8_t> payload;
    if (!capture.Receive(type, payload, kWaitMs) || type != Wire::Start)
        return "ended";
    Sim::AppendLine("quicktime." + values.at("udid") + ".log", "start");

    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    auto nextVideo = start;
    long long samples = 0;
    std::string text;
    bool sent = true;
    while (sent)
    {
        const auto now = Clock::now();
        if (now >= end)
            return "done";
        if (Sim::TakeFile(unplug, text))
            return "unplugged";
        if (capture.PeerClosed())
            return "ended";
        if (now >= nextVideo)
        {
            std::vector<TestMedia::MediaPacket> packets;
            video->EncodeNext(packets);
            for (const auto& packet : packets)
                sent = sent && capture.Send(Wire::VideoData, packet.data.data(), packet.data.size());
            nextVideo += std::chrono::microseconds(1000000 / fps);
        }
        const auto nextAudio = start + std::chrono::microseconds(samples * 1000000 / rate);
        if (now >= nextAudio)
        {
            std::vector<TestMedia::MediaPacket> packets;
            tone->EncodeNext(packets);
            for (const auto& packet : packets)
                sent = sent && capture.Send(Wire::AudioData, packet.data.data(), packet.data.size());
            samples += tone->FrameSize();
        }
        const auto wake = std::min({now + std::chrono::milliseconds(5), nextVideo,
                                    start + std::chrono::microseconds(samples * 1000000 / rate)});
        std::this_thread::sleep_until(wake);
    }
    return "ended";
}
} // namespace

int RunQuickTime(const std::vector<std::string>& args)
{
    bool ok = true;
    const auto values = ParseKeyValues("quicktime",
                                       {{"udid", "00008030-001A2C3E0E88802E"},
                                        {"width", "160"},
                                        {"height", "96"},
                                        {"fps", "30"},
                                        {"rate", "48000"},
                                        {"seconds", "0"}},
                                       args, ok);
    if (!ok)
        return 2;
    const std::string udid = values.at("udid");
    const std::string log = "quicktime." + udid + ".log";
    const std::string portFile = "quicktime." + udid + ".port";
    const std::string unplug = "quicktime." + udid + ".unplug";

    int port = 0;
    const int listener = Listen(port);
    if (listener < 0)
        return 1;
    Sim::WriteLines(portFile, {std::to_string(port)});
    Sim::AppendLine(log, "listening");
    bool unplugged = false;
    const int fd = AcceptCapture(listener, unplug, unplugged);
    // Taken once: the phone serves one capture.
    ::unlink(Sim::PathOf(portFile).c_str());
    ::close(listener);
    if (fd < 0)
    {
        Sim::AppendLine(log, unplugged ? "unplugged" : "no capture");
        return unplugged ? 0 : 1;
    }
    Connection capture(fd);
    std::uint8_t type = 0;
    std::vector<std::uint8_t> payload;
    std::string reason = "ended";
    if (capture.Receive(type, payload, kWaitMs) && type == Wire::Hello &&
        std::string(payload.begin(), payload.end()) == udid)
    {
        Sim::AppendLine(log, "hello");
        if (capture.Send(Wire::Hello, reinterpret_cast<const std::uint8_t*>(udid.data()), udid.size()))
            reason = Stream(capture, values, unplug);
    }
    Sim::AppendLine(log, reason);
    return 0;
}
} // namespace FakePhone
