// Android phones over Wi-Fi from end to end, with the simulated phone's companion app as a real
// child process on a loopback network of the test's own: found over mDNS, through the handshake
// to the picture cache and the sound device, and the handshake's failures and waits.
#include "mirror/android/AndroidPlayManager.h"
#include "mirror/android/WifiServerManager.h"
#include "mirror/media/FFmpeg.h"
#include "mirror/media/FrameSinkAudioPlayer.h"
#include "mirror/media/FrameSinkVideoCache.h"
#include "mirror/media/PacketSinkDeCoder.h"
#include "tests/support/FrameNumberPicture.h"
#include "tests/support/LoopbackNetworkTest.h"
#include "tests/support/PlayedSound.h"
#include "tests/support/RecordingConnectNotify.h"
#include "tests/support/SimDevices.h"
#include "tests/support/TestEvent.h"
#include "tests/support/ToneGenerator.h"
#include "tests/support/WifiServerRig.h"
#include "tests/support/WindowServerNotify.h"
#include "utility/NetAdapter.h"
#include "utility/ProcessEx.h"
#include "utility/TextConv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

using vnsm_test::RecordingConnectNotify;
using vnsm_test::SimDevices;

namespace
{
// Fixture for phones that are real child processes: it holds the files through which a test steers
// and observes them, and the processes themselves. A test starts phones with Phone, answers for
// the user with Accept and reads back what a phone logged with PhoneLog.
class AndroidWifi : public vnsm_test::LoopbackNetworkTest
{
protected:
    void SetUp() override
    {
        LoopbackNetworkTest::SetUp();
        // A skip in the base SetUp only returns from that function, so it is asked for here.
        // TearDown runs even then and copes with no phones and a null m_sim.
        if (IsSkipped())
            return;
        ::setenv("VNSM_HOSTNAME", "OFFICE-PC", 1);
        m_sim = std::make_unique<SimDevices>();
    }
    void TearDown() override
    {
        // The phones end before m_sim is reset, since they work with its files. Each has 10 s to
        // end by itself and is then terminated, so a test that leaves a phone waiting pays for it
        // here.
        for (auto& p : m_phones)
        {
            DWORD code;
            if (!p->WaitTimeout(10000, &code))
                p->Terminate();
        }
        m_phones.clear();
        m_sim.reset();
        LoopbackNetworkTest::TearDown();
        ::unsetenv("VNSM_HOSTNAME");
    }

    // Starts the simulated phone's companion app with key=value arguments.
    CProcessEx& Phone(const std::vector<std::string>& args)
    {
        // The first word selects the role of the fake-phone program: "app" is the companion app.
        std::vector<std::wstring> wide{L"app"};
        for (const auto& a : args)
            wide.push_back(Utf8ToWide(a));
        // Each process has its own allocation, so the reference returned here stays valid when a
        // later call makes the vector grow.
        m_phones.push_back(std::make_unique<CProcessEx>());
        // EXPECT, because ASSERT cannot be used in a function that returns a value; a failed start
        // is recorded and the test runs on.
        EXPECT_EQ(m_phones.back()->Start(Utf8ToWide(vnsm_test::BinProgram("fake-phone")), wide, true), 0);
        return *m_phones.back();
    }
    // The user accepts the phone until it has the settings (an accept that comes before the
    // server attached itself to the object is lost; repeated ones are ignored).
    bool Accept(Android::AndroidPlayManager* object, const std::string& phone)
    {
        // The short wait for the log line also paces the repeated accepts.
        return TestMedia::WaitUntil(
            [&]
            {
                object->AcceptConnect();
                return Sim().WaitForLine("phone.log", phone + " settings", 20);
            });
    }
    std::vector<std::string> PhoneLog(const std::string& phone)
    {
        std::vector<std::string> lines;
        for (const auto& l : Sim().Lines("phone.log"))
            if (l.rfind(phone + " ", 0) == 0)
                lines.push_back(l.substr(phone.size() + 1));
        return lines;
    }
    SimDevices& Sim() { return *m_sim; }

