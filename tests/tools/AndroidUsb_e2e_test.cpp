// One Android phone over USB from end to end, with the simulated adb and phone as real child
// processes on loopback: listed by adb, the server pushed and started through the reverse
// tunnel, picture into the picture cache, sound out of SDL's disk driver, touches and keys into
// the phone's log, the phone's clipboard back, and the unplug that ends it all.
#include "mirror/android/AdbDeviceMonitor.h"
#include "mirror/android/AndroidPlayManager.h"
#include "mirror/android/USBServerManager.h"
#include "mirror/media/FFmpeg.h"
#include "mirror/media/FrameSinkAudioPlayer.h"
#include "mirror/media/FrameSinkVideoCache.h"
#include "mirror/media/PacketSinkDeCoder.h"
#include "tests/support/AndroidInputStubs.h"
#include "tests/support/FrameNumberPicture.h"
#include "tests/support/PictureFile.h"
#include "tests/support/PlayedSound.h"
#include "tests/support/RecordingServerNotify.h"
#include "tests/support/RecordingUsbNotify.h"
#include "tests/support/SimDevices.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestEvent.h"
#include "tests/support/ToneGenerator.h"
#include "tests/support/WindowServerNotify.h"
#include "utility/TextConv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

using vnsm_test::RecordingServerNotify;
using vnsm_test::RecordingUsbNotify;
using vnsm_test::SimDevices;

