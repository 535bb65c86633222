#include "tools/fake-phone/PhoneServer.h"

#include "tests/support/AndroidDeviceFraming.h"
#include "tests/support/ReplayClip.h"
#include "tests/support/ToneGenerator.h"
#include "tests/support/VideoGenerator.h"
#include "tools/SimDir.h"
#include "tools/fake-phone/ControlLog.h"
#include "utility/TcpSocket.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <sched.h>
#include <set>
#include <sstream>
#include <thread>

namespace FakePhone
{
namespace
{
using Clock = std::chrono::steady_clock;
using AndroidDevice::Bytes;

constexpr std::uint32_t kAudioCaptureError = 1;
constexpr int kDeviceNameSize = 64;
constexpr int kKeyFrameSeconds = 10;
// A still screen's last picture is repeated once after this long, as the server asks its encoder.
constexpr long long kStillRepeatUs = 100000;
// The phone's monotonic clock when its server starts, unless "uptime" says otherwise: a day and
// some hours, so that time stamps are as large as a phone's.
constexpr long long kDefaultUptimeUs = 93784000000LL;

void Log(const std::string& line)
{
    Sim::AppendLine("phone.log", line);
}

// The phone's screen ("WxH" in the sim folder), before max_size.
void ScreenSize(int& width, int& height)
{
    width = 1080;
    height = 1920;
    std::string text;
    if (Sim::ReadFile("screen", text))
        std::sscanf(text.c_str(), "%dx%d", &width, &height);
}

int FrameRate(const ServerOptions& o)
{
    int fps = 30;
    std::string text;
    if (Sim::ReadFile("fps", text))
        fps = std::max(1, std::atoi(text.c_str()));
    // NaN and infinity are numbers the server takes too.
    if (o.maxFps > 0 && o.maxFps < fps)
        fps = std::max(1, static_cast<int>(o.maxFps));
    return fps;
}

std::string DeviceName()
{
    std::string name;
    if (!Sim::ReadFile("prop.ro.product.model", name))
        name = "Sim Phone";
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
        name.pop_back();
    return name;
}

// Keeps the phone off the cores a measurement gives the PC side.
void TakeCpus()
{
    std::string text;
    if (!Sim::TakeCpus(&text))
        Log("warning cpus not taken: " + text);
}

Bytes FromHexText(const std::string& text)
{
    Bytes out;
    std::istringstream in(text);
    std::string byte;
    while (in >> byte)
        out.push_back(static_cast<std::uint8_t>(std::strtoul(byte.c_str(), nullptr, 16)));
    return out;
}

// The phone's clipboard message.
Bytes ClipboardMessage(const std::string& text)
{
    Bytes message{0};
    AndroidDevice::PutBigEndian(message, text.size(), 4);
    message.insert(message.end(), text.begin(), text.end());
    return message;
}

// The sequence header OBU of an AV1 packet, for an encoder that keeps it in its key frames.
Bytes Av1SequenceHeader(const Bytes& data)
{
    std::size_t at = 0;
    while (at < data.size())
    {
        const std::uint8_t header = data[at];
        const int type = (header >> 3) & 15;
        std::size_t pos = at + 1 + ((header >> 2) & 1);
        std::uint64_t size = 0;
        if (!(header & 2))
            return {};
        for (int shift = 0; pos < data.size(); shift += 7)
        {
            const std::uint8_t b = data[pos++];
            size |= std::uint64_t(b & 0x7F) << shift;
            if (!(b & 0x80))
                break;
        }
        if (pos + size > data.size())
            return {};
        if (type == 1)
            return Bytes(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(pos + size));
        at = pos + size;
    }
    return {};
}
} // namespace

void VideoSizeFor(int screenWidth, int screenHeight, int maxSize, int& width, int& height)
{
    int w = screenWidth & ~7, h = screenHeight & ~7;
    maxSize &= ~7;
    const bool portrait = h > w;
    int major = portrait ? h : w, minor = portrait ? w : h;
    if (maxSize > 0 && major > maxSize)
    {
        const int exact = static_cast<int>(static_cast<long long>(minor) * maxSize / major);
        minor = (exact + 4) & ~7; // the nearest multiple of 8
        major = maxSize;
    }
    width = std::max(8, portrait ? minor : major);
    height = std::max(8, portrait ? major : minor);
}

namespace
{
class Server
{
public:
    Server(const ServerOptions& o, const std::string& serial) : m_options(o), m_serial(serial) {}
    int Run();

private:
    std::string SocketName() const { return m_options.scid.empty() ? "scrcpy" : "scrcpy_" + m_options.scid; }
    bool OpenConnections();
    CTcpSocket ConnectTunnel(const char* what);
    bool Send(CTcpSocket& socket, const Bytes& bytes);
    bool SendControl(const Bytes& bytes);
    bool SendVideoHeader(int width, int height);
    void End(const std::string& why);
    Bytes Framed(std::uint64_t field, const Bytes& payload) const;
    std::unique_ptr<TestMedia::VideoGenerator> NewEncoder(int width, int height);
    void VideoLoop();
    void AudioLoop(std::unique_ptr<TestMedia::ToneGenerator> tone, std::uint32_t audioId);
    void ControlLoop();
    void CommandLoop();

