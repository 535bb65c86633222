#include "mirror/media/FFmpeg.h"
#include "mirror/media/FrameSinkAudioPlayer.h"
#include "mirror/media/PacketSinkDeCoder.h"
#include "mirror/media/SdlAudioSystem.h"
#include "platform/win/DebugOutput.h"
#include "tests/support/PacketListStream.h"
#include "tests/support/PlayedSound.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/TestEvent.h"
#include "tests/support/ToneGenerator.h"
#include "tests/support/UiThread.h"
#include "utility/MainWindowRef.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace TestMedia;
namespace fs = std::filesystem;

namespace
{
// The SDL audio variables of one test, set before any thread of the test starts and put back
// after the last has ended: setenv beside a thread's getenv may free the environment it reads.
// The disk driver writes to out.raw in a folder of the test's own unless told another file.
struct AudioVars
{
    AudioVars(const char* driver, const std::string& diskFile)
    {
        char pattern[] = "/tmp/vnsm_audio_XXXXXX";
        dir = mkdtemp(pattern);
        setenv("SDL_AUDIODRIVER", driver, 1);
        setenv("SDL_DISKAUDIOFILE", diskFile.empty() ? (dir + "/out.raw").c_str() : diskFile.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "5", 1); // faster than real time, slow enough to keep files small
    }
    ~AudioVars()
    {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("SDL_DISKAUDIOFILE");
        fs::remove_all(dir);
    }
    std::string dir;
};

// Sets the SDL audio environment for one test, with a main window on a UI thread of its own
// that records what it is sent, and puts the defaults back afterwards.
class AudioEnv
{
public:
    explicit AudioEnv(const char* driver, const std::string& diskFile = {})
        : m_vars(driver, diskFile), dir(m_vars.dir)
    {
        m_ui.Run([this] { m_main = MakeWindow(&m_recorder); });
        m_oldMain = MainWindowRef::Get();
        MainWindowRef::Set(m_main);
        m_oldFallback = SdlAudioSystem::FallbackDrivers();
        SdlAudioSystem::SetFallbackDrivers({});
    }
    ~AudioEnv()
    {
        MainWindowRef::Set(m_oldMain);
        m_ui.Run([this] { DestroyWindow(m_main); });
        SdlAudioSystem::SetFallbackDrivers(m_oldFallback);
        EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "every player gave its audio references back";
    }
    // The audio-failure notices the main window has received so far.
    std::vector<Seen> Notices()
    {
        m_ui.Run([] {}); // the UI thread has handled whatever was posted before
        std::vector<Seen> notices;
        for (const Seen& s : m_recorder.From(UM_AUDIO_INIT_FAILED))
            if (s.msg == UM_AUDIO_INIT_FAILED)
                notices.push_back(s);
        return notices;
    }

private:
    AudioVars m_vars;

public:
    const std::string& dir;

private:
    UiThread m_ui;
    Recorder m_recorder;
    HWND m_main = nullptr;
    HWND m_oldMain = nullptr;
    std::vector<std::string> m_oldFallback;
};

struct Context
{
    AVCodecContext* c = avcodec_alloc_context3(nullptr);
    Context(int rate, int channels)
    {
        c->sample_rate = rate;
        av_channel_layout_default(&c->ch_layout, channels);
    }
    ~Context() { avcodec_free_context(&c); }
};

struct FramePtr
{
    AVFrame* f = av_frame_alloc();
    ~FramePtr() { av_frame_free(&f); }
};

// A packed S16 frame of the tone starting at sample `first`.
void ToneFrame(AVFrame* frame, const ToneGenerator& tone, long long first, int samples)
{
    av_frame_unref(frame);
    frame->format = AV_SAMPLE_FMT_S16;
    frame->sample_rate = tone.SampleRate();
    frame->nb_samples = samples;
    av_channel_layout_default(&frame->ch_layout, tone.Channels());
    ASSERT_EQ(av_frame_get_buffer(frame, 1), 0);
    const std::vector<int16_t> pcm = tone.PcmS16(first, samples);
    std::memcpy(frame->data[0], pcm.data(), pcm.size() * 2);
}

long long FileSize(const std::string& path)
{
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : static_cast<long long>(size);
}

std::vector<int16_t> FillBytes(FrameSinkAudioPlayer& player, int bytes)
{
    std::vector<int16_t> out(bytes / 2, 0x5555);
    player.Fill(reinterpret_cast<uint8_t*>(out.data()), bytes);
    return out;
}
} // namespace