    using Pc = vnsm_test::WifiServerRig;

private:
    std::unique_ptr<SimDevices> m_sim;
    // Declared after m_sim, so that the processes are also destroyed first.
    std::vector<std::unique_ptr<CProcessEx>> m_phones;
};

} // namespace

TEST_F(AndroidWifi, DiscoveredPhoneMirrorsPictureAndSound)
{
    // Larger than the limit: the phone scales it down to 1920x240, the least height whose
    // numbered band fits at that width.
    Sim().Write("screen", "3840x480");
    Sim().Write("fps", "15");
    // SDL's disk driver writes the samples to this file in place of a sound card. Both variables
    // must be set before the player opens its device.
    const std::string soundFile = Sim().PathOf("sound.raw");
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", soundFile.c_str(), 1);

    // The mirror window's media path; the sinks outlive the connection that feeds them.
    PacketSinkDeCoder videoDecoder, audioDecoder;
    FrameSinkVideoCache cache;
    FrameSinkAudioPlayer player;
    videoDecoder.AddFrameSink(&cache);
    audioDecoder.AddFrameSink(&player);
    vnsm_test::WindowServerNotify notify(player);
    {
        // The inner block ends the server and its connections before the decoders, cache and
        // player above, which they reach through plain pointers.
        Pc pc;
        // Set before Start, so the sinks are attached from the first phone's object on.
        pc.page.prepare = [&](Android::AndroidPlayManager& object)
        {
            object.VideoStream().AddSink(&videoDecoder);
            object.AudioStream().AddSink(&audioDecoder);
            object.SetServerNotify(&notify);
        };
        pc.server.SetMaxSize(1920);
        ASSERT_TRUE(pc.server.Start());
        // Without a "server=" argument the phone has to discover the PC itself, which the "found"
        // line of its log confirms below.
        CProcessEx& phone = Phone({"bind=127.0.0.2", "name=Pixel"});

        Android::AndroidPlayManager* object = pc.page.WaitForObject(0, 20000);
        ASSERT_NE(object, nullptr);
        ASSERT_TRUE(Accept(object, "127.0.0.2"));
        ASSERT_TRUE(pc.page.WaitForEvents(2));
        // An event reads "end", reason, name, then whether there was an object. Success has an
        // empty reason, hence the two blanks.
        EXPECT_EQ(pc.page.Events(), (std::vector<std::string>{"new Pixel", "end  Pixel object"}));
        const auto log = PhoneLog("127.0.0.2");
        ASSERT_GE(log.size(), 3u) << ::testing::PrintToString(log);
        EXPECT_EQ(log[0].substr(0, log[0].find(" time=")), "found " + pc.Address());
        EXPECT_EQ(log[0].size(), log[0].find(" time=") + 6 + 13) << "a time of 13 digits";
        // 38 is the length of the text after it: 15 for the bit rate, 9 for the frame rate, 12 for
        // the size and 2 commas.
        EXPECT_EQ(log[2], "settings 38 bitRate=8000000,maxFps=-1,maxSize=1920");
        ASSERT_TRUE(notify.WaitFor("started"));
        EXPECT_TRUE(Sim().WaitForLine("phone.log", "127.0.0.2 video 1920x240"));

        // Pictures arrive in order, numbered as the phone drew them, at the size the limit gave.
        std::vector<int> numbers;
        ASSERT_TRUE(TestMedia::WaitUntil(
            [&]
            {
                // TakeFrame may have nothing to give, and the next poll tries again. A frame it
                // does give belongs to the caller and is freed here.
                if (AVFrame* frame = cache.TakeFrame())
                {
                    EXPECT_EQ(frame->width, 1920);
                    EXPECT_EQ(frame->height, 240);
                    numbers.push_back(TestMedia::ReadPictureNumber(frame));
                    av_frame_free(&frame);
                }
                return numbers.size() >= 8;
            },
            20000));
        // Sorted order allows the same number twice in a row, so the next check asks that the
        // pictures did move on.
        EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end())) << ::testing::PrintToString(numbers);
        EXPECT_LT(numbers.front(), numbers.back());
        EXPECT_GE(*std::min_element(numbers.begin(), numbers.end()), 0);

        // Half a second of sound, then the phone goes away and the connection stops.
        ASSERT_TRUE(TestMedia::WaitForPlayedSound(soundFile, 480 * 2, 50));
        Sim().Write("unplug", "");
        ASSERT_TRUE(notify.WaitFor("stopped"));
        DWORD code = 1;
        EXPECT_TRUE(phone.WaitTimeout(10000, &code));
        EXPECT_EQ(code, 0u);
        EXPECT_TRUE(Sim().WaitForLine("phone.log", "127.0.0.2 ended unplugged"));
        pc.page.StopAll();
    }
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::unsetenv("SDL_DISKAUDIOFILE");

    std::size_t stretches = 0;
    const std::vector<int16_t> played = TestMedia::ReadS16File(soundFile);
    // 480 frames of 2 channels are 10 ms at 48 kHz, so the 20 stretches asked for below make 200
    // ms.
    const double level = TestMedia::PlayedLevel(played, 480 * 2, stretches);
    EXPECT_GE(stretches, 20u) << "at least 200 ms of sound";
    const int amplitude = TestMedia::ToneOptions{}.amplitude;
    // A sine of amplitude A has an effective level of A/√2; an amplitude of 10000 would give about
    // 7071, give or take 141.
    EXPECT_NEAR(level, amplitude / std::sqrt(2.0), amplitude / std::sqrt(2.0) * 0.02);
}

