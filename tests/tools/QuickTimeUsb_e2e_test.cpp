// An iPhone on USB, a simulated phone in a child process, found by the device scan and mirrored
// through the stand-in library's QuickTime capture: pictures into the window's cache, sound out
// of SDL's disk driver, progress and device-daemon requests to the window; then the ways a
// connection ends: the window stops it, the phone is unplugged, the UDID is unknown, the library
// throws.
#include "mirror/ios/UsbDeviceScanner.h"
#include "mirror/ios/UsbQuickTime.h"
#include "mirror/media/FFmpeg.h"
#include "mirror/media/FrameSinkAudioPlayer.h"
#include "mirror/media/FrameSinkVideoCache.h"
#include "mirror/media/PacketSinkDeCoder.h"
#include "tests/support/FakePhoneProcess.h"
#include "tests/support/FakeUsbSysfs.h"
#include "tests/support/FrameNumberPicture.h"
#include "tests/support/MediaPacket.h"
#include "tests/support/PlatformRootFixture.h"
#include "tests/support/PlayedSound.h"
#include "tests/support/RecordingQuickTimeNotify.h"
#include "tests/support/SimDevices.h"
#include "tests/support/TestEvent.h"
#include "tests/support/ToneGenerator.h"
#include "utility/CommandLineArgs.h"
#include "utility/ProcessEx.h"
#include "utility/TextConv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

using vnsm_test::RecordingQuickTimeNotify;
using vnsm_test::SimDevices;

namespace
{
const std::string kUdid = "00008030001A2C3E0E88802E";
constexpr int kWidth = 176;

// What a mirror window holds for its phone; the sinks outlive the connection that feeds them.
struct UsbWindow
{
    // With usbNotify false the first listener is null and the second stays set, so a test can tell
    // which events depend on the first one.
    explicit UsbWindow(bool usbNotify = true)
    {
        // Wired from the far end back, decoders to cache and player and then streams to decoders,
        // so the whole path stands before a test calls Start.
        videoDecoder.AddFrameSink(&cache);
        audioDecoder.AddFrameSink(&player);
        player.SetVolume(100);
        connection.SetNotify(usbNotify ? &notify : nullptr, &notify);
        connection.VideoStream().AddSink(&videoDecoder);
        connection.AudioStream().AddSink(&audioDecoder);
    }
    // Picture numbers from the cache until `done` holds for them.
    bool Collect(std::vector<int>& numbers, const std::function<bool()>& done)
    {
        // Each check takes at most one picture and then asks `done`, also when the cache had none.
        // A taken frame belongs to the caller, hence the free.
        return TestMedia::WaitUntil(
            [&]
            {
                if (AVFrame* frame = cache.TakeFrame())
                {
                    EXPECT_EQ(frame->width, kWidth);
                    numbers.push_back(TestMedia::ReadPictureNumber(frame));
                    av_frame_free(&frame);
                }
                return done();
            },
            20000);
    }
    bool PumpsStopped()
    {
        return !connection.VideoStream().IsPumping() && !connection.AudioStream().IsPumping();
    }

    // Members are destroyed in reverse order: the connection, declared last, goes first, while the
    // decoders, player, cache and listener it was given still exist. Keep it last.
    PacketSinkDeCoder videoDecoder, audioDecoder;
    FrameSinkVideoCache cache;
    FrameSinkAudioPlayer player;
    RecordingQuickTimeNotify notify;
    IOS::UsbQuickTime connection;
};

// The simulated phone as a child process, started by the base constructor with its UDID and
// picture size. What it does is read back from its own log, quicktime.<udid>.log, in the folder of
// `m_sim`; that object is held by reference and must outlive the phone.
struct Phone : vnsm_test::FakePhoneProcess
{
    explicit Phone(SimDevices& sim, const std::string& udid = kUdid)
        : FakePhoneProcess({L"quicktime", Utf8ToWide("udid=" + udid),
                            Utf8ToWide("width=" + std::to_string(kWidth)), L"height=96", L"seconds=120"}),
          m_sim(sim), m_udid(udid)
    {
    }
    // Attached: it waits for the capture.
    bool Attached() { return m_sim.WaitForLine("quicktime." + m_udid + ".log", "listening", 20000); }
    bool Logged(const std::string& line)
    {
        return m_sim.WaitForLine("quicktime." + m_udid + ".log", line, 20000);
    }

