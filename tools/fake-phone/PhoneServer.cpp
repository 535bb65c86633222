#include "tools/fake-phone/PhoneServer.h"

#include "tests/support/AndroidDeviceFraming.h"
#include "tests/support/ToneGenerator.h"
#include "tests/support/VideoGenerator.h"
#include "tools/SimDir.h"
#include "tools/fake-phone/ControlLog.h"
#include "utility/TcpSocket.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

namespace FakePhone
{
namespace
{
using Clock = std::chrono::steady_clock;
using AndroidDevice::Bytes;

constexpr const char* kVersion = "2.7";

void Log(const std::string& line)
{
    Sim::AppendLine("phone.log", line);
}

bool ParseBool(const std::string& value, bool& out)
{
    if (value == "true")
        out = true;
    else if (value == "false")
        out = false;
    else
        return false;
    return true;
}

bool ParseInt(const std::string& value, int& out)
{
    char* end = nullptr;
    long v = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end || v < -1 || v > 100000000)
        return false;
    out = static_cast<int>(v);
    return true;
}

// Screen size from the sim folder ("WxH"), scaled down to max_size keeping the aspect and
// rounded down to multiples of 8, as encoders want.
void ScreenSize(const ServerOptions& o, int& width, int& height)
{
    width = 1080;
    height = 1920;
    std::string text;
    if (Sim::ReadFile("screen", text))
        std::sscanf(text.c_str(), "%dx%d", &width, &height);
    const int longer = std::max(width, height);
    if (o.maxSize > 0 && longer > o.maxSize)
    {
        width = static_cast<int>(static_cast<long long>(width) * o.maxSize / longer);
        height = static_cast<int>(static_cast<long long>(height) * o.maxSize / longer);
    }
    width = std::max(8, width & ~7);
    height = std::max(8, height & ~7);
}

int FrameRate(const ServerOptions& o)
{
    int fps = 30;
    std::string text;
    if (Sim::ReadFile("fps", text))
        fps = std::max(1, std::atoi(text.c_str()));
    if (o.maxFps > 0)
        fps = std::min(fps, o.maxFps);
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

class Server
{
public:
    Server(const ServerOptions& o, const std::string& serial) : m_options(o), m_serial(serial) {}
    int Run();

private:
    CTcpSocket ConnectTunnel(const char* what);
    bool Send(CTcpSocket& socket, const Bytes& bytes);
    void End(const std::string& why);
    void VideoLoop(std::unique_ptr<TestMedia::VideoGenerator> video, int fps);
    void AudioLoop(std::unique_ptr<TestMedia::ToneGenerator> tone);
    void ControlLoop();
    void CommandLoop();

    ServerOptions m_options;
    std::string m_serial;
    CTcpSocket m_video, m_audio, m_control;
    std::mutex m_controlSend;
    std::atomic<bool> m_ended{false};
    std::mutex m_endLock;
    std::string m_endReason;
};

CTcpSocket Server::ConnectTunnel(const char* what)
{
    const std::string name = m_options.scid.empty() ? "scrcpy" : "scrcpy_" + m_options.scid;
    const int port = Sim::ReversePort(m_serial.empty() ? "default" : m_serial, name);
    if (port <= 0)
    {
        Log(std::string("error no tunnel for localabstract:") + name);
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

void Server::VideoLoop(std::unique_ptr<TestMedia::VideoGenerator> video, int fps)
{
    const bool trace = Sim::Exists("trace");
    const std::string traceFile = "frames" + (m_serial.empty() ? std::string() : "." + m_serial) + ".log";
    TestMedia::MediaPacket config = video->ConfigPacket();
    if (!config.data.empty())
    {
        config.config = true;
        if (!Send(m_video, AndroidDevice::VideoPacket(AndroidDevice::Mode::Scrcpy, config)))
            return End("video closed");
    }
    const auto start = Clock::now();
    std::vector<TestMedia::MediaPacket> packets;
    for (long long n = 0; !m_ended; ++n)
    {
        std::this_thread::sleep_until(start + std::chrono::microseconds(n * 1000000 / fps));
        packets.clear();
        if (!video->EncodeNext(packets))
            return End("video encoder failed");
        for (auto& p : packets)
        {
            const long long number = p.pts; // pts count pictures here
            // The server's time stamps are microseconds.
            if (p.pts != TestMedia::kNoPts)
                p.pts = p.pts * 1000000 / fps;
            if (!Send(m_video, AndroidDevice::VideoPacket(AndroidDevice::Mode::Scrcpy, p)))
                return End("video closed");
            if (trace)
            {
                // When the picture left the phone, on the machine's monotonic clock.
                const auto us =
                    std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch());
                Sim::AppendLine(traceFile, std::to_string(number) + " " + std::to_string(us.count()));
            }
        }
    }
}

void Server::AudioLoop(std::unique_ptr<TestMedia::ToneGenerator> tone)
{
    if (!tone->Extradata().empty())
    {
        TestMedia::MediaPacket config;
        config.data = tone->Extradata();
        if (!Send(m_audio, AndroidDevice::Packet(AndroidDevice::kConfigFlag, config.data)))
            return End("audio closed");
    }
    const auto start = Clock::now();
    std::vector<TestMedia::MediaPacket> packets;
    while (!m_ended)
    {
        const long long samples = tone->SamplesEncoded();
        std::this_thread::sleep_until(start +
                                      std::chrono::microseconds(samples * 1000000 / tone->SampleRate()));
        packets.clear();
        if (!tone->EncodeNext(packets))
            return End("audio encoder failed");
        for (auto& p : packets)
        {
            if (p.pts != TestMedia::kNoPts)
                p.pts = p.pts * 1000000 / tone->SampleRate();
            if (!Send(m_audio, AndroidDevice::AudioPacket(p)))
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
            const long taken = ParseControlMessage(buffer.data() + used, buffer.size() - used, line);
            if (taken < 0)
            {
                Sim::AppendLine("control.log", line);
                return End("control message not understood");
            }
            if (taken == 0)
                break;
            Sim::AppendLine("control.log", line);
            used += static_cast<size_t>(taken);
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
        if (Sim::TakeFile("clipboard.send", text) && m_control.IsValid())
        {
            Bytes message{0};
            AndroidDevice::PutBigEndian(message, text.size(), 4);
            message.insert(message.end(), text.begin(), text.end());
            std::lock_guard<std::mutex> guard(m_controlSend);
            Log(Send(m_control, message) ? "clipboard sent" : "clipboard not sent");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int Server::Run()
{
    TestMedia::QuietFFmpegLog();
    int width, height;
    ScreenSize(m_options, width, height);
    const int fps = FrameRate(m_options);

    TestMedia::VideoOptions vo;
    std::uint32_t videoId = AndroidDevice::kCodecH264;
    if (m_options.videoCodec == "h265")
    {
        vo.codec = TestMedia::VideoCodec::H265;
        videoId = AndroidDevice::kCodecH265;
    }
    else if (m_options.videoCodec == "av1")
    {
        vo.codec = TestMedia::VideoCodec::AV1;
        videoId = AndroidDevice::kCodecAV1;
    }
    vo.width = width;
    vo.height = height;
    vo.fps = fps;
    vo.gopSize = fps * 2;
    std::string why;
    auto video = TestMedia::VideoGenerator::Create(vo, &why);
    if (!video)
    {
        Log("error video encoder: " + why);
        return 1;
    }

    std::unique_ptr<TestMedia::ToneGenerator> tone;
    std::uint32_t audioId = AndroidDevice::kCodecDisabled;
    if (m_options.audio)
    {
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

    m_video = ConnectTunnel("video");
    if (m_options.audio && m_video.IsValid())
        m_audio = ConnectTunnel("audio");
    if (m_options.control && m_video.IsValid() && (!m_options.audio || m_audio.IsValid()))
        m_control = ConnectTunnel("control");
    if (!m_video.IsValid() || (m_options.audio && !m_audio.IsValid()) ||
        (m_options.control && !m_control.IsValid()))
    {
        for (CTcpSocket* s : {&m_video, &m_audio, &m_control})
            if (s->IsValid())
                s->Close();
        return 1;
    }
    Log("video " + m_options.videoCodec + " " + std::to_string(width) + "x" + std::to_string(height) + " " +
        std::to_string(fps) + "fps");
    if (!Send(m_video, AndroidDevice::ScrcpyVideoHeader(videoId, width, height, DeviceName())))
        End("video closed");
    if (m_options.audio)
    {
        Log(std::string("audio ") +
            (audioId == AndroidDevice::kCodecDisabled ? "disabled" : m_options.audioCodec));
        if (!Send(m_audio, AndroidDevice::ScrcpyAudioHeader(audioId)))
            End("audio closed");
    }

    std::vector<std::thread> threads;
    threads.emplace_back(&Server::VideoLoop, this, std::move(video), fps);
    if (tone)
        threads.emplace_back(&Server::AudioLoop, this, std::move(tone));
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

bool ParseServerArgs(const std::vector<std::string>& args, ServerOptions& o, std::string& error)
{
    if (args.empty() || args[0] != kVersion)
    {
        error = std::string("The server version (") + kVersion + ") does not match the client (" +
                (args.empty() ? "none" : args[0]) + ")";
        return false;
    }
    // Keys the server knows; the ones the simulation has no use for are accepted and ignored.
    static const std::set<std::string> known = {"scid",
                                                "log_level",
                                                "video_bit_rate",
                                                "audio_bit_rate",
                                                "max_size",
                                                "max_fps",
                                                "lock_video_orientation",
                                                "crop",
                                                "control",
                                                "display_id",
                                                "stay_awake",
                                                "video_codec",
                                                "video_codec_options",
                                                "audio",
                                                "audio_codec",
                                                "audio_codec_options",
                                                "audio_source",
                                                "video_encoder",
                                                "audio_encoder",
                                                "tunnel_forward",
                                                "show_touches",
                                                "power_off_on_close",
                                                "clipboard_autosync",
                                                "downsize_on_error",
                                                "cleanup",
                                                "power_on",
                                                "list_encoders",
                                                "list_displays",
                                                "list_cameras",
                                                "list_camera_sizes",
                                                "send_device_meta",
                                                "send_frame_meta",
                                                "send_dummy_byte",
                                                "send_codec_meta",
                                                "raw_stream",
                                                "video",
                                                "video_source",
                                                "camera_id",
                                                "camera_size",
                                                "camera_facing",
                                                "camera_ar",
                                                "camera_fps",
                                                "camera_high_speed"};
    Log("args " +
        [&]
        {
            std::string all;
            for (const auto& a : args)
                all += (all.empty() ? "" : " ") + a;
            return all;
        }());
    for (size_t i = 1; i < args.size(); ++i)
    {
        const std::string& a = args[i];
        const size_t eq = a.find('=');
        if (eq == std::string::npos)
        {
            error = "Invalid key=value pair: \"" + a + "\"";
            return false;
        }
        const std::string key = a.substr(0, eq);
        const std::string value = a.substr(eq + 1);
        bool ok = true;
        if (!known.count(key))
        {
            Log("warning Unknown server option: " + key);
            std::fprintf(stderr, "WARN: Unknown server option: %s\n", key.c_str());
            continue;
        }
        if (key == "scid")
        {
            ok = !value.empty() && value.size() <= 8 &&
                 value.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
            o.scid = value;
            if (ok)
                o.scid = std::string(8 - value.size(), '0') + value;
        }
        else if (key == "max_size")
            ok = ParseInt(value, o.maxSize);
        else if (key == "max_fps")
            ok = ParseInt(value, o.maxFps);
        else if (key == "video_codec")
        {
            ok = value == "h264" || value == "h265" || value == "av1";
            o.videoCodec = value;
        }
        else if (key == "audio_codec")
        {
            ok = value == "opus" || value == "aac" || value == "flac" || value == "raw";
            o.audioCodec = value;
        }
        else if (key == "audio")
            ok = ParseBool(value, o.audio);
        else if (key == "control")
            ok = ParseBool(value, o.control);
        if (!ok)
        {
            error = "Invalid value for " + key + ": \"" + value + "\"";
            return false;
        }
    }
    return true;
}

int RunServer(const ServerOptions& options, const std::string& serial)
{
    Server server(options, serial);
    return server.Run();
}
} // namespace FakePhone