namespace
{
TEST(AndroidUsb, PhoneMirrorsPictureSoundAndControlUntilUnplugged)
{
    TempHome home;
    SimDevices sim;
    sim.Write("devices.txt", "FAKE0001\tdevice\n");
    sim.Write("screen", "160x96");
    sim.Write("fps", "30");
    const std::string serverFile = home.WriteFile("app/scrcpy/scrcpy-server-release.apk", "server bytes");
    const std::string soundFile = home.Path("sound.raw");
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", soundFile.c_str(), 1);

    // The device page sees the phone.
    Android::AdbDeviceMonitor monitor;
    ASSERT_TRUE(monitor.RefreshDevices(false));
    const auto devices = monitor.GetDevices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].serial, L"FAKE0001");
    EXPECT_EQ(devices[0].name, L"Simbrand Sim Phone");

    // The mirror window's media path; the sinks outlive the connection that feeds them.
    PacketSinkDeCoder videoDecoder, audioDecoder;
    FrameSinkVideoCache cache;
    FrameSinkAudioPlayer player;
    videoDecoder.AddFrameSink(&cache);
    audioDecoder.AddFrameSink(&player);
    vnsm_test::WindowServerNotify notify(player);
    vnsm_test::KeyStateTable keys;
    vnsm_test::MemoryClipboard clipboard;
    Android::AndroidPlayManager connection(false, keys, clipboard);
    connection.VideoStream().AddSink(&videoDecoder);
    connection.AudioStream().AddSink(&audioDecoder);
    connection.SetServerNotify(&notify);
    ASSERT_EQ(connection.Start(true), 0);

    RecordingUsbNotify window;
    window.handOver = [&](CTcpSocket video, CTcpSocket audio, CTcpSocket control)
    { connection.SetSockets(video, audio, control); };
    Android::USBServerManager launcher;
    Android::UsbLaunchSettings settings;
    settings.serverFile = Utf8ToWide(serverFile);
    // The phone connects: a busy machine may start it later than the launcher's own limit.
    settings.acceptMs = 60000;
    // The tunnel's removal passes: a busy machine may take longer than the launcher's own limit.
    settings.removeLimitMs = 600000;
    launcher.SetSettings(settings);
    launcher.Options().max_size = L"1920";
    launcher.Options().second_size = L"1080";
    launcher.SetUsbNotify(&window);
    launcher.Start(devices[0].serial, devices[0].name);

    ASSERT_TRUE(window.WaitResult());
    EXPECT_EQ(window.Progress(), (std::vector<int>{25, 50, 75, 100}));
    EXPECT_EQ(window.Error(), L"");
    EXPECT_EQ(window.Name(), L"Simbrand Sim Phone");
    EXPECT_EQ(window.Valid(), (std::vector<bool>{true, true, true}));
    ASSERT_TRUE(notify.WaitFor("started"));
    EXPECT_TRUE(sim.WaitForLine("phone.log", "audio raw"));

    // Pictures arrive in order, numbered as the phone drew them.
    std::vector<int> numbers;
    AVFrame* kept = nullptr;
    ASSERT_TRUE(TestMedia::WaitUntil(
        [&]
        {
            if (AVFrame* frame = cache.TakeFrame())
            {
                EXPECT_EQ(frame->width, 160);
                EXPECT_EQ(frame->height, 96);
                numbers.push_back(TestMedia::ReadPictureNumber(frame));
                if (!kept && numbers.size() == 3)
                    kept = frame;
                else
                    av_frame_free(&frame);
            }
            return numbers.size() >= 8;
        }));
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end())) << ::testing::PrintToString(numbers);
    EXPECT_LT(numbers.front(), numbers.back());
    EXPECT_GE(*std::min_element(numbers.begin(), numbers.end()), 0) << "every picture carries its number";
    const std::string png = vnsm_test::TestOutputDir("AndroidUsb") + "/picture.png";
    ASSERT_TRUE(vnsm_test::WritePng(kept, png));
    av_frame_free(&kept);
    std::ifstream pngIn(png, std::ios::binary);
    char signature[4] = {};
    pngIn.read(signature, 4);
    EXPECT_EQ(std::string(signature + 1, 3), "PNG");

    // Touch and key through the window's input path reach the phone. The window gives its own
    // size; the phone applies only events at the size of the picture it sends.
    IControlMsg* input = connection.ControlStream().GetControlMsg();
    ASSERT_NE(input, nullptr);
    input->OnTouchDown(0, 80, 60, 320, 192);
    input->OnTouchUp(0, 80, 60, 320, 192);
    input->OnKeyDown('A', 1, 0);
    input->OnKeyUp('A', 1, 0);
    EXPECT_TRUE(sim.WaitForLine("control.log", "key action=1 keycode=29"));
    const auto control = sim.Lines("control.log");
    ASSERT_EQ(control.size(), 4u);
    EXPECT_EQ(control[0], "touch action=0 pointer=9223372036854775808 x=40 y=30 w=160 h=96 pressure=65535 "
                          "action_button=1 buttons=1");
    EXPECT_EQ(control[1].substr(0, 15), "touch action=1 ") << control[1];
    EXPECT_EQ(control[2], "key action=0 keycode=29 repeat=0 metastate=0");

    // The phone's clipboard comes back to the PC.
    sim.Write("clipboard.send", "copied on the phone");
    ASSERT_TRUE(clipboard.WaitForSets(1, std::chrono::seconds(10)));
    EXPECT_EQ(clipboard.Sets().back(), "copied on the phone");

    // The program leaves the phone's clipboard auto-sync on, so a request for the clipboard gets
    // no answer and the PC keeps its own text until the phone's clipboard changes again; the
    // messages after the request are read in step.
    clipboard.Put("changed on the pc");
    auto* get = new Android::InjectGetClipboard;
    get->copyKey = 1;
    ASSERT_TRUE(connection.ControlStream().PushMsg(get));
    input->OnKeyDown('B', 1, 0);
    EXPECT_TRUE(sim.WaitForLine("control.log", "keycode=30"));
    const auto more = sim.Lines("control.log");
    ASSERT_EQ(more.size(), 6u);
    EXPECT_EQ(more[4], "get_clipboard copy_key=1");
    EXPECT_EQ(more[5], "key action=0 keycode=30 repeat=0 metastate=0");
    ASSERT_TRUE(sim.WaitForLine("phone.log", "clipboard request unanswered: auto-sync is on"));
    sim.Write("clipboard.send", "copied again");
    ASSERT_TRUE(clipboard.WaitForSets(2, std::chrono::seconds(10)));
    EXPECT_EQ(clipboard.Sets(), (std::vector<std::string>{"copied on the phone", "copied again"}));

    // Sound has played: half a second at least.
    ASSERT_TRUE(TestMedia::WaitForPlayedSound(soundFile, 480 * 2, 50));

    // Unplugged: the stream's end stops the connection, the launcher takes the tunnel down.
    const std::string port = std::to_string(launcher.GetPort());
    sim.Write("unplug", "");
    ASSERT_TRUE(notify.WaitFor("stopped"));
    const auto events = notify.Events();
    // Both streams end at once: the second end is reported too when it comes before the stop
    // has silenced it, but each at most once, and the connection stops once.
    const auto videoErrors = std::count(events.begin(), events.end(), "error:msg:video");
    const auto audioErrors = std::count(events.begin(), events.end(), "error:msg:audio");
    EXPECT_GE(videoErrors + audioErrors, 1) << ::testing::PrintToString(events);
    EXPECT_LE(videoErrors, 1) << ::testing::PrintToString(events);
    EXPECT_LE(audioErrors, 1) << ::testing::PrintToString(events);
    EXPECT_EQ(std::count(events.begin(), events.end(), "stopped"), 1) << ::testing::PrintToString(events);
    EXPECT_TRUE(sim.WaitForLine("adb.log", "-s FAKE0001 reverse --remove localabstract:scrcpy_001ff000"));
    launcher.Stop();
    connection.Stop();
    connection.WaitStop();
    EXPECT_EQ(sim.Read("reverse.txt"), "");
    EXPECT_EQ(window.Results(), 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::unsetenv("SDL_DISKAUDIOFILE");

    // The tone's level came out of the sound device, at full volume.
    std::size_t stretches = 0;
    const std::vector<int16_t> played = TestMedia::ReadS16File(soundFile);
    const double level = TestMedia::PlayedLevel(played, 480 * 2, stretches);
    EXPECT_GE(stretches, 20u) << "at least 200 ms of sound";
    const int amplitude = TestMedia::ToneOptions{}.amplitude;
    EXPECT_NEAR(level, amplitude / std::sqrt(2.0), amplitude / std::sqrt(2.0) * 0.02);
    EXPECT_NEAR(TestMedia::MeasureS16(played.data(), played.size()).peak, amplitude, amplitude * 0.01);
}
} // namespace

