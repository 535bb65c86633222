// Recordings and screenshots of a simulated Android phone on the USB road: its picture and
// sound decoded into a MediaCache, recorded for a few seconds to every container with the
// hardware path on and off, and read back with ffprobe and FFmpeg.
#include "mirror/android/AdbDeviceMonitor.h"
#include "mirror/android/AndroidPlayManager.h"
#include "mirror/android/USBServerManager.h"
#include "mirror/media/FFmpeg.h"
#include "mirror/media/PacketSinkDeCoder.h"
#include "mirror/record/EnCoderManager.h"
#include "mirror/record/MediaCache.h"
#include "tests/support/AndroidInputStubs.h"
#include "tests/support/Ffprobe.h"
#include "tests/support/FrameNumberPicture.h"
#include "tests/support/MediaPacket.h"
#include "tests/support/PngPictureNumber.h"
#include "tests/support/RecordFrames.h"
#include "tests/support/RecordedFile.h"
#include "tests/support/RecordingServerNotify.h"
#include "tests/support/RecordingUsbNotify.h"
#include "tests/support/ResultWaiter.h"
#include "tests/support/SimDevices.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestEvent.h"
#include "utility/TextConv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

using vnsm_test::SimDevices;

namespace
{
// One phone mirrored over USB into a MediaCache, as a mirror window holds it.
class PhoneRecordingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestMedia::QuietFFmpegLog();
        m_sim.Write("devices.txt", "FAKE0001\tdevice\n");
        m_sim.Write("screen", "160x96");
        m_sim.Write("fps", "30");
        const std::string serverFile = m_home.WriteFile("app/scrcpy/scrcpy-server-release.apk", "server bytes");
        ASSERT_EQ(m_cache.Init(), 0);

        Android::AdbDeviceMonitor monitor;
        ASSERT_TRUE(monitor.RefreshDevices(false));
        const auto devices = monitor.GetDevices();
        ASSERT_EQ(devices.size(), 1u);

        m_videoDecoder.AddFrameSink(m_cache.GetVideoSink());
        m_audioDecoder.AddFrameSink(m_cache.GetAudioSink());
        m_connection.VideoStream().AddSink(&m_videoDecoder);
        m_connection.AudioStream().AddSink(&m_audioDecoder);
        m_connection.SetServerNotify(&m_notify);
        ASSERT_EQ(m_connection.Start(true), 0);
        m_window.handOver = [this](CTcpSocket video, CTcpSocket audio, CTcpSocket control)
        { m_connection.SetSockets(video, audio, control); };
        Android::UsbLaunchSettings settings;
        settings.serverFile = Utf8ToWide(serverFile);
        // The phone connects: a busy machine may start it later than the launcher's own limit.
        settings.acceptMs = kStreamGuardMs;
        m_launcher.SetSettings(settings);
        m_launcher.SetUsbNotify(&m_window);
        m_launcher.Start(devices[0].serial, devices[0].name);
        ASSERT_TRUE(m_window.WaitResult());
        ASSERT_TRUE(m_window.Error().empty());
        // Each comes once the simulated phone, started by a slow adb on a busy machine, streams:
        // the bounds only guard against a hang.
        ASSERT_TRUE(m_notify.WaitFor("started", 1, kStreamGuardMs));
        ASSERT_TRUE(m_sim.WaitForLine("phone.log", "audio raw", kStreamGuardMs));
        // Sound and a picture have reached the cache.
        ASSERT_TRUE(TestMedia::WaitUntil(
            [this]
            {
                AVFrame* picture = m_cache.GetVideoFrame();
                const bool shown = picture != nullptr;
                av_frame_free(&picture);
                return shown;
            },
            kStreamGuardMs));
    }
    static constexpr int kStreamGuardMs = 60000;

    void TearDown() override
    {
        m_launcher.Stop();
        m_connection.Stop();
        m_connection.WaitStop();
    }

    // Records `seconds` of the phone; the time from start to stop.
    double Record(const std::string& path, const EnCoderOption& options, double seconds, int volume = 100)
    {
        vnsm_test::ResultWaiter result;
        EnCoderManager job(&m_cache);
        job.SetResultNotify(&result);
        job.SetVolume(volume);
        EXPECT_EQ(job.InitEnCoder(path, &options), 0) << job.GetLastError().text;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(job.StartWork(), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
        job.StopWork();
        const double recorded = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_TRUE(result.Wait());
        EXPECT_EQ(job.GetLastError().text, "") << job.GetLastError().where;
        EXPECT_EQ(result.Calls(), 1);
        m_ticks = job.VideoTicks();
        return recorded;
    }

    TempHome m_home;
    SimDevices m_sim;
    MediaCache m_cache;
    PacketSinkDeCoder m_videoDecoder, m_audioDecoder;
    vnsm_test::RecordingServerNotify m_notify;
    vnsm_test::KeyStateTable m_keys;
    vnsm_test::MemoryClipboard m_clipboard;
    Android::AndroidPlayManager m_connection{false, m_keys, m_clipboard};
    vnsm_test::RecordingUsbNotify m_window;
    Android::USBServerManager m_launcher;
    // The last recording's own account of its ticks of 1/30 s.
    VideoEnCodeMission::TickCounts m_ticks;
};