TEST(FrameSinkAudioPlayer, PlaysAToneThroughTheDecoderAtTheWindowsVolume)
{
    struct Case
    {
        AudioCodec codec;
        int rate, channels;
        int volume;
        double tolerance; // relative, of the level; 0: sample-exact
    };
    const Case cases[] = {
        {AudioCodec::PcmS16, 48000, 2, 100, 0}, {AudioCodec::PcmS16, 48000, 2, 50, 0},
        {AudioCodec::AAC, 44100, 1, 100, 0.1},  {AudioCodec::AAC, 44100, 1, 50, 0.1},
        {AudioCodec::Opus, 48000, 2, 50, 0.1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << ToneGenerator::CodecName(c.codec) << " at " << c.volume << "%");
        constexpr int kAmplitude = 12000;
        auto tone = ToneGenerator::Create({.codec = c.codec,
                                           .sampleRate = c.rate,
                                           .channels = c.channels,
                                           .frequency = 750,
                                           .amplitude = kAmplitude});
        if (!tone)
            continue;
        // A quarter second: below the 333 ms the player lets queue up, so nothing is dropped
        // however fast the stream pushes.
        const auto packets = tone->EncodeAll(c.rate / 4);

        AudioEnv env("disk");
        const std::string out = env.dir + "/out.raw";
        // The sinks outlive the stream, whose destructor joins its pump.
        PacketSinkDeCoder decoder;
        FrameSinkAudioPlayer player;
        AVCodecParameters* params = avcodec_parameters_alloc();
        tone->FillParameters(params, true);
        PacketListStream stream(params);
        avcodec_parameters_free(&params);
        stream.Add(packets);
        stream.KeepOpen(true); // a live source that went quiet: the sound must play out
        player.SetVolume(c.volume);
        decoder.AddFrameSink(&player);
        stream.AddSink(&decoder);
        ASSERT_TRUE(stream.Start());
        ASSERT_TRUE(stream.WaitAllPushed()) << "packets sent " << stream.PacketsSent();
        ASSERT_NE(player.Device(), 0u);
        EXPECT_EQ(player.DeviceFormat().freq, c.rate);
        EXPECT_EQ(player.DeviceFormat().channels, c.channels);
        ASSERT_TRUE(WaitUntil([&] { return player.QueuedFrames() == 0; }));
        // The last frame may still be in the device's current buffer: let two more buffers out.
        const long long written = FileSize(out);
        ASSERT_TRUE(WaitUntil([&] { return FileSize(out) >= written + 2LL * player.DeviceFormat().size; }));
        stream.RequestStop(); // closes the decoder, which closes the player and its file
        stream.Stop();
        EXPECT_EQ(player.Device(), 0u);

        const std::vector<int16_t> played = ReadS16File(out);
        ASSERT_FALSE(played.empty());
        const int mix = c.volume * 128 / 100;
        if (c.tolerance == 0)
        {
            // Sample-exact: the tone as the mixer scales it, nothing lost or repeated, whatever
            // silence the device played around it.
            std::vector<int16_t> want = tone->PcmS16(0, static_cast<int>(tone->SamplesEncoded()));
            for (int16_t& s : want)
                s = static_cast<int16_t>(s * mix / 128);
            const SampleLevel got = MeasureS16(played.data(), played.size());
            const SampleLevel expected = MeasureS16(want.data(), want.size());
            EXPECT_EQ(got.peak, expected.peak);
            const double gotEnergy = got.rms * got.rms * static_cast<double>(got.count);
            const double wantEnergy = expected.rms * expected.rms * static_cast<double>(expected.count);
            EXPECT_NEAR(gotEnergy, wantEnergy, wantEnergy * 1e-9);
        }
        else
        {
            // Lossy codecs: the level of the steady tone, as the median of 10 ms windows with sound.
            const std::size_t window = static_cast<std::size_t>(c.rate / 100 * c.channels);
            std::vector<double> levels;
            for (std::size_t i = 0; i + window <= played.size(); i += window)
            {
                const SampleLevel l = MeasureS16(played.data() + i, window);
                if (l.rms > 100)
                    levels.push_back(l.rms);
            }
            ASSERT_GE(levels.size(), 15u) << "about 250 ms of sound";
            std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
            const double wantRms = kAmplitude * mix / 128 / std::sqrt(2.0);
            EXPECT_NEAR(levels[levels.size() / 2], wantRms, wantRms * c.tolerance);
        }
    }
}