    ServerOptions m_options;
    std::string m_serial;
    CTcpSocket m_listener; // forward mode
    CTcpSocket m_video, m_audio, m_control;
    std::mutex m_controlSend;
    std::atomic<bool> m_ended{false};
    std::mutex m_endLock;
    std::string m_endReason;
    int m_fps = 30;
    int m_screenWidth = 0, m_screenHeight = 0;
    // The size of the picture being sent: touches and scrolls for another size are dropped.
    std::atomic<std::uint32_t> m_videoSize{0};
    std::atomic<bool> m_rotate{false};
    std::unique_ptr<TestMedia::ReplayClip> m_clip; // sent instead of live pictures when it fits
    std::mutex m_clipboardLock;
    std::optional<std::string> m_clipboard; // none until something is copied
    Clock::time_point m_origin;             // both streams are stamped from here
    long long m_clockBaseUs = kDefaultUptimeUs; // the phone's monotonic clock at the origin
};

CTcpSocket Server::ConnectTunnel(const char* what)
{
    if (m_options.tunnelForward)
    {
        CTcpSocket s = m_listener.AcceptTimeout(10000);
        Log(std::string(s.IsValid() ? "accepted " : "error accepting ") + what);
        return s;
    }
    const int port = Sim::ReversePort(m_serial.empty() ? "default" : m_serial, SocketName());
    if (port <= 0)
    {
        Log("error no tunnel for localabstract:" + SocketName());
        return CTcpSocket();
    }
    CTcpSocket s = CTcpSocket::Connect(0x7F000001, static_cast<uint16_t>(port));
    Log(std::string(s.IsValid() ? "connected " : "error connecting ") + what +
        " port=" + std::to_string(port));
    return s;
}

bool Server::Send(CTcpSocket& socket, const Bytes& bytes)
{
    return socket.SendAll(bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
}

bool Server::SendControl(const Bytes& bytes)
{
    std::lock_guard<std::mutex> guard(m_controlSend);
    return m_control.IsValid() && Send(m_control, bytes);
}

bool Server::SendVideoHeader(int width, int height)
{
    std::uint32_t videoId = AndroidDevice::kCodecH264;
    if (m_options.videoCodec == "h265")
        videoId = AndroidDevice::kCodecH265;
    else if (m_options.videoCodec == "av1")
        videoId = AndroidDevice::kCodecAV1;
    Log("video " + m_options.videoCodec + " " + std::to_string(width) + "x" + std::to_string(height) + " " +
        std::to_string(m_fps) + "fps");
    Bytes meta;
    AndroidDevice::PutBigEndian(meta, videoId, 4);
    AndroidDevice::PutBigEndian(meta, static_cast<std::uint32_t>(width), 4);
    AndroidDevice::PutBigEndian(meta, static_cast<std::uint32_t>(height), 4);
    return !m_options.sendCodecMeta || Send(m_video, meta);
}

void Server::End(const std::string& why)
{
    std::lock_guard<std::mutex> guard(m_endLock);
    if (m_ended.exchange(true))
        return;
    m_endReason = why;
    // Wakes every loop blocked on a socket; they close nothing themselves.
    for (CTcpSocket* s : {&m_video, &m_audio, &m_control})
        if (s->IsValid())
            s->Shutdown(SD_BOTH);
}

// A packet with its 12-byte header, or its bare payload without frame meta.
Bytes Server::Framed(std::uint64_t field, const Bytes& payload) const
{
    return m_options.sendFrameMeta ? AndroidDevice::Packet(field, payload) : payload;
}

std::unique_ptr<TestMedia::VideoGenerator> Server::NewEncoder(int width, int height)
{
    TestMedia::VideoOptions vo;
    if (m_options.videoCodec == "h265")
        vo.codec = TestMedia::VideoCodec::H265;
    else if (m_options.videoCodec == "av1")
        vo.codec = TestMedia::VideoCodec::AV1;
    vo.width = width;
    vo.height = height;
    vo.fps = m_fps;
    vo.gopSize = m_fps * kKeyFrameSeconds;
    vo.bitRate = m_options.videoBitRate > 0 ? m_options.videoBitRate : 0;
    std::string why;
    auto video = TestMedia::VideoGenerator::Create(vo, &why);
    if (!video)
        Log("error video encoder: " + why);
    return video;
}

void Server::VideoLoop()
{
    const bool trace = Sim::Exists("trace");
    const std::string traceFile = "frames" + (m_serial.empty() ? std::string() : "." + m_serial) + ".log";
    long long sent = 0; // pictures sent before the current encoder
    bool headerSent = false;
    long long tick = -1; // the last display refresh a picture was taken at, counted from the origin
    long long lastTakenUs = 0; // when the last new picture was taken
    while (!m_ended)
    {
        int width, height;
        VideoSizeFor(m_screenWidth, m_screenHeight, m_options.maxSize, width, height);
        const TestMedia::ReplayClip* clip =
            m_clip && m_clip->width == width && m_clip->height == height && m_clip->fps == m_fps
                ? m_clip.get()
                : nullptr;
        auto video = clip ? nullptr : NewEncoder(width, height);
        if (!clip && !video)
            return End("video encoder failed");
        m_videoSize = std::uint32_t(width) << 16 | std::uint32_t(height);
        // The codec and size go out once, when the first encoder is ready.
        if (!headerSent)
        {
            headerSent = true;
            if (!SendVideoHeader(width, height))
                return End("video closed");
        }
        // Every encoding starts with its configuration as a packet of its own.
        TestMedia::MediaPacket config = clip ? clip->config : video->ConfigPacket();
        bool configSent = !config.data.empty();
        if (configSent && !Send(m_video, Framed(AndroidDevice::kConfigFlag, config.data)))
            return End("video closed");
        std::vector<TestMedia::MediaPacket> packets;
        std::map<long long, long long>
            taken;                   // when each picture in the encoder was taken (us from the origin)
        std::set<long long> repeats; // the pictures that repeat the one before
        long long n = 0;
        bool stillRepeated = false;
        while (!m_ended && !m_rotate.exchange(false))
        {
            // The next refresh, or the current one when the encoder has fallen behind: a phone's
            // screen goes on without its encoder, so a late picture is stamped when it is taken.
            const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - m_origin);
            tick = std::max<long long>(tick + 1, elapsed.count() * m_fps / 1000000);
            std::this_thread::sleep_until(m_origin + std::chrono::microseconds(tick * 1000000 / m_fps));
            long long takenUs = tick * 1000000 / m_fps;
            bool repeat = false;
            // A new encoder takes the screen as it is, still or not: its first picture.
            if (Sim::Exists("still") && n > 0)
            {
                // A still screen gives the encoder nothing new; it repeats the last picture once,
                // 100 ms after it (a clip has no picture of its own to repeat).
                if (stillRepeated || clip || takenUs < lastTakenUs + kStillRepeatUs)
                    continue;
                repeat = stillRepeated = true;
                takenUs = lastTakenUs + kStillRepeatUs;
                Log("still: picture " + std::to_string(sent + n - 1) + " repeated");
            }
            else
            {
                stillRepeated = false;
                lastTakenUs = takenUs;
            }
            taken[n] = takenUs;
            if (repeat)
                repeats.insert(n);
            packets.clear();
            if (clip)
            {
                packets.push_back(clip->pictures[static_cast<size_t>(n) % clip->pictures.size()]);
                packets.back().pts = n;
            }
            else if (!(repeat ? video->EncodeRepeat(packets) : video->EncodeNext(packets)))
                return End("video encoder failed");
            ++n;
            for (auto& p : packets)
            {
                if (!configSent)
                {
                    // An encoder that keeps its sequence header in the key frame: sent alone first.
                    configSent = true;
                    const Bytes header = Av1SequenceHeader(p.data);
                    if (!header.empty() && !Send(m_video, Framed(AndroidDevice::kConfigFlag, header)))
                        return End("video closed");
                }
                // pts count pictures here; a repeat shows the number before its own.
                const long long number = sent + p.pts - static_cast<long long>(repeats.count(p.pts));
                // The server's time stamps are microseconds on the phone's monotonic clock, which
                // the sound uses too.
                if (p.pts != TestMedia::kNoPts)
                {
                    const auto at = taken.find(p.pts);
                    p.pts = m_clockBaseUs + (at != taken.end() ? at->second : tick * 1000000 / m_fps);
                    if (at != taken.end())
                    {
                        repeats.erase(repeats.begin(), repeats.upper_bound(at->first));
                        taken.erase(taken.begin(), std::next(at));
                    }
                }
                const std::uint64_t field =
                    AndroidDevice::ScrcpyField(p.pts == TestMedia::kNoPts ? 0 : p.pts, p.key, p.config);
                if (!Send(m_video, Framed(field, p.data)))
                    return End("video closed");
                if (trace)
                {
                    // When the picture left the phone, on the machine's monotonic clock.
                    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                        Clock::now().time_since_epoch());
                    Sim::AppendLine(traceFile, std::to_string(number) + " " + std::to_string(us.count()));
                }
            }
        }
        sent += n;
        if (!m_ended)
        {
            std::swap(m_screenWidth, m_screenHeight);
            VideoSizeFor(m_screenWidth, m_screenHeight, m_options.maxSize, width, height);
            Log("rotated " + std::to_string(width) + "x" + std::to_string(height));
        }
    }
}

void Server::AudioLoop(std::unique_ptr<TestMedia::ToneGenerator> tone, std::uint32_t audioId)
{
    // Capture starts now, on the clock the pictures use; the stream's header goes out once it
    // runs, as the server writes it after starting its capture and encoder.
    const auto start = Clock::now();
    Log("audio capture started");
    if (m_options.sendCodecMeta && !Send(m_audio, AndroidDevice::ScrcpyAudioHeader(audioId)))
        return End("audio closed");
    if (!tone->Extradata().empty() && !Send(m_audio, Framed(AndroidDevice::kConfigFlag, tone->Extradata())))
        return End("audio closed");
    const long long startUs =
        m_clockBaseUs + std::chrono::duration_cast<std::chrono::microseconds>(start - m_origin).count();
    const int rate = tone->SampleRate();
    if (m_options.audioCodec == "raw")
    {
        // Raw sound goes out as the capture hands it over: reads of what has come, of sizes the
        // device chooses, up to 4096 bytes (here a fixed irregular round, in sample frames).
        static constexpr int kReads[] = {1000, 240, 1024, 17, 960, 512, 733, 480};
        const int frameBytes = 2 * tone->Channels();
        long long samples = 0;
        for (std::size_t i = 0; !m_ended; ++i)
        {
            std::this_thread::sleep_until(start + std::chrono::microseconds(samples * 1000000 / rate));
            const int count = kReads[i % std::size(kReads)];
            const std::vector<std::int16_t> pcm = tone->PcmS16(samples, count);
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(pcm.data());
            const Bytes data(bytes, bytes + static_cast<std::size_t>(count) * frameBytes);
            if (!Send(m_audio, Framed(static_cast<std::uint64_t>(startUs + samples * 1000000 / rate), data)))
                return End("audio closed");
            samples += count;
        }
        return;
    }
    std::vector<TestMedia::MediaPacket> packets;
    while (!m_ended)
    {
        const long long samples = tone->SamplesEncoded();
        std::this_thread::sleep_until(start + std::chrono::microseconds(samples * 1000000 / rate));
        packets.clear();
        if (!tone->EncodeNext(packets))
            return End("audio encoder failed");
        for (auto& p : packets)
        {
            if (p.pts != TestMedia::kNoPts)
                p.pts = startUs + p.pts * 1000000 / rate;
            if (!Send(m_audio, Framed(static_cast<std::uint64_t>(p.pts), p.data)))
                return End("audio closed");
        }
    }
}

void Server::ControlLoop()
{
    std::vector<std::uint8_t> buffer;
    std::uint8_t chunk[4096];
    while (!m_ended)
    {
        const int n = m_control.Recv(chunk, sizeof(chunk));
        if (n <= 0)
            return End("control closed");
        buffer.insert(buffer.end(), chunk, chunk + n);
        size_t used = 0;
        for (;;)
        {
            std::string line;
            ControlFields f;
            const long taken = ParseControlMessage(buffer.data() + used, buffer.size() - used, line, &f);
            if (taken < 0)
            {
                Sim::AppendLine("control.log", line);
                return End("control message not understood");
            }
            if (taken == 0)
                break;
            used += static_cast<size_t>(taken);
            const std::uint32_t size = m_videoSize;
            if ((f.type == 2 || f.type == 3) &&
                (f.width != static_cast<int>(size >> 16) || f.height != static_cast<int>(size & 0xFFFF)))
                line = "dropped " + line; // an event for another picture size is not applied
            Sim::AppendLine("control.log", line);
            if (f.type == 9)
            {
                {
                    std::lock_guard<std::mutex> guard(m_clipboardLock);
                    m_clipboard = f.text;
                }
                if (f.sequence != 0)
                {
                    Bytes ack{1};
                    AndroidDevice::PutBigEndian(ack, f.sequence, 8);
                    Log(SendControl(ack) ? "clipboard acknowledged" : "acknowledgement not sent");
                }
            }
            else if (f.type == 8)
            {
                // With auto-sync the clipboard goes out when it changes, so a request gets no
                // answer; without it the answer is the text, and nothing when there is none.
                std::optional<std::string> text;
                {
                    std::lock_guard<std::mutex> guard(m_clipboardLock);
                    text = m_clipboard;
                }
                if (m_options.clipboardAutosync)
                    Log("clipboard request unanswered: auto-sync is on");
                else if (!text)
                    Log("clipboard request unanswered: the clipboard is empty");
                else
                    Log(SendControl(ClipboardMessage(*text)) ? "clipboard request answered"
                                                             : "clipboard request not answered");
            }
        }
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<long>(used));
    }
}

