// Three iPhones mirror at once over AirPlay (AAC-LC, ALAC and AAC-ELD sound), each a simulated
// phone in a child process talking to the stand-in library over loopback: pictures into each
// window's cache, sound out of SDL's disk driver at the level sent, stills as pictures, volume
// into the sound output. A fourth is refused, a fifth gets no window; then one phone is
// unplugged, one window closed, and the receiver stopped with the last phone still live.
#include "mirror/ios/AirPlayPlayManager.h"
#include "mirror/ios/AirPlayServerManager.h"
#include "mirror/media/FFmpeg.h"
#include "mirror/media/FrameSinkAudioPlayer.h"
#include "mirror/media/FrameSinkVideoCache.h"
#include "mirror/media/PacketSinkDeCoder.h"
#include "mirror/media/SdlAudioSystem.h"
#include "tests/support/AirPlayAudioFrames.h"
#include "tests/support/FakePhoneProcess.h"
#include "tests/support/FrameNumberPicture.h"
#include "tests/support/MediaPacket.h"
#include "tests/support/PlayedSound.h"
#include "tests/support/RecordingSinks.h"
#include "tests/support/SimDevices.h"
#include "tests/support/TestEvent.h"
#include "tests/support/ToneGenerator.h"
#include "tests/support/WindowServerNotify.h"
#include "utility/CommandLineArgs.h"
#include "utility/ProcessEx.h"
#include "utility/TextConv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

using vnsm_test::SimDevices;

namespace
{
constexpr int kPngStill = 60000;
constexpr int kJpegStill = 60001;
constexpr int kEldEnergy = 82; // as the simulated phone sends it

// What a mirror window holds for its phone; the sinks outlive the connection that feeds them.
struct MirrorWindow
{
    MirrorWindow()
    {
        videoDecoder.AddFrameSink(&cache);
        audioDecoder.AddFrameSink(&player);
        audioDecoder.AddFrameSink(&sound);
        connection.SetServerNotify(&notify);
        connection.VideoStream().AddSink(&videoDecoder);
        connection.AudioStream().AddSink(&audioDecoder);
    }
    void Close()
    {
        connection.Stop();
        connection.WaitStop();
    }
    // Picture numbers from the cache until `done` holds for them.
    bool Collect(std::vector<int>& numbers, int width, const std::function<bool()>& done)
    {
        return TestMedia::WaitUntil(
            [&]
            {
                if (AVFrame* frame = cache.TakeFrame())
                {
                    EXPECT_EQ(frame->width, width) << "a picture of another phone";
                    numbers.push_back(TestMedia::ReadPictureNumber(frame));
                    av_frame_free(&frame);
                }
                return done();
            },
            20000);
    }

    PacketSinkDeCoder videoDecoder, audioDecoder;
    FrameSinkVideoCache cache;
    FrameSinkAudioPlayer player;
    TestMedia::RecordingFrameSink sound; // tells when the sound pump has closed its decoder
    vnsm_test::WindowServerNotify notify{player};
    IOS::AirPlayPlayManager connection;
};

// The iOS page: admits every key but "refuse", gives each prepared key its window and none to
// the others.
class IosPage : public IOS::IAirPlayConnectNotify
{
public:
    explicit IosPage(std::map<std::string, MirrorWindow*> windows) : m_windows(std::move(windows)) {}
    bool OnConnectRequest(int id, const std::uint8_t* key, int keyLength) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const std::string k(reinterpret_cast<const char*>(key), static_cast<std::size_t>(keyLength));
        m_keys[id] = k;
        return k != "refuse";
    }
    IOS::AirPlayPlayManager* OnNewConnection(int id, const std::wstring& name) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_names[m_keys[id]] = WideToUtf8(name);
        const auto it = m_windows.find(m_keys[id]);
        return it == m_windows.end() ? nullptr : &it->second->connection;
    }
    void OnDisconnected(int id) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_gone.push_back(m_keys[id]);
    }
    std::vector<std::string> Gone()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_gone;
    }
    std::string NameOf(const std::string& key)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_names[key];
    }

private:
    std::mutex m_lock;
    std::map<std::string, MirrorWindow*> m_windows;
    std::map<int, std::string> m_keys;
    std::map<std::string, std::string> m_names;
    std::vector<std::string> m_gone;
};

struct Phone : vnsm_test::FakePhoneProcess
{
    Phone(const std::string& key, const std::string& audio, int width)
        : FakePhoneProcess({L"airplay", Utf8ToWide("key=" + key),
                            QuoteCommandLineArg(Utf8ToWide("name=" + key + " 的 iPhone")),
                            Utf8ToWide("audio=" + audio), Utf8ToWide("width=" + std::to_string(width)),
                            L"height=96", L"volume=100", L"seconds=120"})
    {
    }
};

