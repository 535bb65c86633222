// The simulated iPhone of the AirPlay road. It connects to the stand-in AirPlay library on the
// port in $VNSM_SIM_DIR/airplay.port, sends its key and, once admitted, its name, the picture
// format, the sound format and the volume, then H.264 (parameter sets inside the key frames)
// and sound in real time, numbered as FrameNumberPicture.h draws them.
//
// Arguments (key=value): key, name, audio=lc|alac|eld|none, width, height, fps, volume,
// seconds (how long to stream at most; 0: until ended, capped at 10 minutes).
// Command files in $VNSM_SIM_DIR, each taken when seen (<key> is the phone's key):
//   airplay.<key>.png / .jpeg   send a numbered still (60000 / 60001) and hold the picture
//   airplay.<key>.video         send the picture format again and resume H.264
//   airplay.<key>.audiostop     send the end of sound and stop sending it
//   airplay.<key>.unplug        close the connection and end
// Log airplay.<key>.log: "admitted", "refused", "png", "jpeg", "video", "audiostop", "unplugged",
// "ended" (the receiver closed), "done" (time is up). With "trace" in the folder,
// frames.<key>.log gets "<picture number> <monotonic us>" for every picture once it is written
// to the socket. With replay.video in the folder (a ReplayClip of the same size and rate) the
// phone sends that clip over and over instead of encoding live; with cpus it runs on those cores.
#include "tools/fake-phone/AirPlayMode.h"