// Requests the test leaves in the sim folder.
void Server::CommandLoop()
{
    while (!m_ended)
    {
        std::string text;
        if (Sim::TakeFile("unplug", text))
        {
            Log("unplug");
            return End("unplugged");
        }
        if (Sim::TakeFile("clipboard.send", text))
        {
            {
                std::lock_guard<std::mutex> guard(m_clipboardLock);
                m_clipboard = text;
            }
            // Copied on the phone: only auto-sync tells the PC.
            if (m_options.clipboardAutosync)
                Log(SendControl(ClipboardMessage(text)) ? "clipboard sent" : "clipboard not sent");
            else
                Log("clipboard changed");
        }
        if (Sim::TakeFile("uhid.send", text))
        {
            const Bytes data = FromHexText(text);
            Bytes message{2};
            AndroidDevice::PutBigEndian(message, 1, 2);
            AndroidDevice::PutBigEndian(message, data.size(), 2);
            message.insert(message.end(), data.begin(), data.end());
            Log(SendControl(message) ? "uhid output sent" : "uhid output not sent");
        }
        if (Sim::TakeFile("rotate", text))
            m_rotate = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool Server::OpenConnections()
{
    if (m_options.tunnelForward)
    {
        // adb forward: the PC connects to the forward's port, which leads to the phone's socket.
        int port = 0;
        {
            Sim::TableLock lock("forward.txt");
            for (const auto& line : Sim::ReadLines("forward.txt"))
            {
                std::istringstream words(line);
                std::string s, local, remote;
                if (words >> s >> local >> remote && s == (m_serial.empty() ? "default" : m_serial) &&
                    remote == "localabstract:" + SocketName() && local.rfind("tcp:", 0) == 0)
                    port = std::atoi(local.c_str() + 4);
            }
        }
        if (port > 0)
            m_listener = CTcpSocket::Listen(0x7F000001, static_cast<uint16_t>(port), 3);
        if (!m_listener.IsValid())
        {
            Log("error no forward to localabstract:" + SocketName());
            return false;
        }
        Log("listening port=" + std::to_string(port));
    }
    bool first = true;
    bool ok = true;
    auto open = [&](bool wanted, CTcpSocket& socket, const char* what)
    {
        if (!wanted || !ok)
            return;
        socket = ConnectTunnel(what);
        ok = socket.IsValid();
        // In forward mode the first connection gets one byte, so the PC knows the tunnel is live.
        if (ok && first && m_options.tunnelForward && m_options.sendDummyByte)
            ok = Send(socket, Bytes{0});
        if (ok && first && m_options.sendDeviceMeta)
        {
            const std::string name = DeviceName();
            Bytes meta(kDeviceNameSize, 0);
            std::copy_n(name.begin(), std::min<std::size_t>(name.size(), kDeviceNameSize - 1), meta.begin());
            ok = Send(socket, meta);
        }
        first = false;
    };
    open(m_options.video, m_video, "video");
    open(m_options.audio, m_audio, "audio");
    open(m_options.control, m_control, "control");
    if (m_listener.IsValid())
        m_listener.Close();
    return ok;
}

int Server::Run()
{
    TestMedia::QuietFFmpegLog();
    TakeCpus();
    ScreenSize(m_screenWidth, m_screenHeight);
    std::string uptime;
    if (Sim::ReadFile("uptime", uptime))
        m_clockBaseUs = std::max(0LL, std::atoll(uptime.c_str()));
    m_fps = FrameRate(m_options);
    if (m_options.videoCodec == "h264" && Sim::Exists("replay.video"))
    {
        m_clip = std::make_unique<TestMedia::ReplayClip>();
        if (!TestMedia::ReplayClip::Load(Sim::PathOf("replay.video"), *m_clip))
        {
            Log("warning replay.video unreadable");
            m_clip.reset();
        }
    }
    int width, height;
    VideoSizeFor(m_screenWidth, m_screenHeight, m_options.maxSize, width, height);
    std::unique_ptr<TestMedia::ToneGenerator> tone;
    std::uint32_t audioId = AndroidDevice::kCodecDisabled;
    if (m_options.audio && Sim::Exists("audio.error"))
    {
        // A capture that fails on the phone: the stream says so and carries nothing. Raw sound
        // has no encoder to fail, so it only ever reports the sound as disabled.
        Log("audio error");
        audioId = m_options.audioCodec == "raw" ? AndroidDevice::kCodecDisabled : kAudioCaptureError;
    }
    else if (m_options.audio)
    {
        std::string why;
        TestMedia::ToneOptions to;
        to.sampleRate = 48000;
        to.channels = 2;
        to.pcmFrameSize = 960; // 20 ms
        if (m_options.audioCodec == "raw")
            audioId = AndroidDevice::kCodecRaw;
        else if (m_options.audioCodec == "opus" &&
                 TestMedia::ToneGenerator::HasEncoder(TestMedia::AudioCodec::Opus))
        {
            to.codec = TestMedia::AudioCodec::Opus;
            audioId = AndroidDevice::kCodecOpus;
        }
        else if (m_options.audioCodec == "aac")
        {
            to.codec = TestMedia::AudioCodec::AAC;
            audioId = AndroidDevice::kCodecAAC;
        }
        else if (m_options.audioCodec == "flac")
        {
            to.codec = TestMedia::AudioCodec::FLAC;
            audioId = AndroidDevice::kCodecFLAC;
        }
        if (audioId != AndroidDevice::kCodecDisabled)
            tone = TestMedia::ToneGenerator::Create(to, &why);
        if (!tone)
        {
            // As a phone that cannot capture its sound: the stream says so and carries nothing.
            Log("audio disabled: " + (why.empty() ? "no encoder for " + m_options.audioCodec : why));
            audioId = AndroidDevice::kCodecDisabled;
        }
    }

    m_videoSize = std::uint32_t(width) << 16 | std::uint32_t(height);
    if (!OpenConnections())
    {
        for (CTcpSocket* s : {&m_video, &m_audio, &m_control, &m_listener})
            if (s->IsValid())
                s->Close();
        return 1;
    }
    if (m_options.audio)
    {
        Log(std::string("audio ") + (audioId == kAudioCaptureError              ? "error"
                                     : audioId == AndroidDevice::kCodecDisabled ? "disabled"
                                                                                : m_options.audioCodec));
        // Without a capture running the header says so at once; with one, it waits for it.
        if (!tone && m_options.sendCodecMeta && !Send(m_audio, AndroidDevice::ScrcpyAudioHeader(audioId)))
            End("audio closed");
    }

    m_origin = Clock::now();
    std::vector<std::thread> threads;
    if (m_options.video)
        threads.emplace_back(&Server::VideoLoop, this);
    if (tone)
        threads.emplace_back(&Server::AudioLoop, this, std::move(tone), audioId);
    if (m_control.IsValid())
        threads.emplace_back(&Server::ControlLoop, this);
    threads.emplace_back(&Server::CommandLoop, this);
    for (auto& t : threads)
        t.join();
    for (CTcpSocket* s : {&m_video, &m_audio, &m_control})
        if (s->IsValid())
            s->Close();
    Log("ended " + m_endReason);
    return 0;
}
} // namespace

int RunServer(const ServerOptions& options, const std::string& serial)
{
    Server server(options, serial);
    return server.Run();
}
} // namespace FakePhone