// The level of the 10 ms stretches (at 44.1 kHz) that hold sound.
double SoundLevel(const std::vector<std::int16_t>& samples, std::size_t& stretches)
{
    return TestMedia::PlayedLevel(samples, 441 * 2, stretches);
}

// FFmpeg's own decode of the ELD frames the phone sends, measured the same way.
double EldReferenceLevel()
{
    const std::uint8_t config[] = {0xF8, 0xE8, 0x50, 0x00};
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->sample_rate = 44100;
    av_channel_layout_default(&ctx->ch_layout, 2);
    ctx->extradata = static_cast<std::uint8_t*>(av_mallocz(sizeof config + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(ctx->extradata, config, sizeof config);
    ctx->extradata_size = sizeof config;
    std::vector<std::int16_t> samples;
    if (avcodec_open2(ctx, codec, nullptr) == 0)
    {
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        for (int i = 0; i < 200; ++i)
        {
            const auto bytes = TestMedia::EldNoiseFrame(kEldEnergy);
            av_new_packet(packet, static_cast<int>(bytes.size()));
            std::memcpy(packet->data, bytes.data(), bytes.size());
            avcodec_send_packet(ctx, packet);
            av_packet_unref(packet);
            while (avcodec_receive_frame(ctx, frame) == 0)
            {
                for (int s = 0; s < frame->nb_samples; ++s)
                    for (int c = 0; c < 2; ++c)
                    {
                        const float v = reinterpret_cast<const float*>(frame->extended_data[c])[s];
                        samples.push_back(
                            static_cast<std::int16_t>(std::lrint(std::clamp(v, -1.0f, 1.0f) * 32767)));
                    }
                av_frame_unref(frame);
            }
        }
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
    avcodec_free_context(&ctx);
    std::size_t stretches = 0;
    return SoundLevel(samples, stretches);
}

bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}
} // namespace

TEST(AirPlay, ThreeIPhonesMirrorAtOnceAndEndCleanly)
{
    TestMedia::QuietFFmpegLog();
    SimDevices sim;
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    struct Kind
    {
        std::string key, audio;
        int width;
    };
    const std::vector<Kind> kinds = {{"lc", "lc", 160}, {"alac", "alac", 192}, {"eld", "eld", 224}};
    std::map<std::string, MirrorWindow> windows;
    std::map<std::string, MirrorWindow*> prepared;
    for (const auto& k : kinds)
        prepared[k.key] = &windows[k.key];
    IosPage page(prepared);
    IOS::AirPlayServerManager receiver;
    receiver.SetConnectNotify(&page);
    receiver.ChangeResolution(1920, 1080, 60, 60);
    ASSERT_EQ(receiver.StartServer("VN PC", 1920, 1080, 5), 0);

    // One phone at a time until its sound device is open: each device writes the file named
    // when it opens.
    std::map<std::string, std::unique_ptr<Phone>> phones;
    for (const auto& k : kinds)
    {
        const std::string file = sim.PathOf("sound." + k.key + ".raw");
        {
            // The other phones' sound threads run meanwhile: change the environment only while
            // no sound device opens, as every open holds this lock.
            auto audio = SdlAudioSystem::Lock();
            ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        }
        phones[k.key] = std::make_unique<Phone>(k.key, k.audio, k.width);
        ASSERT_TRUE(phones[k.key]->started);
        ASSERT_TRUE(TestMedia::WaitUntil([&] { return std::filesystem::exists(file); }, 20000)) << k.key;
    }

    // Pictures reach each phone's own window in rising order.
    for (const auto& k : kinds)
    {
        SCOPED_TRACE(k.key);
        MirrorWindow& w = windows[k.key];
        ASSERT_TRUE(w.notify.WaitFor("started"));
        ASSERT_TRUE(w.notify.WaitFor("volume:100"));
        std::vector<int> numbers;
        ASSERT_TRUE(w.Collect(numbers, k.width, [&] { return numbers.size() >= 8; }));
        EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end())) << ::testing::PrintToString(numbers);
        EXPECT_LT(numbers.front(), numbers.back());
        EXPECT_GE(*std::min_element(numbers.begin(), numbers.end()), 0) << "every picture carries its number";
        EXPECT_EQ(page.NameOf(k.key), k.key + " 的 iPhone");
    }

    // Stills arrive as pictures, then mirroring resumes.
    {
        MirrorWindow& w = windows["lc"];
        std::vector<int> numbers;
        sim.Write("airplay.lc.png", "");
        ASSERT_TRUE(w.Collect(numbers, 160, [&] { return !numbers.empty() && numbers.back() == kPngStill; }));
        sim.Write("airplay.lc.jpeg", "");
        ASSERT_TRUE(w.Collect(numbers, 160, [&] { return numbers.back() == kJpegStill; }));
        const std::size_t stills = numbers.size();
        sim.Write("airplay.lc.video", "");
        ASSERT_TRUE(w.Collect(numbers, 160,
                              [&] { return numbers.size() >= stills + 3 && numbers.back() < kPngStill; }));
    }

    // A fourth phone is refused, a fifth gets no window and is dropped.
    Phone refused("refuse", "lc", 160);
    EXPECT_EQ(refused.Exit(), 3);
    EXPECT_TRUE(sim.WaitForLine("airplay.refuse.log", "refused"));
    Phone nobody("nobody", "lc", 160);
    EXPECT_EQ(nobody.Exit(), 0);
    EXPECT_TRUE(sim.WaitForLine("airplay.nobody.log", "ended"));
    EXPECT_TRUE(TestMedia::WaitUntil([&] { return Contains(page.Gone(), "nobody"); }));

    // Half a second of sound at least from each phone.
    for (const auto& k : kinds)
        ASSERT_TRUE(TestMedia::WaitForPlayedSound(sim.PathOf("sound." + k.key + ".raw"), 441 * 2, 50)) << k.key;

    // Unplugged: the window hears of the end from the phone.
    sim.Write("airplay.lc.unplug", "");
    ASSERT_TRUE(windows["lc"].notify.WaitFor("stopped"));
    EXPECT_TRUE(TestMedia::WaitUntil([&] { return Contains(page.Gone(), "lc"); }));
    windows["lc"].Close();
    // The window closes: the phone is let go, and no error is reported.
    windows["alac"].Close();
    EXPECT_TRUE(sim.WaitForLine("airplay.alac.log", "ended"));
    // The phone ends its sound: the sound pump ends, the picture goes on.
    EXPECT_EQ(windows["eld"].sound.Closes(), 0);
    sim.Write("airplay.eld.audiostop", "");
    EXPECT_TRUE(TestMedia::WaitUntil([&] { return windows["eld"].sound.Closes() == 1; }, 20000));
    std::vector<int> afterSound;
    EXPECT_TRUE(windows["eld"].Collect(afterSound, 224, [&] { return afterSound.size() >= 3; }));
    // The receiver stops with a phone still live.
    receiver.StopServerAsync();
    EXPECT_TRUE(TestMedia::WaitUntil([&] { return receiver.IsStopFinished(10); }, 20000));
    ASSERT_TRUE(windows["eld"].notify.WaitFor("stopped"));
    windows["eld"].Close();
    EXPECT_TRUE(sim.WaitForLine("airplay.eld.log", "ended"));
    for (const auto& k : kinds)
        EXPECT_EQ(phones[k.key]->Exit(), 0) << k.key;
    EXPECT_EQ(windows["lc"].notify.Events(),
              (std::vector<std::string>{"started", "volume:100", "error:msg:mirror", "stopped"}));
    EXPECT_EQ(windows["alac"].notify.Events(),
              (std::vector<std::string>{"started", "volume:100", "stopped"}));
    EXPECT_EQ(windows["eld"].notify.Events(),
              (std::vector<std::string>{"started", "volume:100", "error:msg:mirror", "stopped"}));
    EXPECT_TRUE(sim.WaitForLine("airplay.lc.log", "unplugged"));
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::unsetenv("SDL_DISKAUDIOFILE");

    // Each phone's sound came out at the level it was sent with.
    const int amplitude = TestMedia::ToneOptions{}.amplitude;
    const std::map<std::string, std::pair<double, double>> expected = {
        {"lc", {amplitude / std::sqrt(2.0), 0.05}},
        {"alac", {amplitude / std::sqrt(2.0), 0.02}},
        {"eld", {EldReferenceLevel(), 0.10}},
    };
    for (const auto& [key, level] : expected)
    {
        SCOPED_TRACE(key);
        std::size_t stretches = 0;
        const double played =
            SoundLevel(TestMedia::ReadS16File(sim.PathOf("sound." + key + ".raw")), stretches);
        EXPECT_GE(stretches, 20u) << "at least 200 ms of sound";
        EXPECT_GT(level.first, 500);
        EXPECT_NEAR(played, level.first, level.first * level.second);
    }
}