#include "tests/support/AirPlayAudioFrames.h"
#include "tests/support/AirPlaySender.h"
#include "tests/support/ReplayClip.h"
#include "tests/support/StillPicture.h"
#include "tests/support/ToneGenerator.h"
#include "tests/support/VideoGenerator.h"
#include "tools/SimDir.h"
#include "tools/fake-phone/IPhoneArgs.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace FakePhone
{
namespace
{
using Clock = std::chrono::steady_clock;

constexpr int kPngStill = 60000;
constexpr int kJpegStill = 60001;
constexpr int kEldEnergy = 82;
constexpr int kSampleRate = 44100;

// The sound source of one format: gives the next frame and its length in samples.
class SoundSource
{
public:
    explicit SoundSource(const std::string& kind) : m_kind(kind)
    {
        TestMedia::ToneOptions options;
        options.sampleRate = kSampleRate;
        options.channels = 2;
        if (kind == "lc")
        {
            options.codec = TestMedia::AudioCodec::AAC;
            m_tone = TestMedia::ToneGenerator::Create(options);
        }
        else if (kind == "alac")
        {
            options.pcmFrameSize = TestMedia::kAlacFrameSamples;
            m_tone = TestMedia::ToneGenerator::Create(options);
        }
    }
    bool Valid() const { return m_kind == "eld" || m_tone != nullptr; }
    int Type() const { return m_kind == "eld" ? 0 : m_kind == "lc" ? 1 : 2; }
    int FrameSamples() const
    {
        if (m_kind == "eld")
            return TestMedia::kEldFrameSamples;
        return m_tone->FrameSize();
    }
    // Frames ready to send; empty while an encoder still fills its delay.
    std::vector<TestMedia::MediaPacket> Next()
    {
        std::vector<TestMedia::MediaPacket> out;
        if (m_kind == "eld")
        {
            TestMedia::MediaPacket packet;
            packet.data = TestMedia::EldNoiseFrame(kEldEnergy);
            packet.pts = m_samples;
            out.push_back(std::move(packet));
        }
        else
        {
            m_tone->EncodeNext(out);
            if (m_kind == "alac")
                for (auto& packet : out)
                    packet.data =
                        TestMedia::AlacFrame(reinterpret_cast<const std::int16_t*>(packet.data.data()));
        }
        m_samples += FrameSamples();
        return out;
    }

private:
    std::string m_kind;
    std::unique_ptr<TestMedia::ToneGenerator> m_tone;
    long long m_samples = 0;
};

// Waits a while for the receiver to listen: the phone may be started along with it.
bool ConnectToReceiver(TestMedia::AirPlaySender& sender)
{
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline)
    {
        const int port = TestMedia::AirPlayPort();
        if (port > 0 && sender.Connect(port))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}
} // namespace

int RunAirPlay(const std::vector<std::string>& args)
{
    bool ok = true;
    auto values = ParseKeyValues("airplay",
                                 {{"key", "iphone"},
                                  {"name", "Sim iPhone"},
                                  {"audio", "lc"},
                                  {"width", "160"},
                                  {"height", "96"},
                                  {"fps", "30"},
                                  {"volume", "80"},
                                  {"seconds", "0"}},
                                 args, ok);
    if (!ok)
        return 2;
    const std::string key = values["key"];
    Sim::TakeCpus();
    const std::string log = "airplay." + key + ".log";
    const IPhonePicture picture = ReadPicture(values);
    const int width = picture.width;
    const int height = picture.height;
    const int fps = picture.fps;
    const int seconds = picture.seconds;
    TestMedia::ReplayClip clip;
    const bool replay = Sim::Exists("replay.video") && TestMedia::ReplayClip::Load(Sim::PathOf("replay.video"), clip) &&
                        clip.width == width && clip.height == height && clip.fps == fps && !clip.pictures.empty();
    auto video = replay ? nullptr : CreateVideo(picture);
    long long replayed = 0;
    std::unique_ptr<SoundSource> sound;
    if (values["audio"] != "none")
    {
        sound = std::make_unique<SoundSource>(values["audio"]);
        if (!sound->Valid())
        {
            std::fprintf(stderr, "fake-phone airplay: no sound source %s\n", values["audio"].c_str());
            return 2;
        }
    }
    if (!video && !replay)
        return 2;

    TestMedia::AirPlaySender sender;
    if (!ConnectToReceiver(sender))
    {
        Sim::AppendLine(log, "no receiver");
        return 1;
    }
    if (!sender.Request(key))
    {
        Sim::AppendLine(log, "refused");
        return 3;
    }
    Sim::AppendLine(log, "admitted");
    bool sent = sender.SendName(values["name"]) && sender.SendVideoFormat(width, height) &&
                (!sound || sender.SendAudioFormat(2, kSampleRate, sound->Type())) &&
                sender.SendVolume(std::atoi(values["volume"].c_str()));

    const bool trace = Sim::Exists("trace");
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    auto nextVideo = start;
    auto nextAudio = start;
    long long audioSamples = 0;
    bool videoOn = true;
    std::string reason = "ended";
    std::string text;
    while (sent)
    {
        const auto now = Clock::now();
        if (now >= end)
        {
            reason = "done";
            break;
        }
        if (Sim::TakeFile("airplay." + key + ".unplug", text))
        {
            reason = "unplugged";
            break;
        }
        if (sender.PeerClosed())
            break;
        for (const char* still : {"png", "jpeg"})
        {
            if (Sim::TakeFile("airplay." + key + "." + still, text))
            {
                const bool png = std::string(still) == "png";
                const auto bytes = TestMedia::EncodeStill(png ? kPngStill : kJpegStill, width, height, png);
                sent = sent && !bytes.empty() && sender.SendImage(bytes.data(), bytes.size());
                videoOn = false;
                Sim::AppendLine(log, still);
            }
        }
        if (Sim::TakeFile("airplay." + key + ".video", text))
        {
            sent = sent && sender.SendVideoFormat(width, height);
            videoOn = true;
            nextVideo = now;
            Sim::AppendLine(log, "video");
        }
        if (sound && Sim::TakeFile("airplay." + key + ".audiostop", text))
        {
            sent = sent && sender.SendAudioStop();
            sound.reset();
            Sim::AppendLine(log, "audiostop");
        }
        if (videoOn && now >= nextVideo)
        {
            std::vector<TestMedia::MediaPacket> packets;
            int number = 0;
            if (replay)
            {
                // The clip's pictures carry their numbers; its parameter sets ride in its key frames.
                const auto& next = clip.pictures[static_cast<std::size_t>(replayed) % clip.pictures.size()];
                number = static_cast<int>(replayed); // goes on counting; the drawn numbers repeat
                packets.push_back(next);
                packets.back().pts = replayed++;
            }
            else
            {
                number = video->PicturesEncoded();
                video->EncodeNext(packets);
            }
            for (const auto& packet : packets)
                sent = sent && sender.SendVideoData(packet.pts, packet.data.data(), packet.data.size());
            if (trace)
            {
                // Stamped once on the wire: the phone's own drawing and encoding are not the road's.
                const auto us =
                    std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch());
                Sim::AppendLine("frames." + key + ".log",
                                std::to_string(number) + " " + std::to_string(us.count()));
            }
            nextVideo += std::chrono::microseconds(1000000 / fps);
        }
        if (sound && now >= nextAudio)
        {
            for (const auto& packet : sound->Next())
                sent = sent && sender.SendAudioData(packet.pts, packet.data.data(), packet.data.size());
            audioSamples += sound->FrameSamples();
            nextAudio = start + std::chrono::microseconds(audioSamples * 1000000 / kSampleRate);
        }
        auto wake = now + std::chrono::milliseconds(5);
        if (videoOn)
            wake = std::min(wake, nextVideo);
        if (sound)
            wake = std::min(wake, nextAudio);
        std::this_thread::sleep_until(wake);
    }
    sender.Close();
    Sim::AppendLine(log, reason);
    return 0;
}
} // namespace FakePhone