namespace
{
// The phone turns: its server restarts the encoder with the sides swapped and sends new
// parameters. Touches after that carry the new size, or the phone drops them.
TEST(AndroidUsb, TouchesAfterThePhoneTurnsCarryTheNewSize)
{
    TempHome home;
    SimDevices sim;
    sim.Write("devices.txt", "FAKE0001\tdevice\n");
    sim.Write("screen", "192x144");
    sim.Write("fps", "30");
    const std::string serverFile = home.WriteFile("app/scrcpy/scrcpy-server-release.apk", "server bytes");

    PacketSinkDeCoder videoDecoder;
    FrameSinkVideoCache cache;
    videoDecoder.AddFrameSink(&cache);
    RecordingServerNotify notify;
    vnsm_test::KeyStateTable keys;
    vnsm_test::MemoryClipboard clipboard;
    Android::AndroidPlayManager connection(false, keys, clipboard);
    connection.VideoStream().AddSink(&videoDecoder);
    connection.SetServerNotify(&notify);
    ASSERT_EQ(connection.Start(true), 0);

    RecordingUsbNotify window;
    window.handOver = [&](CTcpSocket video, CTcpSocket audio, CTcpSocket control)
    { connection.SetSockets(video, audio, control); };
    Android::USBServerManager launcher;
    Android::UsbLaunchSettings settings;
    settings.serverFile = Utf8ToWide(serverFile);
    // The tunnel's removal passes: a busy machine may take longer than the launcher's own limit.
    settings.removeLimitMs = 600000;
    launcher.SetSettings(settings);
    launcher.SetUsbNotify(&window);
    launcher.Start(L"FAKE0001", L"Simbrand Sim Phone");
    ASSERT_TRUE(window.WaitResult());
    ASSERT_TRUE(notify.WaitFor("started"));

    // The picture's size as the window last saw it.
    auto waitForPicture = [&](int width, int height)
    {
        return TestMedia::WaitUntil(
            [&]
            {
                AVFrame* frame = cache.TakeFrame();
                const bool match = frame && frame->width == width && frame->height == height;
                av_frame_free(&frame);
                return match;
            });
    };
    ASSERT_TRUE(waitForPicture(192, 144));
    sim.Write("rotate", "");
    ASSERT_TRUE(sim.WaitForLine("phone.log", "rotated 144x192"));
    ASSERT_TRUE(waitForPicture(144, 192));
    std::uint16_t width = 0, height = 0;
    ASSERT_TRUE(connection.VideoStream().CurrentSize().Get(width, height));
    EXPECT_EQ(width, 144);
    EXPECT_EQ(height, 192);

    // A touch at the new picture's size, and one from a window that has not caught up yet.
    IControlMsg* input = connection.ControlStream().GetControlMsg();
    input->OnTouchDown(0, 72, 96, 144, 192);
    input->OnTouchUp(0, 96, 72, 192, 144);
    ASSERT_TRUE(sim.WaitForLine("control.log", "action=1"));
    const auto control = sim.Lines("control.log");
    ASSERT_EQ(control.size(), 2u);
    EXPECT_EQ(control[0], "touch action=0 pointer=9223372036854775808 x=72 y=96 w=144 h=192 pressure=65535 "
                          "action_button=1 buttons=1");
    EXPECT_EQ(control[1], "touch action=1 pointer=9223372036854775808 x=72 y=96 w=144 h=192 pressure=0 "
                          "action_button=1 buttons=1");

    connection.Stop();
    connection.WaitStop();
    launcher.Stop();
    EXPECT_EQ(sim.Read("reverse.txt"), "");
}
} // namespace
