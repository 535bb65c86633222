// The USB server launcher against the simulated adb and phone (real child processes, real
// loopback sockets): what it pushes, the tunnel and port it opens, the server's start command,
// the three accepted connections, and every failure road with a stop that never hangs.
#include "mirror/android/USBServerManager.h"

#include "mirror/android/AdbClient.h"
#include "platform/win/DebugOutput.h"
#include "platform/win/Resource.h"
#include "tests/support/DebugLines.h"
#include "tests/support/Grandchildren.h"
#include "tests/support/OwnPorts.h"
#include "tests/support/RecordingUsbNotify.h"
#include "tests/support/SimDevices.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestEvent.h"
#include "utility/TextConv.h"
#include "utility/winutil/WinUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

using Android::ServerOption;
using Android::UsbLaunchSettings;
using Android::USBServerManager;
using vnsm_test::RecordingUsbNotify;
using vnsm_test::SimDevices;

namespace
{
using Clock = std::chrono::steady_clock;

std::string Joined(const std::vector<std::wstring>& args)
{
    std::string all;
    for (const auto& a : args)
        all += (all.empty() ? "" : " ") + WideToUtf8(a);
    return all;
}

TEST(USBServerManagerArgs, OnlyChangedOptionsAreSentInTheirOrder)
{
    const std::string head = "shell CLASSPATH=/data/local/tmp/scrcpy-server.jar app_process / "
                             "com.genymobile.scrcpy.Server 2.7 scid=001ff000 log_level=debug";
    struct Case
    {
        const char* name;
        std::function<void(ServerOption&)> change;
        std::string tail;
    };
    const std::vector<Case> cases = {
        {"defaults", [](ServerOption&) {}, " video_bit_rate=8000000 stay_awake=true audio_codec=raw"},
        {"resolution", [](ServerOption& o) { o.max_size = L"1920", o.second_size = L"1080"; },
         " video_bit_rate=8000000 max_size=1920 stay_awake=true audio_codec=raw"},
        {"every option",
         [](ServerOption& o)
         {
             o.log_level = L"info", o.video_bit_rate = L"4000000", o.max_size = L"1280",
             o.lock_video_orientation = L"1", o.crop = L"100:200:0:0", o.control = false, o.display_id = L"2",
             o.video_codec_options = L"profile=1", o.video_codec = L"h265";
         },
         " video_bit_rate=4000000 max_size=1280 lock_video_orientation=1 crop=100:200:0:0 control=false "
         "display_id=2 stay_awake=true video_codec_options=profile=1 video_codec=h265 audio_codec=raw"},
        {"empty bit rate is not sent", [](ServerOption& o) { o.video_bit_rate.clear(); },
         " stay_awake=true audio_codec=raw"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ServerOption options;
        c.change(options);
        std::string want = head + c.tail;
        if (c.name == std::string("every option"))
            want.replace(want.find("log_level=debug"), 15, "log_level=info");
        EXPECT_EQ(Joined(USBServerManager::ServerArgs(options)), want);
    }
}

// One launch against the simulated devices with fast polls.
struct Launch
{
    TempHome home;
    SimDevices sim;
    RecordingUsbNotify window;
    UsbLaunchSettings settings;
    USBServerManager launcher;
    std::string serverFile;

    Launch()
    {
        sim.Write("devices.txt", "FAKE0001\tdevice\n");
        sim.Write("screen", "160x96");
        serverFile = home.WriteFile("app/scrcpy/scrcpy-server-release.apk", "server bytes");
        settings.pushPollMs = 20;
        settings.pushRetryMs = 1;
        settings.removePollMs = 20;
        // A removal that passes may take long on a busy machine; the cases of one that hangs set
        // a short limit.
        settings.removeLimitMs = 600000;
        settings.watchMs = 20;
        // The phone connects: a busy machine may start it later than a short limit allows.
        settings.acceptMs = 60000;
        settings.serverFile = Utf8ToWide(serverFile);
        launcher.SetUsbNotify(&window);
    }
    void Start()
    {
        launcher.SetSettings(settings);
        launcher.Start(L"FAKE0001", L"Simbrand Sim Phone");
    }
    std::string Pushed() const { return sim.Read("device/FAKE0001/data/local/tmp/scrcpy-server.jar"); }
};

TEST(USBServerManager, LaunchPushesOpensTheTunnelAndHandsOverThreeConnections)
{
    Launch l;
    l.sim.Write("fail.push", "3"); // a phone that is slow to accept the file
    l.launcher.Options().max_size = L"1920";
    l.Start();
    ASSERT_TRUE(l.window.WaitResult());
    EXPECT_EQ(l.window.Progress(), (std::vector<int>{25, 50, 75, 100}));
    EXPECT_EQ(l.window.Error(), L"");
    EXPECT_EQ(l.window.Name(), L"Simbrand Sim Phone");
    EXPECT_EQ(l.window.Valid(), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(l.Pushed(), "server bytes");
    EXPECT_EQ(l.sim.CountAdbCalls("-s FAKE0001 push " + l.serverFile + " /data/local/tmp/scrcpy-server.jar"),
              4);
    const uint16_t port = l.launcher.GetPort();
    ASSERT_GE(port, 43490);
    ASSERT_LE(port, 43589);
    EXPECT_TRUE(
        l.sim.HasAdbCall("-s FAKE0001 reverse localabstract:scrcpy_001ff000 tcp:" + std::to_string(port)));
    EXPECT_TRUE(
        l.sim.HasAdbCall("-s FAKE0001 shell CLASSPATH=/data/local/tmp/scrcpy-server.jar app_process / "
                         "com.genymobile.scrcpy.Server 2.7 scid=001ff000 log_level=debug "
                         "video_bit_rate=8000000 max_size=1920 stay_awake=true audio_codec=raw"));
    EXPECT_TRUE(l.sim.WaitForLine("phone.log", "connected control"));
    EXPECT_FALSE(l.sim.WaitForLine("phone.log", "warning", 0))
        << "the server knows every option it was given";

    // Stop while the server runs: it is ended and the tunnel taken down before Stop returns.
    l.launcher.Stop();
    EXPECT_TRUE(l.sim.HasAdbCall("-s FAKE0001 reverse --remove localabstract:scrcpy_001ff000"));
    EXPECT_EQ(l.sim.Read("reverse.txt"), "");
    EXPECT_EQ(l.window.Results(), 1);
}

// The file beside the program first, else the embedded one; with neither, the launch ends at
// once with its own error, pushing nothing.
TEST(USBServerManager, ServerFileComesFromTheResourceWhenNotBesideTheProgram)
{
    static const unsigned char kEmbedded[] = "embedded server";
    struct Case
    {
        const char* name;
        bool fileBeside;
        bool embedded;
        const char* pushed; // what reached the phone
        const wchar_t* error;
        std::vector<int> progress;
    };
    const Case cases[] = {
        {"file beside the program", true, true, "server bytes", L"", {25, 50, 75, 100}},
        {"embedded resource", false, true, "embedded server", L"", {25, 50, 75, 100}},
        {"neither", false, false, "", L"找不到手机端投屏服务文件", {25}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Launch l;
        const std::wstring temp = WinUtil::GetTempDir() + L"scrcpy-server.apk";
        std::remove(WideToUtf8(temp).c_str());
        if (c.embedded)
            ResourceRegistry::Add(L"APK", MAKEINTRESOURCEW(118), kEmbedded, sizeof(kEmbedded) - 1);
        if (!c.fileBeside)
            l.settings.serverFile = l.home.WPath("app/scrcpy/missing.apk");
        l.settings.acceptMs = 0; // the connections do not matter here
        l.Start();
        ASSERT_TRUE(l.window.WaitResult());
        l.launcher.Stop();
        if (c.embedded)
            ResourceRegistry::Remove(L"APK", MAKEINTRESOURCEW(118));
        EXPECT_EQ(l.Pushed(), c.pushed);
        EXPECT_EQ(l.window.Error(), c.error);
        EXPECT_EQ(l.window.Progress(), c.progress);
        const auto calls = l.sim.AdbCalls();
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                [](const std::string& call) { return call.find(" push ") != std::string::npos; }),
                  c.pushed[0] ? 1 : 0);
        std::ifstream written(WideToUtf8(temp));
        EXPECT_EQ(written.good(), !c.fileBeside && c.embedded);
    }
}

// `count` consecutive loopback ports of this test alone, the first `taken` of them held by a
// listener as another program would hold them. The others stay free for the launcher: nothing
// else on the machine is given them (OwnPorts).
class TestPorts
{
public:
    TestPorts(int count, int taken) : m_own(count)
    {
        for (int i = 0; i < taken && m_own.First() != 0; ++i)
            m_held.push_back(CTcpSocket::Listen(0x7F000001, static_cast<uint16_t>(m_own.First() + i), 1));
    }
    ~TestPorts()
    {
        for (auto& s : m_held)
            if (s.IsValid())
                s.Close();
    }
    TestPorts(const TestPorts&) = delete;
    TestPorts& operator=(const TestPorts&) = delete;

    bool Ready() const
    {
        return m_own.First() != 0 &&
               std::all_of(m_held.begin(), m_held.end(), [](const CTcpSocket& s) { return s.IsValid(); });
    }
    uint16_t First() const { return m_own.First(); }

private:
    vnsm_test::OwnPorts m_own;
    std::vector<CTcpSocket> m_held;
};

TEST(USBServerManager, TakenPortIsGivenBackToThePhoneAndTheNextIsTried)
{
    Launch l;
    TestPorts ports(2, 1); // the second port is free for the launcher
    ASSERT_TRUE(ports.Ready());
    const uint16_t first = ports.First();
    l.settings.firstPort = first;
    l.settings.portCount = 2;
    l.settings.acceptMs = 0;
    l.Start();
    ASSERT_TRUE(l.window.WaitResult());
    EXPECT_EQ(l.window.Error(), L"");
    EXPECT_EQ(l.launcher.GetPort(), first + 1);
    const std::string p0 = std::to_string(first), p1 = std::to_string(first + 1);
    const auto calls = l.sim.AdbCalls();
    const std::vector<std::string> tunnel(calls.begin() + 1, calls.begin() + 4);
    EXPECT_EQ(tunnel,
              (std::vector<std::string>{"-s FAKE0001 reverse localabstract:scrcpy_001ff000 tcp:" + p0,
                                        "-s FAKE0001 reverse --remove localabstract:scrcpy_001ff000",
                                        "-s FAKE0001 reverse localabstract:scrcpy_001ff000 tcp:" + p1}));
    l.launcher.Stop();
}

TEST(USBServerManager, ListenerIsClosedOnceTheConnectionsAreIn)
{
    Launch l;
    TestPorts ports(1, 0);
    ASSERT_TRUE(ports.Ready());
    const uint16_t port = ports.First();
    l.settings.firstPort = port;
    l.settings.portCount = 1;
    // The phone connects: a busy machine may start it later than a short limit allows.
    l.settings.acceptMs = 60000;
    l.Start();
    ASSERT_TRUE(l.window.WaitResult());
    ASSERT_EQ(l.window.Valid(), (std::vector<bool>{true, true, true}));
    // Nothing listens any more while the connection runs, and the port can be taken again.
    CTcpSocket again = CTcpSocket::Listen(0x7F000001, port, 1);
    EXPECT_TRUE(again.IsValid());
    again.Close();
    l.launcher.Stop();
}

struct FailureCase
{
    const char* name;
    const char* failKey; // the adb command that fails
    bool holdPorts;      // every port of the range is taken on the PC
    std::wstring error;
    std::vector<int> progress;
    int reverseCalls;
};

TEST(USBServerManager, FailedStepsReportTheirTextOnceAndStopQuickly)
{
    const std::vector<FailureCase> cases = {
        {"push fails every time", "push", false, L"推送投屏软件失败", {25}, 0},
        {"reverse refused", "reverse", false, L"服务端口无法开启", {25, 50}, 1},
        {"no free port", nullptr, true, L"服务端口无法开启", {25, 50}, 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Launch l;
        if (c.failKey)
            l.sim.Write(std::string("fail.") + c.failKey, "");
        std::optional<TestPorts> ports;
        if (c.holdPorts)
        {
            ports.emplace(3, 3);
            ASSERT_TRUE(ports->Ready());
            l.settings.firstPort = ports->First();
            l.settings.portCount = 3;
        }
        l.Start();
        ASSERT_TRUE(l.window.WaitResult());
        EXPECT_EQ(l.window.Error(), c.error);
        EXPECT_EQ(l.window.Progress(), c.progress);
        EXPECT_EQ(l.window.Valid(), (std::vector<bool>{false, false, false}));
        const auto start = Clock::now();
        l.launcher.Stop();
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(l.window.Results(), 1);
        int pushes = 0, reverses = 0, removes = 0;
        for (const auto& call : l.sim.AdbCalls())
        {
            pushes += call.find(" push ") != std::string::npos;
            reverses += call.find(" reverse localabstract:") != std::string::npos;
            removes += call.find(" reverse --remove ") != std::string::npos;
            EXPECT_EQ(call.find("app_process"), std::string::npos) << "no server without a tunnel";
        }
        EXPECT_EQ(pushes, c.failKey && std::string(c.failKey) == "push" ? 10 : 1);
        EXPECT_EQ(reverses, c.reverseCalls);
        EXPECT_EQ(removes, c.holdPorts ? 3 : 0) << "every tunnel to a taken port is removed";
        EXPECT_EQ(l.sim.Read("reverse.txt"), "");
    }
}

TEST(USBServerManager, ServerThatNeverConnectsGivesInvalidSocketsWithoutText)
{
    Launch l;
    l.sim.Write("fail.server", ""); // the start command fails on the phone
    l.settings.acceptMs = 300;
    l.Start();
    ASSERT_TRUE(l.window.WaitResult());
    EXPECT_EQ(l.window.Progress(), (std::vector<int>{25, 50, 75, 100}));
    EXPECT_EQ(l.window.Error(), L"");
    EXPECT_EQ(l.window.Valid(), (std::vector<bool>{false, false, false}));
    // The ended server is noticed by the watch: the tunnel goes without a stop.
    EXPECT_TRUE(l.sim.WaitForLine("adb.log", "reverse --remove localabstract:scrcpy_001ff000"));
    l.launcher.Stop();
}

// Options a phone's server refuses (it ends at once with its error) are no reason to wait for its
// connections: the launch reports at once, and the next start with good options mirrors.
TEST(USBServerManager, OptionsTheServerRefusesEndTheLaunchAtOnceAndTheNextStartWorks)
{
    struct Case
    {
        const char* name;
        std::function<void(ServerOption&)> set;
        const char* refusal; // the phone's log
    };
    const std::vector<Case> cases = {
        {"crop without width", [](ServerOption& o) { o.crop = L"0:200:0:0"; },
         "error Invalid crop size: 0x200"},
        {"crop left of the screen", [](ServerOption& o) { o.crop = L"100:200:-1:0"; },
         "error Invalid crop offset: -1:0"},
        {"codec option without value", [](ServerOption& o) { o.video_codec_options = L"profile"; },
         "error '=' expected"},
        {"codec option of an unknown type",
         [](ServerOption& o) { o.video_codec_options = L"profile:bogus=1"; },
         "error Invalid codec option type (int, long, float, str): bogus"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Launch l;
        l.settings.acceptMs = 600000; // waiting for a connection would outlast the result's wait
        c.set(l.launcher.Options());
        l.Start();
        ASSERT_TRUE(l.window.WaitResult());
        EXPECT_EQ(l.window.Progress(), (std::vector<int>{25, 50, 75, 100}));
        EXPECT_EQ(l.window.Error(), L"");
        EXPECT_EQ(l.window.Valid(), (std::vector<bool>{false, false, false}));
        EXPECT_TRUE(l.sim.WaitForLine("phone.log", c.refusal)) << l.sim.Read("phone.log");
        ASSERT_TRUE(l.sim.WaitForLine("adb.log", "reverse --remove localabstract:scrcpy_001ff000"));

        l.launcher.Options() = ServerOption();
        l.Start();
        ASSERT_TRUE(l.window.WaitResult(120000, 2));
        EXPECT_EQ(l.window.Error(), L"");
        EXPECT_EQ(l.window.Valid(), (std::vector<bool>{true, true, true}));
        l.launcher.Stop();
    }
}

// A start while the last launch runs (the user connects again): the earlier launch's tunnel, of
// the same name, goes before the new one is opened, however late its removal acts; else the
// removal takes the new tunnel with it and the new launch gets no connection.
TEST(USBServerManager, AStartWhileTheLastTunnelIsGoingOpensItsOwnOnceThatOneWent)
{
    Launch l;
    l.settings.acceptMs = 60000;
    l.Start();
    ASSERT_TRUE(l.window.WaitResult());
    EXPECT_EQ(l.window.Valid(), (std::vector<bool>{true, true, true}));
    auto tunnelsOpened = [&]
    {
        int n = 0;
        for (const std::string& call : l.sim.AdbCalls())
            n += call.rfind("-s FAKE0001 reverse localabstract:scrcpy_001ff000 tcp:", 0) == 0;
        return n;
    };
    const int before = tunnelsOpened(); // a port taken by another program takes one more

    // The running launch is ended by the new start; its tunnel's removal acts late.
    l.sim.Write("delay.reverse-remove", "");
    l.Start();
    ASSERT_TRUE(l.sim.WaitForLine("delayed.reverse-remove", "reverse --remove localabstract:scrcpy_001ff000"));
    // A launcher that opens its tunnel at once calls adb reverse again now; the removal then acts
    // on it. Given a second to show that, then the removal goes on either way.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (tunnelsOpened() == before && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::filesystem::remove(l.sim.PathOf("delay.reverse-remove"));
    ASSERT_TRUE(l.window.WaitResult(120000, 2));
    EXPECT_EQ(l.window.Valid(), (std::vector<bool>{true, true, true}));
    l.launcher.Stop();
}

// This process's children that are the simulated adb, running or ended and not collected.
int AdbChildren()
{
    int count = 0;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return -1;
    while (dirent* e = ::readdir(proc))
    {
        const int pid = std::atoi(e->d_name);
        std::string name;
        char state = 0;
        int parent = 0;
        if (pid > 0 && vnsm_test::ReadProcStat(pid, name, state, parent) && parent == ::getpid() &&
            name == "fake-adb")
            ++count;
    }
    ::closedir(proc);
    return count;
}

// A removal that never ends (an adb that hangs) holds a new launch no longer than a connection
// may take: it then opens its tunnel all the same, and says so in the debug output.
TEST(USBServerManager, AnEarlierTunnelRemovalThatHangsHoldsTheNextLaunchOnlyForTheConnectLimit)
{
    vnsm_test::DebugLines debug;
    Launch l;
    l.settings.acceptMs = 200;
    l.sim.Write("hang.server", ""); // a server that keeps running and never connects
    l.Start();
    ASSERT_TRUE(l.window.WaitResult());
    // The next start ends the first launch, whose tunnel removal does not act until the test
    // lets it, also when the test fails: the launcher ends only then. Only that removal is held:
    // the new launch's push waits until it has come, and a port taken by another program costs
    // the new launch a removal of its own, which passes.
    struct Release
    {
        const SimDevices& sim;
        ~Release()
        {
            std::filesystem::remove(sim.PathOf("hold.push"));
            std::filesystem::remove(sim.PathOf("delay.reverse-remove"));
        }
    } release{l.sim};
    l.sim.Write("delay.reverse-remove", "1");
    l.sim.Write("hold.push", "");
    l.Start();
    ASSERT_TRUE(l.sim.WaitForLine("delayed.reverse-remove", "reverse --remove localabstract:scrcpy_001ff000",
                                  120000));
    ASSERT_TRUE(l.sim.WaitForLine("held.push", "push", 120000));
    std::filesystem::remove(l.sim.PathOf("hold.push"));
    ASSERT_TRUE(l.window.WaitResult(120000, 2)) << "the new launch waited for the removal";
    EXPECT_EQ(l.window.Progress(), (std::vector<int>{25, 50, 75, 100, 25, 50, 75, 100}));
    EXPECT_EQ(l.window.Error(), L"");
    // Its tunnel is open while the earlier removal is still held.
    const std::string delayed = l.sim.Read("delayed.reverse-remove");
    EXPECT_EQ(std::count(delayed.begin(), delayed.end(), '\n'), 1) << delayed;
    const uint16_t port = l.launcher.GetPort();
    ASSERT_NE(port, 0);
    EXPECT_NE(l.sim.Read("reverse.txt").find("FAKE0001 localabstract:scrcpy_001ff000 tcp:" + std::to_string(port)),
              std::string::npos)
        << l.sim.Read("reverse.txt");
    EXPECT_EQ(debug.Count(L"USB launch: the earlier launch's tunnel removal has not ended after 200 ms; "
                          L"opening the tunnel all the same\n"),
              1);
}

// adb joins the words after "shell" with blanks and the phone's sh splits the line again: an
// option value with a blank, a backslash and a quote reaches the server whole, and it mirrors.
TEST(USBServerManager, OptionValuesReachTheServerWholeThroughThePhonesShell)
{
    Launch l;
    l.settings.acceptMs = 60000;
    l.launcher.Options().video_codec_options = L"profile=1,vendor.qv.name:string=Tom's phone\\, 2\\\\x";
    l.Start();
    ASSERT_TRUE(l.window.WaitResult());
    EXPECT_EQ(l.window.Valid(), (std::vector<bool>{true, true, true})) << l.sim.Read("phone.log");
    EXPECT_TRUE(l.sim.WaitForLine(
        "phone.log",
        R"( stay_awake=true "video_codec_options=profile=1,vendor.qv.name:string=Tom's phone\\, 2\\\\x" audio_codec=raw)"))
        << l.sim.Read("phone.log");
    l.launcher.Stop();
}

// Without control the server opens two connections: the launcher must not wait for a third.
TEST(USBServerManager, WithoutControlTwoConnectionsAreAwaited)
{
    Launch l;
    l.launcher.Options().control = false; // the phone then opens no control connection
    l.settings.acceptMs = 60000;          // waiting for a third would outlast the result's wait
    l.Start();
    ASSERT_TRUE(l.window.WaitResult());
    EXPECT_EQ(l.window.Error(), L"");
    EXPECT_EQ(l.window.Valid(), (std::vector<bool>{true, true, false}));
    EXPECT_TRUE(l.sim.WaitForLine("adb.log", "stay_awake=true"));
    EXPECT_TRUE(l.sim.WaitForLine("adb.log", "control=false"));
    l.launcher.Stop();
}

TEST(USBServerManagerArgs, OnlyLogLevelsTheServerKnowsAreSent)
{
    const std::pair<const wchar_t*, std::string> cases[] = {
        {L"verbose", "log_level=verbose"}, {L"info", "log_level=info"},   {L"WARN", "log_level=warn"},
        {L"error", "log_level=error"},     {L"trace", "log_level=debug"}, {L"", "log_level=debug"},
    };
    for (const auto& [level, sent] : cases)
    {
        ServerOption options;
        options.log_level = level;
        const auto args = USBServerManager::ServerArgs(options);
        EXPECT_EQ(WideToUtf8(args[7]), sent) << WideToUtf8(level);
    }
}

// A server command that adb cannot even run: the launch reports it, and the tunnel it had
// opened goes all the same.
TEST(USBServerManager, ServerThatCannotStartReportsAndRemovesTheTunnel)
{
    Launch l;
    const std::wstring adb = Android::GetAdbPath();
    l.window.onProgress = [](int percent)
    {
        if (percent == 75)
            Android::SetAdbPath(L"/nonexistent/adb");
    };
    l.window.onResult = [adb] { Android::SetAdbPath(adb); };
    l.Start();
    ASSERT_TRUE(l.window.WaitResult());
    EXPECT_EQ(l.window.Error(), L"scrcpy服务启动异常");
    EXPECT_EQ(l.window.Progress(), (std::vector<int>{25, 50, 75}));
    EXPECT_EQ(l.window.Valid(), (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(l.sim.WaitForLine("adb.log", "-s FAKE0001 reverse --remove localabstract:scrcpy_001ff000"));
    l.launcher.Stop();
    EXPECT_EQ(l.sim.Read("reverse.txt"), "");
}

// The device page starts a launch on the UI thread while an earlier launch may be inside a
// report that waits for that very thread: Start must not wait for the earlier launch.
TEST(USBServerManager, StartDoesNotWaitForALaunchThatReportsToTheUiThread)
{
    Launch l;
    std::mutex lock;
    std::condition_variable changed;
    bool inReport = false, released = false;
    l.window.onProgress = [&](int percent)
    {
        if (percent != 50)
            return;
        std::unique_lock guard(lock);
        if (inReport)
            return; // only the first launch blocks
        inReport = true;
        changed.notify_all();
        changed.wait(guard, [&] { return released; });
    };
    l.Start();
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(20), [&] { return inReport; }));
    }
    std::promise<void> started;
    auto done = started.get_future();
    std::thread ui(
        [&]
        {
            l.launcher.Start(L"FAKE0001", L"Simbrand Sim Phone");
            started.set_value();
        });
    const bool returned = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "Start waited for the launch blocked in its report";
    {
        std::lock_guard guard(lock);
        released = true;
    }
    changed.notify_all();
    ui.join();
    l.launcher.Stop(); // waits for both launches
    EXPECT_EQ(l.window.Results(), 2);
    EXPECT_EQ(l.sim.Read("reverse.txt"), "");
}

TEST(USBServerManager, StopDuringTheAcceptsReturnsAtOnce)
{
    Launch l;
    l.sim.Write("fail.server", "");
    l.settings.acceptMs = 15000;
    l.Start();
    ASSERT_TRUE(TestMedia::WaitUntil([&] { return l.window.Progress().size() == 4; }));
    const auto start = Clock::now();
    l.launcher.Stop();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(l.window.Results(), 1);
    EXPECT_EQ(l.window.Valid(), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(l.sim.Read("reverse.txt"), "");
}

// A stop while an adb command hangs never waits for it without end. In the port search the stop
// cuts the tunnel command short, the launch ends with the port's failure, and the tunnel, whether
// or not the cut command acted, is taken down. The launch's own tunnel removal is waited for
// after the stop, but only within its limit: then that adb is ended and collected, the stop
// returns, and the debug output says so; the tunnel it never removed is left to the phone.
TEST(USBServerManager, StopDuringAHangingTunnelCommandEndsTheCommandAndTheLaunch)
{
    struct Case
    {
        const char* name;
        const char* file; // what makes the command hang
        const char* content;
        bool firstPortTaken;
        const char* waitFile; // says the command runs; null: the stop comes after the launch's result
        const char* waitLine;
        std::wstring error;
        // The limit of the launch's own removal: one that passes may take long on a busy machine.
        int removeLimitMs;
        bool removalEnded; // the removal outlasted its limit and was ended
    };
    const std::wstring portFailed = L"服务端口无法开启";
    for (const Case& c :
         {Case{"opening the tunnel hangs", "hang.reverse", "", false, "adb.log", "reverse localabstract:", portFailed,
               600000, false},
          Case{"removing the tunnel of a taken port hangs", "delay.reverse-remove", "1", true,
               "delayed.reverse-remove", "reverse --remove", portFailed, 600000, false},
          Case{"removing the launch's own tunnel hangs", "delay.reverse-remove", "", false, nullptr, nullptr, L"", 200,
               true}})
    {
        SCOPED_TRACE(c.name);
        vnsm_test::DebugLines debug;
        Launch l;
        l.sim.Write(c.file, c.content);
        struct Release
        {
            const SimDevices& sim;
            const char* file;
            ~Release() { std::filesystem::remove(sim.PathOf(file)); }
        } release{l.sim, c.file};
        TestPorts ports(2, c.firstPortTaken ? 1 : 0);
        ASSERT_TRUE(ports.Ready());
        l.settings.firstPort = ports.First();
        l.settings.portCount = 2;
        l.settings.removeLimitMs = c.removeLimitMs;
        l.Start();
        if (c.waitFile)
            ASSERT_TRUE(l.sim.WaitForLine(c.waitFile, c.waitLine, 120000)) << l.sim.Read("adb.log");
        else
            ASSERT_TRUE(l.window.WaitResult()) << l.sim.Read("adb.log");
        auto stopped = std::async(std::launch::async, [&] { l.launcher.Stop(); });
        const bool returned = stopped.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        // A launcher that waits for adb without end ends once the removal is let through.
        std::filesystem::remove(l.sim.PathOf(c.file));
        stopped.wait();
        EXPECT_TRUE(returned) << "the stop waited for adb";
        EXPECT_EQ(l.window.Results(), 1);
        EXPECT_EQ(l.window.Error(), c.error);
        EXPECT_EQ(debug.Count(L"USB launch: the tunnel removal has not ended after " +
                              std::to_wstring(c.removeLimitMs) + L" ms; adb was ended\n"),
                  c.removalEnded ? 1 : 0);
        if (c.removalEnded)
        {
            // The ended removal never acted (whether it had come as far as logging its call or not),
            // and no adb is left, running or uncollected.
            EXPECT_EQ(l.sim.Read("reverse.txt"),
                      "FAKE0001 localabstract:scrcpy_001ff000 tcp:" + std::to_string(l.launcher.GetPort()) + "\n");
            EXPECT_EQ(AdbChildren(), 0);
        }
        else
        {
            EXPECT_TRUE(l.sim.HasAdbCall("-s FAKE0001 reverse --remove localabstract:scrcpy_001ff000"));
            EXPECT_EQ(l.sim.Read("reverse.txt"), "");
            for (const auto& call : l.sim.AdbCalls())
                EXPECT_EQ(call.find("app_process"), std::string::npos) << "no server after a stop";
        }
    }
}

TEST(USBServerManager, StopDuringThePushEndsTheLaunch)
{
    Launch l;
    l.sim.Write("fail.push", "");
    l.settings.pushRetryMs = 10000; // a stop must cut the pause short
    l.Start();
    ASSERT_TRUE(l.sim.WaitForLine("adb.log", "push"));
    const auto start = Clock::now();
    l.launcher.Stop();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(l.window.Error(), L"推送投屏软件失败");
    EXPECT_EQ(l.window.Results(), 1);
}

TEST(USBServerManager, CompanionAppLaunchReportsWhetherAdbSucceeded)
{
    Launch l;
    l.launcher.Options().serial = L"FAKE0001";
    EXPECT_TRUE(l.launcher.LaunchCompanionApp());
    EXPECT_TRUE(l.sim.HasAdbCall("-s FAKE0001 shell am start com.qv.vnscreenx/.MainActivity"));
    l.sim.Write("fail.shell", "");
    EXPECT_FALSE(l.launcher.LaunchCompanionApp());
    Android::SetAdbPath(L"/nonexistent/adb");
    EXPECT_FALSE(l.launcher.LaunchCompanionApp());
}
} // namespace