// The number drawn in the last picture of a recording of the 160x96 phone; -1 for none.
int LastPictureNumber(const std::string& path)
{
    const auto pictures = vnsm_test::DecodePictures(path, 1000);
    if (pictures.empty())
        return -1;
    const vnsm_test::RgbPicture& last = pictures.back();
    return TestMedia::ReadPictureNumberAt(TestMedia::PixelRect{0, 0, last.width, last.height}, 160, 96,
                                          [&](int x, int y)
                                          {
                                              const std::uint8_t* p = last.At(x, y);
                                              return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 |
                                                     p[2];
                                          });
}

// Whether every time lies a whole number of ticks of 1/30 s after the first, to `tolerance` s.
bool OnTicks(const std::vector<double>& times, double tolerance)
{
    for (const double t : times)
    {
        const double ticks = (t - times.front()) * 30;
        if (std::abs(ticks - std::round(ticks)) / 30 > tolerance)
            return false;
    }
    return true;
}

struct RecordingCase
{
    const char* extension;
    bool hardware;
    int volume;
    std::vector<std::string> videoCodecs; // any of these
    const char* audioCodec;               // empty: no sound
};

void PrintTo(const RecordingCase& c, std::ostream* out)
{
    *out << c.extension << (c.hardware ? " hardware" : " software") << " volume " << c.volume;
}

class RecordingContainerTest : public PhoneRecordingTest, public ::testing::WithParamInterface<RecordingCase>
{
};