TEST_F(AndroidWifi, HandshakeFailuresOfThePhoneEndWithTheirReason)
{
    // With refuse the page turns the phone down, with accept the test accepts it; with neither,
    // the phone fails before any decision is made.
    struct Case
    {
        const char* what;
        std::vector<std::string> args;
        bool refuse;
        bool accept;
        std::vector<std::string> events;
    };
    // Without a zero byte the name fills its whole block, and all 1024 characters must reach the
    // events.
    const std::string longName(1024, 'N');
    const std::vector<Case> cases = {
        {"wrong identification", {"ident=wrong"}, false, false, {"end 验证过程错误  none"}},
        {"identification cut short", {"short=ident"}, false, false, {"end 验证过程错误  none"}},
        {"name block cut short", {"short=name"}, false, false, {"end 验证过程错误  none"}},
        {"refused, name without a zero byte",
         {"nonul=1"},
         true,
         false,
         {"new " + longName, "end 验证过程错误 " + longName + " none"}},
        {"refused", {"name=Pixel"}, true, false, {"new Pixel", "end 验证过程错误 Pixel none"}},
        {"hangs up while the user decides",
         {"name=Pixel", "close=deciding"},
         false,
         false,
         {"new Pixel", "end 验证过程错误 Pixel object"}},
        {"never acknowledges",
         {"name=Pixel", "noack=1"},
         false,
         true,
         {"new Pixel", "end 验证过程错误 Pixel object"}},
        {"no video connection",
         {"name=Pixel", "stall=video"},
         false,
         true,
         {"new Pixel", "end 验证过程错误 Pixel object"}},
        {"no audio connection",
         {"name=Pixel", "stall=audio"},
         false,
         true,
         {"new Pixel", "end 验证过程错误 Pixel object"}},
    };
    // A short deadline, so that the cases in which the phone stalls fail quickly.
    Pc pc(500);
    ASSERT_TRUE(pc.server.Start());
    // One server serves all the cases and its events pile up; each case compares only those after
    // this count, so a surplus event fails too.
    size_t seen = 0;
    int n = 10;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string address = "127.0.0." + std::to_string(++n);
        pc.page.refuse = c.refuse;
        std::vector<std::string> args = c.args;
        args.push_back("bind=" + address);
        args.push_back("server=" + pc.Address());
        // Counted before the phone starts; counted later, the new object could pass for an old one
        // and the wait would be for one that never comes.
        const size_t objects = pc.page.ObjectCount();
        CProcessEx& phone = Phone(args);
        if (c.accept)
        {
            Android::AndroidPlayManager* object = pc.page.WaitForObject(objects, 20000);
            ASSERT_NE(object, nullptr);
            ASSERT_TRUE(Accept(object, address));
        }
        ASSERT_TRUE(pc.page.WaitForEvents(seen + c.events.size(), 20000));
        const auto all = pc.page.Events();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(seen), all.end()), c.events);
        seen = all.size();
        DWORD code = 1;
        EXPECT_TRUE(phone.WaitTimeout(20000, &code));
        EXPECT_EQ(code, 0u);
        const auto log = PhoneLog(address);
        ASSERT_FALSE(log.empty());
        EXPECT_TRUE(log.back() == "ended closed by pc" || log.back() == "ended hung up") << log.back();
    }
}

