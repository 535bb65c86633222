/*
 * Plays one Wi-Fi mirroring session from the phone's end, over three TCP connections from one
 * local address. RunApp parses the arguments and sets the log prefix; Run then sends the
 * identification and name blocks, waits for the settings, opens the encoders, acknowledges, and
 * connects video before audio. The test options branch off between these steps, mostly into Stall,
 * which keeps the handshake connection open. Streams sends the media from its own threads until
 * the first call of its End. The exit code is 2 for bad arguments, 1 when the PC or an encoder
 * can't be had, and 0 for a session that ended, whichever side ended it.
 */
#include "tools/fake-phone/AppMode.h"

#include "mirror/android/MdnsClient.h"
#include "mirror/android/WifiIdentification.h"
#include "tests/support/AndroidDeviceFraming.h"
#include "tests/support/LoopbackAdapters.h"
#include "tests/support/ToneGenerator.h"
#include "tests/support/VideoGenerator.h"
#include "tools/SimDir.h"
#include "utility/NetAdapter.h"
#include "utility/TcpSocket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>
#include <unistd.h>

namespace FakePhone
{
namespace
{
using Clock = std::chrono::steady_clock;
using AndroidDevice::Bytes;

// The wait given to one mDNS query; times kFindAttempts it makes about 10 s before the phone gives
// up.
constexpr int kFindWaitMs = 500;
constexpr int kFindAttempts = 20;
// A stalled phone gives up at last, so no test can leave it behind for ever.
constexpr int kStallLimitMs = 60000;

// Lines start with the phone's own address, as several phones may share the log.
std::string g_logPrefix;

// Needs g_logPrefix to be set, which RunApp does before the first line is written.
void Log(const std::string& line)
{
    Sim::AppendLine("phone.log", g_logPrefix + line);
}

struct AppOptions
{
    std::string server;
    std::string bind = "127.0.0.2";
    std::string name = "Sim Phone";
    // Empty leaves the handshake normal. The values are not checked while parsing: Run compares
    // them with its step names, so an unknown one changes nothing.
    std::string ident, shortBlock, stall, close;
    bool noNul = false;
    bool noAck = false;
};

// Stops at the first bad argument and keeps what was set before it, so RunApp can still log the
// error under a bind address given earlier.
bool ParseArgs(const std::vector<std::string>& args, AppOptions& o, std::string& error)
{
    for (const auto& a : args)
    {
        // Only the first '=' splits, so "name=a=b" gives the name "a=b".
        const size_t eq = a.find('=');
        if (eq == std::string::npos)
        {
            error = "not key=value: " + a;
            return false;
        }
        const std::string key = a.substr(0, eq), value = a.substr(eq + 1);
        if (key == "server")
            o.server = value;
        else if (key == "bind")
            o.bind = value;
        else if (key == "name")
            o.name = value;
        else if (key == "ident")
            o.ident = value;
        else if (key == "short")
            o.shortBlock = value;
        else if (key == "stall")
            o.stall = value;
        else if (key == "close")
            o.close = value;
        else if (key == "nonul")
            o.noNul = value == "1";
        else if (key == "noack")
            o.noAck = value == "1";
        else
        {
            error = "unknown key: " + key;
            return false;
        }
    }
    return true;
}

// The PC's address and port from its announcement.
bool FindPc(uint32_t& address, uint16_t& port)
{
    // The loopback adapter as the phone's only network, so the query goes out on it.
    NetAdapters::SetSource(vnsm_test::LoopbackAdapters);
    for (int attempt = 0; attempt < kFindAttempts; ++attempt)
    {
        const auto results = MdnsQueryOnce("_qvmirror._tcp.local.", MDNS_RECORDTYPE_PTR, kFindWaitMs);
        // Both start at zero in each attempt, so the address and port come from the same answers;
        // with only one of them the phone asks again.
        uint32_t a = 0;
        uint16_t p = 0;
        std::string time;
        for (const auto& r : results)
        {
            if (r.recordType == MDNS_RECORDTYPE_SRV)
                p = r.srvPort;
            else if (r.recordType == MDNS_RECORDTYPE_A)
                a = ntohl(r.a.sin_addr.s_addr);
            else if (r.recordType == MDNS_RECORDTYPE_TXT && r.txt.count("time"))
                time = r.txt.at("time");
        }
        if (a && p)
        {
            // Handed on in host byte order; ConnectFrom turns both back to network order.
            address = a;
            port = p;
            char text[INET_ADDRSTRLEN];
            const in_addr in{htonl(a)};
            Log(std::string("found ") + ::inet_ntop(AF_INET, &in, text, sizeof text) + ":" +
                std::to_string(p) + " time=" + time);
            return true;
        }
    }
    return false;
}

// A connection from the phone's own address.
CTcpSocket ConnectFrom(const std::string& bind, uint32_t address, uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    // The port stays zero, so the system picks a free one: the session's connections share the
    // address but not the port.
    sockaddr_in own{};
    own.sin_family = AF_INET;
    if (::inet_pton(AF_INET, bind.c_str(), &own.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0)
    {
        ::close(fd);
        return {};
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(address);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
    {
        ::close(fd);
        return {};
    }
    return CTcpSocket(fd);
}

// A partial send counts as a failure, which the callers treat as the end of the connection.
bool SendBytes(CTcpSocket& s, const void* data, size_t size)
{
    return s.SendAll(data, static_cast<int>(size)) == static_cast<int>(size);
}

// Waits until the PC closes the connection (or the limit passes).
int Stall(CTcpSocket& handshake, const std::string& step)
{
    Log("stall " + step);
    char byte;
    // The read is only a way to wait on the connection; the byte itself is not looked at.
    const int r = handshake.RecvAll(&byte, 1, kStallLimitMs);
    Log(r < 0 ? "ended closed by pc" : "ended stall limit");
    handshake.Close();
    return 0;
}

// The size starts at 160x96, gives way to the "screen" file, is scaled down to maxSize and is then
// rounded. A maxSize of zero or less sets no limit.
void ScreenSize(int maxSize, int& width, int& height)
{
    width = 160;
    height = 96;
    std::string text;
    if (Sim::ReadFile("screen", text))
        std::sscanf(text.c_str(), "%dx%d", &width, &height);
    // Taken before either side changes, so both scale by the same ratio: 1080x1920 with maxSize
    // 800 becomes 450x800, and the rounding below makes it 448x800.
    const int longer = std::max(width, height);
    if (maxSize > 0 && longer > maxSize)
    {
        width = static_cast<int>(static_cast<long long>(width) * maxSize / longer);
        height = static_cast<int>(static_cast<long long>(height) * maxSize / longer);
    }
    // Clearing the low three bits rounds down to a multiple of 8; the lower bound keeps a tiny
    // screen from reaching zero.
    width = std::max(8, width & ~7);
    height = std::max(8, height & ~7);
}

// At least 1, because VideoLoop divides by it; text that is no number reads as 0 and becomes 1 as
// well.
int FrameRate()
{
    std::string text;
    return Sim::ReadFile("fps", text) ? std::max(1, std::atoi(text.c_str())) : 30;
}

// Sends the two media streams and watches for the unplug request, on one thread each. A socket has
// a single sending thread, so sends need no lock; the threads share only the end state.
class Streams
{
public:
    Streams(CTcpSocket video, CTcpSocket audio) : m_video(video), m_audio(audio) {}
    void Run(std::unique_ptr<TestMedia::VideoGenerator> video, std::unique_ptr<TestMedia::ToneGenerator> tone,
             int fps);
    std::string Reason() const { return m_reason; }

private:
    // The first caller's reason wins; later calls, made by loops whose sockets were just shut
    // down, change nothing. The shutdown wakes a loop blocked in a send, while closing is left to
    // Run.
    void End(const std::string& why)
    {
        std::lock_guard lock(m_endLock);
        if (m_ended.exchange(true))
            return;
        m_reason = why;
        m_video.Shutdown(SD_BOTH);
        m_audio.Shutdown(SD_BOTH);
    }
    void VideoLoop(TestMedia::VideoGenerator& video, int fps);
    void AudioLoop(TestMedia::ToneGenerator& tone);
    void CommandLoop();

    CTcpSocket m_video, m_audio;
    // Set once by End and polled by the loops as their signal to stop.
    std::atomic<bool> m_ended{false};
    std::mutex m_endLock;
    // Written once, under m_endLock; Reason reads it without the lock, so call that only after Run
    // has joined the threads.
    std::string m_reason;
};

void Streams::VideoLoop(TestMedia::VideoGenerator& video, int fps)
{
    const auto start = Clock::now();
    std::vector<TestMedia::MediaPacket> packets;
    // The encoder's configuration goes out ahead of the first picture.
    Bytes config = AndroidDevice::VideoPacket(AndroidDevice::Mode::App, video.ConfigPacket());
    if (!SendBytes(m_video, config.data(), config.size()))
        return End("video closed");
    for (long long n = 0; !m_ended; ++n)
    {
        // Counted from the start rather than from the last picture, so delays don't add up: at 30
        // fps picture 45 is due at 1.5 s. A late picture goes out at once.
        std::this_thread::sleep_until(start + std::chrono::microseconds(n * 1000000 / fps));
        packets.clear();
        if (!video.EncodeNext(packets))
            return End("video encoder failed");
        for (auto& p : packets)
        {
            // The generator counts pictures, the stream carries microseconds: at 30 fps pts 3
            // becomes 100000. The no-time marker must not be scaled.
            if (p.pts != TestMedia::kNoPts)
                p.pts = p.pts * 1000000 / fps;
            const Bytes bytes = AndroidDevice::VideoPacket(AndroidDevice::Mode::App, p);
            if (!SendBytes(m_video, bytes.data(), bytes.size()))
                return End("video closed");
        }
    }
}

void Streams::AudioLoop(TestMedia::ToneGenerator& tone)
{
    const auto start = Clock::now();
    std::vector<TestMedia::MediaPacket> packets;
    while (!m_ended)
    {
        // The samples encoded so far set the pace: 960 samples at 48000 Hz put the next packet 20
        // ms later.
        std::this_thread::sleep_until(
            start + std::chrono::microseconds(tone.SamplesEncoded() * 1000000 / tone.SampleRate()));
        packets.clear();
        if (!tone.EncodeNext(packets))
            return End("audio encoder failed");
        for (auto& p : packets)
        {
            const Bytes bytes = AndroidDevice::AudioPacket(p);
            if (!SendBytes(m_audio, bytes.data(), bytes.size()))
                return End("audio closed");
        }
    }
}

// Ends the session when "unplug" appears in the sim folder. When another loop ends it first, this
// one notices after its 20 ms sleep, so Run's join is not held up.
void Streams::CommandLoop()
{
    while (!m_ended)
    {
        std::string text;
        if (Sim::TakeFile("unplug", text))
            return End("unplugged");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void Streams::Run(std::unique_ptr<TestMedia::VideoGenerator> video,
                  std::unique_ptr<TestMedia::ToneGenerator> tone, int fps)
{
    // The loops borrow the generators by reference; Run owns them and stays until the joins, so
    // they outlive the threads.
    std::thread v(&Streams::VideoLoop, this, std::ref(*video), fps);
    std::thread a(&Streams::AudioLoop, this, std::ref(*tone));
    std::thread c(&Streams::CommandLoop, this);
    v.join();
    a.join();
    c.join();
    // Closed only after the joins, so no loop can still be using the sockets.
    m_video.Close();
    m_audio.Close();
}

int Run(const AppOptions& o)
{
    TestMedia::QuietFFmpegLog();
    uint32_t address = 0;
    uint16_t port = 0;
    if (!o.server.empty())
    {
        const size_t colon = o.server.rfind(':');
        in_addr in{};
        if (colon == std::string::npos || ::inet_pton(AF_INET, o.server.substr(0, colon).c_str(), &in) != 1)
        {
            Log("error bad server " + o.server);
            return 2;
        }
        address = ntohl(in.s_addr);
        port = static_cast<uint16_t>(std::atoi(o.server.c_str() + colon + 1));
    }
    else if (!FindPc(address, port))
    {
        Log("error pc not found");
        return 1;
    }

    CTcpSocket handshake = ConnectFrom(o.bind, address, port);
    if (!handshake.IsValid())
    {
        Log("error connecting");
        return 1;
    }
    Log("connected");
    if (o.stall == "ident")
        return Stall(handshake, "ident");
    char ident[Android::kWifiIdentificationBlock] = {};
    std::memcpy(ident, Android::kWifiIdentification, Android::kWifiIdentificationLength);
    // Flipping one bit of the first byte makes the text differ while the block keeps its length.
    if (o.ident == "wrong")
        ident[0] ^= 0x20;
    // The short block is 20 bytes; Stall then sends nothing more, so the PC is left waiting for
    // the rest.
    if (!SendBytes(handshake, ident, o.shortBlock == "ident" ? 20 : sizeof ident))
        return Log("ended closed by pc"), 0;
    if (o.shortBlock == "ident")
        return Stall(handshake, "ident");

    if (o.stall == "name")
        return Stall(handshake, "name");
    // With nonul the block is all 'N' and the name option is ignored. Otherwise it starts as
    // zeros, and copying at most one byte less than the block keeps a final zero after a long
    // name.
    std::vector<char> name(Android::kWifiNameBlock, o.noNul ? 'N' : '\0');
    if (!o.noNul)
        std::memcpy(name.data(), o.name.data(), std::min(o.name.size(), name.size() - 1));
    if (!SendBytes(handshake, name.data(), o.shortBlock == "name" ? 500 : name.size()))
        return Log("ended closed by pc"), 0;
    if (o.shortBlock == "name")
        return Stall(handshake, "name");
    if (o.close == "deciding")
    {
        Log("ended hung up");
        handshake.Close();
        return 0;
    }

    // The user decides on the PC; the settings come when the phone is accepted.
    unsigned char length = 0;
    // One byte holds the length, so the settings are at most 255 bytes. This wait is long because
    // a person decides; the text after it gets only 3 s.
    if (handshake.RecvAll(&length, 1, kStallLimitMs) != 1)
        return Log("ended closed by pc"), 0;
    std::string settings(length, '\0');
    if (length && handshake.RecvAll(settings.data(), length, 3000) != length)
        return Log("ended closed by pc"), 0;
    Log("settings " + std::to_string(length) + " " + settings);
    // Reads the number after "key=": in "maxSize=800" the key is at 0 and the digits at 8. A
    // missing key gives the fallback, so empty settings are fine.
    auto setting = [&settings](const std::string& key, long long fallback)
    {
        const size_t at = settings.find(key + "=");
        return at == std::string::npos ? fallback : std::atoll(settings.c_str() + at + key.size() + 1);
    };
    const int maxSize = static_cast<int>(setting("maxSize", -1));
    const long long bitRate = setting("bitRate", 0);
    // The encoders are ready before the acknowledgement, so the media connections follow it at once.
    int width, height;
    ScreenSize(maxSize, width, height);
    const int fps = FrameRate();
    std::string why;
    auto video = TestMedia::VideoGenerator::Create(
        {.width = width, .height = height, .fps = fps, .gopSize = fps, .bitRate = std::max(0LL, bitRate)},
        &why);
    auto tone =
        TestMedia::ToneGenerator::Create({.sampleRate = 48000, .channels = 2, .pcmFrameSize = 960}, &why);
    if (!video || !tone)
    {
        Log("error encoder: " + why);
        return 1;
    }
    if (o.noAck || o.stall == "ack")
        return Stall(handshake, "ack");
    const char ack = 1;
    if (!SendBytes(handshake, &ack, 1))
        return Log("ended closed by pc"), 0;

    if (o.stall == "video")
        return Stall(handshake, "video");
    CTcpSocket videoSocket = ConnectFrom(o.bind, address, port);
    const Bytes videoHeader =
        AndroidDevice::AppVideoHeader(static_cast<uint16_t>(width), static_cast<uint16_t>(height));
    if (!videoSocket.IsValid() || !SendBytes(videoSocket, videoHeader.data(), videoHeader.size()))
        return Log("ended video refused"), 0;
    Log("video " + std::to_string(width) + "x" + std::to_string(height));
    if (o.stall == "audio")
    {
        // The wait is on the handshake connection, with the video connection held open until it is
        // over.
        const int r = Stall(handshake, "audio");
        videoSocket.Close();
        return r;
    }
    CTcpSocket audioSocket = ConnectFrom(o.bind, address, port);
    const Bytes audioHeader = AndroidDevice::AppAudioHeader(48000, 2);
    if (!audioSocket.IsValid() || !SendBytes(audioSocket, audioHeader.data(), audioHeader.size()))
    {
        videoSocket.Close();
        return Log("ended audio refused"), 0;
    }
    Log("audio 48000 2");

    Streams streams(videoSocket, audioSocket);
    streams.Run(std::move(video), std::move(tone), fps);
    // The handshake connection stays open for the whole stream and closes only when both media
    // have ended.
    handshake.Close();
    Log("ended " + streams.Reason());
    return 0;
}
} // namespace

int RunApp(const std::vector<std::string>& args)
{
    AppOptions options;
    std::string error;
    const bool parsed = ParseArgs(args, options, error);
    // Set before the parse result is looked at, so that an argument error is also logged under the
    // phone's address.
    g_logPrefix = options.bind + " ";
    if (!parsed)
    {
        Log("error " + error);
        return 2;
    }
    return Run(options);
}
} // namespace FakePhone