TEST(FrameSinkAudioPlayer, MissingDeviceIsReportedOnceAndSoundIsDropped)
{
    struct Case
    {
        const char* name;
        const char* driver;
        std::vector<std::string> fallback;
        bool wantDevice;
    };
    const Case cases[] = {
        {"audio does not start", "nosuchdriver", {"dummy"}, false},
        {"no device in any format", "disk", {}, false},
        {"no fallback driver works", "disk", {"nosuchdriver"}, false},
        {"a fallback driver rescues", "disk", {"nosuchdriver", "dummy"}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The disk driver cannot create its file here, so it opens no device at all.
        AudioEnv env(c.driver, "/nonexistent-vnsm-dir/out.raw");
        SdlAudioSystem::SetFallbackDrivers(c.fallback);
        std::vector<std::wstring> lines;
        std::mutex linesLock;
        auto oldSink = DebugOutput::SetSink(
            [&](const std::wstring& line)
            {
                std::lock_guard<std::mutex> lock(linesLock);
                lines.push_back(line);
            });
        {
            FrameSinkAudioPlayer player;
            Context ctx(48000, 2);
            EXPECT_TRUE(player.Open(ctx.c));
            EXPECT_EQ(player.Device() != 0, c.wantDevice);
            const auto notices = env.Notices();
            if (c.wantDevice)
                EXPECT_TRUE(notices.empty());
            else
            {
                ASSERT_EQ(notices.size(), 1u);
                EXPECT_EQ(notices[0].msg, 1044u);
                EXPECT_EQ(notices[0].wParam, 0u);
                EXPECT_EQ(notices[0].lParam, 0);
            }
            if (!c.wantDevice)
            {
                auto tone = ToneGenerator::Create({});
                FramePtr frame;
                for (int i = 0; i < 102; ++i)
                {
                    ToneFrame(frame.f, *tone, i * 1024LL, 1024);
                    EXPECT_TRUE(player.Push(frame.f)) << "a full queue never stops the decoder";
                }
                EXPECT_EQ(player.QueuedFrames(), 99);
                std::lock_guard<std::mutex> lock(linesLock);
                EXPECT_EQ(std::count(lines.begin(), lines.end(), L"数据满溢\n"), 3);
            }
            player.Close();
        }
        DebugOutput::SetSink(oldSink);
    }
}

TEST(FrameSinkAudioPlayer, ClosingOnePlayerKeepsTheOthersPlaying)
{
    // The dummy driver has a single output device: the second player finds it busy, tries the
    // fallback driver (which must not restart audio under the first; the driver it has already
    // tried is not tried again) and stays silent.
    AudioEnv env("dummy");
    SdlAudioSystem::SetFallbackDrivers({"dummy", "disk"});
    FrameSinkAudioPlayer first, second, neverOpened;
    Context ctx(48000, 2);
    ASSERT_TRUE(first.Open(ctx.c));
    ASSERT_NE(first.Device(), 0u);
    ASSERT_TRUE(second.Open(ctx.c));
    EXPECT_EQ(second.Device(), 0u);
    EXPECT_EQ(env.Notices().size(), 1u);
    EXPECT_EQ(SdlAudioSystem::Users(), 2);
    EXPECT_EQ(SDL_GetAudioDeviceStatus(first.Device()), SDL_AUDIO_PLAYING);

    neverOpened.Close(); // took nothing, gives nothing back
    second.Close();
    EXPECT_EQ(SdlAudioSystem::Users(), 1);
    EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    EXPECT_EQ(SDL_GetAudioDeviceStatus(first.Device()), SDL_AUDIO_PLAYING);

    // Opening again on the same player takes no second reference.
    ASSERT_TRUE(first.Open(ctx.c));
    EXPECT_NE(first.Device(), 0u);
    EXPECT_EQ(SdlAudioSystem::Users(), 1);
    first.Close();
    EXPECT_EQ(SdlAudioSystem::Users(), 0);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

TEST(FrameSinkAudioPlayer, FillPlaysMatchingFramesInPlaceAndConvertsOthers)
{
    AudioEnv env("dummy");
    FrameSinkAudioPlayer player;
    Context ctx(48000, 2);
    ASSERT_TRUE(player.Open(ctx.c));
    ASSERT_NE(player.Device(), 0u);
    ASSERT_EQ(player.DeviceFormat().freq, 48000);
    ASSERT_EQ(player.DeviceFormat().channels, 2);
    EXPECT_EQ(player.DeviceFormat().samples, 2048);
    // From here the test plays the part of SDL's audio thread.
    SDL_PauseAudioDevice(player.Device(), 1);
    player.SetVolume(100);
    auto tone = ToneGenerator::Create({.amplitude = 9000});
    FramePtr frame;

    ToneFrame(frame.f, *tone, 0, 1024);
    ASSERT_TRUE(player.Push(frame.f));
    std::vector<int16_t> out = FillBytes(player, 1024 * 4);
    EXPECT_FALSE(player.HasResampler()) << "48 kHz stereo 16-bit plays as it is";
    EXPECT_EQ(out, tone->PcmS16(0, 1024));

    auto tone44 = ToneGenerator::Create({.sampleRate = 44100, .amplitude = 9000});
    ToneFrame(frame.f, *tone44, 0, 1024);
    ASSERT_TRUE(player.Push(frame.f));
    out = FillBytes(player, 1200 * 4);
    EXPECT_TRUE(player.HasResampler());
    const SampleLevel level = MeasureS16(out.data(), 1000 * 2);
    EXPECT_NEAR(level.peak, 9000, 300);
    // 1024 samples at 44.1 kHz last 1114 samples at 48 kHz, less what the filter still holds.
    int lastSound = 0;
    for (int i = 0; i < 1200; ++i)
        if (out[2 * i] != 0)
            lastSound = i;
    EXPECT_GT(lastSound, 1050);
    EXPECT_LT(lastSound, 1120);
    player.Close();
}

TEST(FrameSinkAudioPlayer, FillMixesAtTheVolume)
{
    AudioEnv env("dummy");
    FrameSinkAudioPlayer player;
    Context ctx(48000, 2);
    ASSERT_TRUE(player.Open(ctx.c));
    ASSERT_NE(player.Device(), 0u);
    SDL_PauseAudioDevice(player.Device(), 1);
    auto tone = ToneGenerator::Create({.amplitude = 20000});
    struct Case
    {
        int volume, wantPeak;
    };
    for (const Case c : {Case{100, 20000}, Case{50, 10000}, Case{0, 0}, Case{150, 20000}, Case{-20, 0}})
    {
        SCOPED_TRACE(c.volume);
        player.SetVolume(c.volume);
        FramePtr frame;
        ToneFrame(frame.f, *tone, 0, 960);
        ASSERT_TRUE(player.Push(frame.f));
        const std::vector<int16_t> out = FillBytes(player, 960 * 4);
        const std::vector<int16_t> in = tone->PcmS16(0, 960);
        const int mix = std::clamp(c.volume, 0, 100) * 128 / 100;
        for (std::size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ(out[i], in[i] * mix / 128) << i;
        EXPECT_EQ(MeasureS16(out.data(), out.size()).peak, c.wantPeak);
    }
    player.Close();
}

TEST(FrameSinkAudioPlayer, TooMuchQueuedSoundIsDroppedWhole)
{
    AudioEnv env("dummy");
    FrameSinkAudioPlayer player;
    Context ctx(48000, 2);
    ASSERT_TRUE(player.Open(ctx.c));
    ASSERT_NE(player.Device(), 0u);
    SDL_PauseAudioDevice(player.Device(), 1);
    player.SetVolume(100);
    auto tone = ToneGenerator::Create({.amplitude = 5000});
    FramePtr frame;
    for (int i = 0; i < 19; ++i) // 19 x 21333 us = 405 ms
    {
        ToneFrame(frame.f, *tone, i * 1024LL, 1024);
        ASSERT_TRUE(player.Push(frame.f));
    }
    EXPECT_GT(player.QueuedDuration(), 400000);
    // 512 bytes of silence, then the next fetch finds nothing either.
    const std::vector<int16_t> out = FillBytes(player, 2048);
    EXPECT_EQ(MeasureS16(out.data(), out.size()).peak, 0);
    EXPECT_EQ(player.QueuedFrames(), 0);
    EXPECT_EQ(player.QueuedDuration(), 0);

    // A backlog just under the limit is played.
    for (int i = 0; i < 15; ++i)
    {
        ToneFrame(frame.f, *tone, i * 1024LL, 1024);
        ASSERT_TRUE(player.Push(frame.f));
    }
    const std::vector<int16_t> played = FillBytes(player, 512);
    EXPECT_EQ(MeasureS16(played.data(), played.size()).peak > 0, true);
    player.Close();
}

TEST(FrameSinkAudioPlayer, SampleHelpers)
{
    struct Case
    {
        int16_t in;
        int factor;
        int16_t want;
    };
    const Case cases[] = {
        {1000, 256, 1000},     {1000, 128, 500}, {-1000, 128, -500}, {30000, 512, 32767},
        {-30000, 512, -32768}, {3, 128, 2},      {1000, 0, 0},
    };
    for (const Case& c : cases)
    {
        int16_t s = c.in;
        FrameSinkAudioPlayer::ScaleS16(&s, 1, c.factor);
        EXPECT_EQ(s, c.want) << c.in << " x " << c.factor << "/256";
    }

    AudioEnv env("dummy");
    FrameSinkAudioPlayer player;
    Context ctx(44100, 1);
    ASSERT_TRUE(player.Open(ctx.c));
    AVFrame* f = player.AllocS16Frame(441);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->format, AV_SAMPLE_FMT_S16);
    EXPECT_EQ(f->sample_rate, player.DeviceFormat().freq);
    EXPECT_EQ(f->ch_layout.nb_channels, player.DeviceFormat().channels);
    EXPECT_EQ(f->nb_samples, 441);
    av_frame_free(&f);
    player.Close();
}