    SimDevices& m_sim;
    std::string m_udid;
};

// The events of a connection that comes up, in order. Both listener roles are played by one
// recorder, so the order between device-daemon requests, progress and `started` is checked as
// well.
std::vector<std::string> Connecting()
{
    return {"usbmuxd:0", "progress:25", "progress:50", "progress:75", "progress:100", "started"};
}

std::vector<std::string> Plus(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Counts exact matches present at this moment and does not wait for more, so ask only when the
// line must already be there, or when its absence is the point.
int CountLines(SimDevices& sim, const std::string& log, const std::string& line)
{
    const auto lines = sim.Lines(log);
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// The level of the 10 ms stretches (at 48 kHz) that hold sound in the file.
double SoundLevel(const std::string& path, std::size_t& stretches)
{
    // 10 ms at 48 kHz are 480 samples per channel; times two channels that makes stretches of 960
    // interleaved samples.
    return TestMedia::PlayedLevel(TestMedia::ReadS16File(path), 480 * 2, stretches);
}

class QuickTimeUsb : public PlatformRootFixture
{
protected:
    void SetUp() override
    {
        PlatformRootFixture::SetUp();
        TestMedia::QuietFFmpegLog();
    }
};

TEST_F(QuickTimeUsb, AScannedPhoneMirrorsUntilTheWindowStopsIt)
{
    SimDevices sim;
    // The phone on the bus: found without its driver, given it, found with it.
    vnsm_test::FakeUsbSysfs sysfs(PathIn("sys"));
    vnsm_test::FakeUsbDevice device;
    device.serial = kUdid;
    sysfs.AddDevice(device);
    sysfs.AddInterface(device.name, 0, "");
    // Points usbmuxd clients at a socket path inside the test's own folder, so that a daemon
    // running on the test machine plays no part in the scan. Removed again after the second scan.
    setenv("USBMUXD_SOCKET_ADDRESS", ("UNIX:" + PathIn("no-usbmuxd")).c_str(), 1);
    IOS::UsbDeviceScanner scanner;
    ASSERT_TRUE(scanner.ScanDevices());
    ASSERT_EQ(scanner.GetDevices().size(), 1u);
    EXPECT_FALSE(scanner.GetDevices()[0].libusb0);
    ASSERT_EQ(scanner.InstallDriver(scanner.GetDevices()[0].udid), 0);
    ASSERT_TRUE(scanner.ScanDevices());
    // A driver given to the phone shows only after a new scan. The UDID for the connection is
    // taken from this second result, which ties the scan to the capture.
    const auto devices = scanner.GetDevices();
    unsetenv("USBMUXD_SOCKET_ADDRESS");
    ASSERT_EQ(devices.size(), 1u);
    ASSERT_TRUE(devices[0].libusb0);
    EXPECT_EQ(devices[0].name, Utf8ToWide(kUdid));

    // SDL's disk driver writes the played sound to this file. Both variables have to be in place
    // before the player opens the audio device, and they are changed back only after the capture
    // has ended.
    const std::string sound = sim.PathOf("sound.raw");
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", sound.c_str(), 1);
    Phone phone(sim);
    ASSERT_TRUE(phone.started);
    ASSERT_TRUE(phone.Attached());
    UsbWindow window;
    // Every request is answered before the phone goes on: it has said hello but not started
    // while the window still works on the last progress step.
    std::atomic<int> earlyStarts{0}, answeredAfterHello{0};
    // Set before Start so that no event is missed. At each request the phone's log is read while
    // the connection still waits for the answer: a `start` line by then counts as early, and at
    // progress:100 exactly one `hello` must be there. Later events are skipped, since the phone
    // has rightly started by then.
    window.notify.onEvent = [&](const std::string& event)
    {
        if (event.rfind("progress:", 0) != 0 && event != "usbmuxd:0")
            return;
        if (CountLines(sim, "quicktime." + kUdid + ".log", "start") > 0)
            ++earlyStarts;
        if (event == "progress:100" && CountLines(sim, "quicktime." + kUdid + ".log", "hello") == 1)
            ++answeredAfterHello;
    };
    window.connection.Start(devices[0].udid);

    ASSERT_TRUE(window.notify.WaitFor("started"));
    std::vector<int> numbers;
    ASSERT_TRUE(window.Collect(numbers, [&] { return numbers.size() >= 8; }));
    // Pictures may be skipped or seen twice, but never go back: 3, 3, 5 passes. A picture that
    // stands still, 4, 4, 4, is sorted too and fails the next check instead. With the order known,
    // the first number being at least 0 covers the rest.
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end())) << ::testing::PrintToString(numbers);
    EXPECT_LT(numbers.front(), numbers.back());
    EXPECT_GE(numbers.front(), 0) << "every picture carries its number";
    ASSERT_TRUE(TestMedia::WaitForPlayedSound(sound, 480 * 2, 50)) << "half a second of sound";
    EXPECT_EQ(window.notify.Events(), Connecting());
    EXPECT_EQ(earlyStarts, 0);
    EXPECT_EQ(answeredAfterHello, 1);
    EXPECT_TRUE(phone.Logged("start"));

    window.connection.Stop();
    EXPECT_TRUE(window.connection.IsStopped());
    window.connection.WaitStop();
    EXPECT_TRUE(window.PumpsStopped());
    // Complete only after WaitStop. An end without an error has nothing after `finished:`.
    EXPECT_EQ(window.notify.Events(), Plus(Connecting(), {"usbmuxd:1", "finished:", "stopped"}));
    EXPECT_TRUE(sim.WaitForLine("quicktime.log", "stopped " + kUdid));
    EXPECT_TRUE(phone.Logged("ended"));
    EXPECT_EQ(phone.Exit(), 0);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::unsetenv("SDL_DISKAUDIOFILE");

    std::size_t stretches = 0;
    const double level = SoundLevel(sound, stretches);
    // The effective level of a sine is its amplitude divided by the square root of 2: an amplitude
    // of 10000 would give about 7071, and the 5 % band allows about 354 either way.
    const double sent = TestMedia::ToneOptions{}.amplitude / std::sqrt(2.0);
    EXPECT_GE(stretches, 20u) << "at least 200 ms of sound";
    EXPECT_NEAR(level, sent, sent * 0.05);
}

TEST_F(QuickTimeUsb, AnUnpluggedPhoneEndsTheConnection)
{
    SimDevices sim;
    Phone phone(sim);
    ASSERT_TRUE(phone.Attached());
    UsbWindow window;
    window.connection.Start(Utf8ToWide(kUdid));
    ASSERT_TRUE(window.notify.WaitFor("started"));
    std::vector<int> numbers;
    ASSERT_TRUE(window.Collect(numbers, [&] { return numbers.size() >= 3; }));
    // The request file pulls the phone out in mid-capture: three pictures have already come
    // through.
    sim.Write("quicktime." + kUdid + ".unplug", "");
    ASSERT_TRUE(window.notify.WaitFor("stopped"));
    window.connection.WaitStop();
    EXPECT_TRUE(window.PumpsStopped());
    // IsStopped tells of the window's own Stop, not of the connection's end: here everything has
    // ended and it is still false, while after Stop it is true even before WaitStop.
    EXPECT_FALSE(window.connection.IsStopped());
    // The same events as for a stop by the window: an unplugged phone is an ordinary end without
    // an error message.
    EXPECT_EQ(window.notify.Events(), Plus(Connecting(), {"usbmuxd:1", "finished:", "stopped"}));
    EXPECT_TRUE(sim.WaitForLine("quicktime.log", "unplugged " + kUdid));
    EXPECT_TRUE(phone.Logged("unplugged"));
    EXPECT_EQ(phone.Exit(), 0);
}

TEST_F(QuickTimeUsb, AnUnknownUdidFailsAtOnce)
{
    SimDevices sim;
    struct Case
    {
        std::string udid;
        std::string logged; // as the library received it
    } cases[] = {
        {"0000DEAD0000BEEF00000000", "0000DEAD0000BEEF00000000"},
        // The device record holds 255 bytes of a longer UDID and its terminating zero.
        {std::string(300, 'a'), std::string(255, 'a')},
    };
    for (const auto& c : cases)
    {
        // The lengths, 24 and 255, tell the two cases apart without printing the long UDID.
        SCOPED_TRACE(c.logged.size());
        UsbWindow window;
        window.connection.Start(Utf8ToWide(c.udid));
        ASSERT_TRUE(window.notify.WaitFor("stopped"));
        window.connection.WaitStop();
        // The failure comes before the first device-daemon request and the first progress step, so
        // the window hears only the error and the end.
        EXPECT_EQ(window.notify.Events(), (std::vector<std::string>{"finished:msg:usb", "stopped"}));
        EXPECT_TRUE(sim.WaitForLine("quicktime.log", "unknown " + c.logged));
    }
}

TEST_F(QuickTimeUsb, ALibraryExceptionIsReportedAndTheWindowStillHearsTheEnd)
{
    SimDevices sim;
    // Written before Start, so the request is waiting when the capture begins.
    sim.Write("quicktime." + kUdid + ".throw", "");
    Phone phone(sim);
    ASSERT_TRUE(phone.Attached());
    UsbWindow window;
    window.connection.Start(Utf8ToWide(kUdid));
    ASSERT_TRUE(window.notify.WaitFor("stopped"));
    window.connection.WaitStop();
    EXPECT_TRUE(window.PumpsStopped());
    // The throw comes after `started`, so all connecting steps are seen first. The end then
    // carries an error key, and no usbmuxd:1 goes before it.
    EXPECT_EQ(window.notify.Events(), Plus(Connecting(), {"finished:msg:recv", "stopped"}));
    EXPECT_TRUE(sim.WaitForLine("quicktime.log", "throw " + kUdid));
    EXPECT_TRUE(phone.Logged("ended"));
    EXPECT_EQ(phone.Exit(), 0);
}

TEST_F(QuickTimeUsb, TwoStartsMakeOneCaptureAndNoUsbNoticeIsNeeded)
{
    SimDevices sim;
    Phone phone(sim);
    ASSERT_TRUE(phone.Attached());
    UsbWindow window(false);
    window.connection.Start(Utf8ToWide(kUdid));
    // A second Start on a running connection must change nothing; the single `connect` line
    // checked below proves that the library was asked once.
    window.connection.Start(Utf8ToWide(kUdid));
    ASSERT_TRUE(window.notify.WaitFor("started"));
    std::vector<int> numbers;
    ASSERT_TRUE(window.Collect(numbers, [&] { return numbers.size() >= 3; }));
    window.connection.Stop();
    window.connection.WaitStop();
    EXPECT_TRUE(window.PumpsStopped());
    // Without the first listener the usbmuxd, progress and finished events have no receiver;
    // `started` and `stopped` reach the window through the second one.
    EXPECT_EQ(window.notify.Events(), (std::vector<std::string>{"started", "stopped"}));
    EXPECT_EQ(CountLines(sim, "quicktime.log", "connect " + kUdid), 1);
    EXPECT_TRUE(phone.Logged("ended"));
    EXPECT_EQ(phone.Exit(), 0);
}
} // namespace