// While a phone owes its acknowledgement, the next phone's connection waits in the backlog.
TEST_F(AndroidWifi, SecondPhoneWaitsWhileTheFirstOwesItsAcknowledgement)
{
    // The first phone's deadline must outlast the second phone's start on a busy machine.
    Pc pc(20000);
    ASSERT_TRUE(pc.server.Start());
    Phone({"bind=127.0.0.2", "name=First", "noack=1", "server=" + pc.Address()});
    Android::AndroidPlayManager* first = pc.page.WaitForObject(0, 20000);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(Accept(first, "127.0.0.2"));

    Phone({"bind=127.0.0.3", "name=Second", "server=" + pc.Address()});
    // The system completes a TCP connection while it is still in the listen backlog, so the phone
    // can log this before the server accepts it.
    ASSERT_TRUE(Sim().WaitForLine("phone.log", "127.0.0.3 connected", 60000));
    // The second phone has connected and sent its blocks; the server has not taken them.
    EXPECT_FALSE(pc.page.WaitForEvents(2, 300)) << ::testing::PrintToString(pc.page.Events());
    ASSERT_EQ(pc.page.Events(), (std::vector<std::string>{"new First"}))
        << "the first phone's deadline ran out before the second phone connected";

    // The first phone fails at its deadline; only then is the second one served.
    ASSERT_TRUE(pc.page.WaitForEvents(3, 90000));
    EXPECT_EQ(pc.page.Events(),
              (std::vector<std::string>{"new First", "end 验证过程错误 First object", "new Second"}));
}

TEST_F(AndroidWifi, StopEndsEveryPhoneInTheHandshake)
{
    auto pc = std::make_unique<Pc>();
    ASSERT_TRUE(pc->server.Start());
    Phone({"bind=127.0.0.2", "name=First", "server=" + pc->Address()});
    Phone({"bind=127.0.0.3", "name=Second", "server=" + pc->Address()});
    // Nobody accepts either phone, so both are waiting for the user when the server stops. Unlike
    // an owed acknowledgement, an open decision does not hold up the next phone.
    ASSERT_TRUE(pc->page.WaitForEvents(2, 20000));
    const auto start = std::chrono::steady_clock::now();
    pc->server.Stop();
    EXPECT_TRUE(pc->server.IsStopped(1000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    auto events = pc->page.Events();
    ASSERT_EQ(events.size(), 4u);
    // The phones may end in either order, so the last two events are sorted before they are
    // compared.
    std::sort(events.begin() + 2, events.end());
    EXPECT_EQ(events[2], "end 服务停止 First object");
    EXPECT_EQ(events[3], "end 服务停止 Second object");
    EXPECT_TRUE(Sim().WaitForLine("phone.log", "127.0.0.2 ended closed by pc"));
    EXPECT_TRUE(Sim().WaitForLine("phone.log", "127.0.0.3 ended closed by pc"));
}