TEST_P(RecordingContainerTest, RecordsPictureAndSoundForTheTimeRecorded)
{
    const RecordingCase& c = GetParam();
    const std::string path = m_home.Path(std::string("VID.") + c.extension);
    EnCoderOption options;
    options.hardware = c.hardware;
    const double recorded = Record(path, options, 2.5, c.volume);

    const auto probe = vnsm_test::RunFfprobe(path);
    ASSERT_TRUE(probe.ok);
    ASSERT_EQ(probe.Count("video"), 1);
    const auto& video = *probe.Find("video");
    EXPECT_NE(std::find(c.videoCodecs.begin(), c.videoCodecs.end(), video.at("codec_name")), c.videoCodecs.end())
        << video.at("codec_name");
    EXPECT_EQ(video.at("width"), "160");
    EXPECT_EQ(video.at("height"), "96");
    if (std::string(c.extension) == "gif")
    {
        EXPECT_EQ(probe.Count("audio"), 0);
    }
    if (std::string(c.extension) == "gif")
    {
        // A GIF stores each picture's delay in hundredths of a second, so ffprobe can only guess
        // its rate from the delays, and a tick a loaded machine skipped (a double delay) turns the
        // guess into 30000/1001. What holds: every picture starts on a tick of 1/30 s, to the
        // hundredth the format keeps. The file's time starts at its first picture, which a loaded
        // machine may have taken on the second or third tick: the ticks' hundredths then count
        // from that tick's (0, 3 or 7; the pattern repeats every 3 ticks).
        const auto file = vnsm_test::ProbeRecording(path);
        ASSERT_TRUE(file.Find(0) && !file.Find(0)->packetTimes.empty());
        const std::vector<double>& times = file.Find(0)->packetTimes;
        auto offTicks = [&](double start)
        {
            std::vector<double> off;
            for (const double t : times)
                if (std::abs(t + start - std::round((t + start) * 30) / 30) > 0.0051)
                    off.push_back(t);
            return off;
        };
        std::vector<double> off = offTicks(0);
        for (const double start : {0.03, 0.07})
            if (!off.empty())
                off = offTicks(start);
        EXPECT_TRUE(off.empty()) << off.size() << " pictures off the ticks, the first at " << off.front() << " s";
        // A GIF's last picture lasts as long as the gap before it, which a loaded machine may
        // have stretched: its start is what follows the clock, less the ticks the recorder's
        // ticker passed asleep (its own count), none of which may have gone at the end.
        const double last = file.Find(0)->packetTimes.back() + 1 / 30.0;
        EXPECT_LE(last, recorded + 0.3);
        EXPECT_GE(last, recorded - 0.3 - m_ticks.late / 30.0) << m_ticks.late << " ticks late";
    }
    else
    {
        // The format guesses the rate from the pictures' times: exact when no tick went without
        // a picture. A ticker a busy machine woke late passed ticks (its own count); then every
        // picture still starts on a tick (to the millisecond some formats keep).
        if (m_ticks.late == 0)
            EXPECT_EQ(video.at("r_frame_rate"), "30/1");
        const auto file = vnsm_test::ProbeRecording(path);
        const vnsm_test::RecordedStream* pictures = file.Find(0);
        ASSERT_TRUE(pictures && !pictures->packetTimes.empty());
        std::vector<double> times = pictures->packetTimes;
        std::sort(times.begin(), times.end());
        EXPECT_TRUE(OnTicks(times, 0.0011)) << m_ticks.late << " ticks late";
        // As long as recorded, less what the late ticks may have taken from its end.
        EXPECT_LE(probe.duration, recorded + 0.3);
        EXPECT_GE(probe.duration, recorded - 0.3 - m_ticks.late / 30.0) << m_ticks.late << " ticks late";
    }

    if (!*c.audioCodec)
        return;
    ASSERT_EQ(probe.Count("audio"), 1);
    const auto& audio = *probe.Find("audio");
    EXPECT_EQ(audio.at("codec_name"), c.audioCodec);
    EXPECT_EQ(audio.at("sample_rate"), "44100");
    EXPECT_EQ(audio.at("channels"), "2");

    // The tone's level scaled by the recording volume: the median of the 10 ms stretches that
    // hold sound (a loaded machine may leave a gap of silence where the phone's sound was late).
    const auto sound = vnsm_test::DecodeSound(path);
    ASSERT_EQ(sound.sampleRate, 44100);
    const std::size_t window = 441 * 2;
    std::vector<double> levels;
    for (std::size_t i = 0; i + window <= sound.samples.size(); i += window)
    {
        const double level = vnsm_test::LevelDb(sound.samples.data() + i, window);
        if (level > -40)
            levels.push_back(level);
    }
    EXPECT_GT(levels.size(), 100u) << "over a second of sound";
    ASSERT_FALSE(levels.empty());
    std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
    const double expected = vnsm_test::ToneLevelDb() + 20 * std::log10(c.volume / 100.0);
    EXPECT_NEAR(levels[levels.size() / 2], expected, 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Containers, RecordingContainerTest,
    ::testing::Values(RecordingCase{"mp4", true, 100, {"h264"}, "aac"}, RecordingCase{"mp4", false, 50, {"h264"}, "aac"},
                      RecordingCase{"avi", true, 100, {"h264"}, "mp3"},
                      RecordingCase{"avi", false, 50, {"mpeg4"}, "mp3"},
                      RecordingCase{"flv", true, 100, {"h264"}, "mp3"}, RecordingCase{"flv", false, 100, {"flv1"}, "mp3"},
                      RecordingCase{"wmv", true, 100, {"msmpeg4v3"}, "wmav2"},
                      RecordingCase{"gif", true, 100, {"gif"}, ""}));

// A phone whose screen stands still sends nothing new: the window keeps the last picture, the
// recording's time runs on with it, and the pause is no lost phone. (A pause of 3 s shows it as
// well as a longer one would.)
TEST_F(PhoneRecordingTest, AStillScreenKeepsItsPictureAndTheRecordingsTimeRunsOn)
{
    const std::string path = m_home.Path("VID.mp4");
    EnCoderOption options;
    vnsm_test::ResultWaiter result;
    EnCoderManager job(&m_cache);
    job.SetResultNotify(&result);
    ASSERT_EQ(job.InitEnCoder(path, &options), 0) << job.GetLastError().text;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(job.StartWork(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // moving pictures first
    m_sim.Write("still", "");
    ASSERT_TRUE(m_sim.WaitForLine("phone.log", "still: picture ", kStreamGuardMs));
    int still = -1;
    for (const auto& line : m_sim.Lines("phone.log"))
        if (line.rfind("still: picture ", 0) == 0)
            still = std::atoi(line.c_str() + 15);
    std::this_thread::sleep_for(std::chrono::seconds(3)); // the pause
    AVFrame* shown = m_cache.GetVideoFrame();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(TestMedia::ReadPictureNumber(shown), still) << "the window keeps the still picture";
    av_frame_free(&shown);
    job.StopWork();
    const double recorded = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(result.Wait());
    EXPECT_EQ(job.GetLastError().text, "") << job.GetLastError().where;

    const auto probe = vnsm_test::RunFfprobe(path);
    ASSERT_TRUE(probe.ok);
    EXPECT_NEAR(probe.duration, recorded, 0.5) << "the pause went missing from the file, or froze it";
    EXPECT_EQ(LastPictureNumber(path), still) << "the recording ends on the still picture";
    for (const std::string& event : m_notify.Events())
        EXPECT_TRUE(event.rfind("error", 0) != 0 && event != "stopped")
            << "the pause taken for a lost phone: " << event;
}

// A phone whose screen stands still from the start sends it once all the same (then the one
// repeat): the window shows it, and a recording holds it for the whole time recorded.
class StillPhoneRecordingTest : public PhoneRecordingTest
{
protected:
    void SetUp() override
    {
        m_sim.Write("still", "");
        PhoneRecordingTest::SetUp(); // waits for the picture to reach the window
    }
};

TEST_F(StillPhoneRecordingTest, AScreenStillFromTheStartIsShownAndRecorded)
{
    ASSERT_TRUE(m_sim.WaitForLine("phone.log", "still: picture 0 repeated", kStreamGuardMs));
    AVFrame* shown = m_cache.GetVideoFrame();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(TestMedia::ReadPictureNumber(shown), 0) << "the window shows the still screen";
    av_frame_free(&shown);

    const std::string path = m_home.Path("VID.mp4");
    EnCoderOption options;
    const double recorded = Record(path, options, 1.5);
    const auto probe = vnsm_test::RunFfprobe(path);
    ASSERT_TRUE(probe.ok);
    ASSERT_EQ(probe.Count("video"), 1);
    EXPECT_EQ(probe.Find("video")->at("width"), "160");
    EXPECT_NEAR(probe.duration, recorded, 0.5);
    EXPECT_EQ(LastPictureNumber(path), 0) << "the recording holds the still screen";
    for (const std::string& event : m_notify.Events())
        EXPECT_TRUE(event.rfind("error", 0) != 0 && event != "stopped") << event;
}

TEST_F(PhoneRecordingTest, ThePaintLayerShowsInRecordingsAndScreenshots)
{
    // An opaque white square over the top left quarter of the picture.
    std::vector<std::uint8_t> layer(160 * 96 * 4, 0);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 80; ++x)
            std::fill_n(&layer[(y * 160 + x) * 4], 4, 255);
    m_cache.SetPaintFrame(MediaCache::PaintBitmap{160, 96, layer.data()});

    const struct
    {
        const char* file;
        int codec;
    } outputs[] = {{"VID.mp4", 0}, {"PIC.png", 61}, {"PIC.jpg", 7}, {"PIC.bmp", 78}};
    for (const auto& output : outputs)
    {
        SCOPED_TRACE(output.file);
        const std::string path = m_home.Path(output.file);
        EnCoderOption options;
        if (output.codec != 0)
        {
            // As the mirror window takes a screenshot: start and stop at once.
            options.audio = false;
            options.hardware = false;
            options.videoCodec = output.codec;
            vnsm_test::ResultWaiter result;
            EnCoderManager job(&m_cache);
            job.SetResultNotify(&result);
            ASSERT_EQ(job.InitEnCoder(path, &options), 0) << job.GetLastError().text;
            job.StartWork();
            job.StopWork();
            ASSERT_TRUE(result.Wait());
            EXPECT_EQ(job.GetLastError().text, "");
            EXPECT_EQ(result.Calls(), 1);
        }
        else
            Record(path, options, 1.0);
        const auto pictures = vnsm_test::DecodePictures(path, 1000);
        ASSERT_FALSE(pictures.empty());
        if (output.codec != 0)
        {
            EXPECT_EQ(pictures.size(), 1u) << "one picture per screenshot";
        }
        for (const auto& picture : pictures)
        {
            ASSERT_EQ(picture.width, 160);
            const std::uint8_t* square = picture.At(40, 24);
            ASSERT_GT(square[0] + square[1] + square[2], 3 * 225);
        }
    }
}
} // namespace
