// The real program on a private X server with Bonjour stopped: it asks to start the service, the
// real setup agent starts it in the test's service table, the poll then starts the receiver and a
// simulated iPhone mirrors into a mirror window.
#include "platform/win/ServiceTable.h"
#include "tests/support/AutomationLine.h"
#include "tests/support/BonjourService.h"
#include "tests/support/FakePhoneProcess.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/XScreenshot.h"
#include "tests/support/XvfbServer.h"
#include "tests/support/Grandchildren.h"
#include "tests/support/ProgramFirewallRules.h"
#include "utility/CommandLineArgs.h"
#include "utility/ProcessEx.h"
#include "utility/TextConv.h"

#include <gtest/gtest.h>

#include <json/json.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

template <class F> bool WaitFor(F done, std::chrono::seconds bound = std::chrono::seconds(90))
{
    for (auto end = Clock::now() + bound; Clock::now() < end;)
    {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

struct Place
{
    int left = 0, top = 0, right = 0, bottom = 0;
};

Json::Value Parse(const std::string& text)
{
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errors;
    std::istringstream in(text);
    Json::parseFromStream(b, in, &v, &errors);
    return v;
}

class IosPageGui : public ::testing::Test
{
protected:
    void SetUp() override
    {
        x = std::make_unique<XvfbServer>(1920, 1080);
        ASSERT_TRUE(x->Ok()) << "Xvfb did not start";
        const std::string ns = "vnsm-iospage-gui-" + std::to_string(::getpid());
        ::setenv("VNSM_MUTEX_NAMESPACE", ns.c_str(), 1);
        ::setenv("VNSM_WINDOWS_NAMESPACE", (ns + "-w").c_str(), 1);
        ::setenv("VNSM_PIPE_NAMESPACE", (ns + "-p").c_str(), 1);
        ::setenv("VNSM_COMMON_APPDATA_DIR", dir.Path().c_str(), 1);
        ::setenv("VNSM_CRASH_DIR", (dir.Path() / "crash").c_str(), 1);
        ::setenv("VNSM_PLATFORM_ROOT", (dir.Path() / "root").c_str(), 1);
        // The program's firewall rules are in place: its start-up asks nothing.
        ASSERT_TRUE(vnsm_test::SeedProgramFirewallRules(Utf8ToWide(std::string(VNSM_BIN_DIR) + "/VNScreenMirroring")));
        ::setenv("VNSM_SERVICE_BACKEND", "file", 1);
        ::setenv("VNSM_SERVICE_CLOCK", "virtual", 1);
        ::setenv("VNSM_SIM_DIR", (dir.Path() / "sim").c_str(), 1);
        std::filesystem::create_directories(dir.Path() / "sim");
        ::setenv("VNSM_ADB", (std::string(VNSM_BIN_DIR) + "/fake-adb").c_str(), 1);
        ::setenv("VNSM_HOSTNAME", "gui-test-pc", 1);
        // The agent runs as the program starts it, without asking for rights.
        ::setenv("VNSM_ELEVATE", (std::string(VNSM_BIN_DIR) + "/elevate_passthrough").c_str(), 1);
        ::setenv("VNSM_RECORD_ARGS_FILE", (dir.Path() / "agent-args").c_str(), 1);
        ::setenv("VNSM_AUTOMATION", Socket().c_str(), 1);
    }
    void TearDown() override
    {
        for (const char* name : {"VNSM_AUTOMATION", "VNSM_ELEVATE", "VNSM_RECORD_ARGS_FILE", "VNSM_SERVICE_BACKEND",
                                 "VNSM_SERVICE_CLOCK", "VNSM_SIM_DIR", "VNSM_PLATFORM_ROOT", "VNSM_PKCON",
                                 "VNSM_APT_GET"})
            ::unsetenv(name);
    }

    std::string Socket() const { return (dir.Path() / "automation.sock").string(); }
    std::string Sim(const std::string& name) const { return (dir.Path() / "sim" / name).string(); }
    std::string Read(const std::filesystem::path& p) const
    {
        std::ifstream in(p);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // A control of the running program as the automation socket reports it.
    Json::Value Get(AutomationLine& line, const std::string& name) const
    {
        return Parse(line.Ask("{\"cmd\":\"get\",\"name\":\"" + name + "\"}"));
    }
    // The program's shown window of that title and its place on the screen.
    static bool FindShown(AutomationLine& line, const std::string& title, Place& place)
    {
        const Json::Value list = Parse(line.Ask("{\"cmd\":\"list\"}"));
        for (const Json::Value& w : list["windows"])
            if (w["title"].asString() == title && w["visible"].asBool())
            {
                place = Place{w["rect"][0].asInt(), w["rect"][1].asInt(), w["rect"][2].asInt(), w["rect"][3].asInt()};
                return true;
            }
        return false;
    }
    DWORD BonjourState() const
    {
        ServiceTableEntry entry;
        return CServiceTable().Get(L"Bonjour Service", entry) == 0 ? entry.record.state : 0;
    }

    ScratchDir dir;
    std::unique_ptr<XvfbServer> x;
};

struct EndsWithTheTest
{
    CProcessEx& p;
    ~EndsWithTheTest()
    {
        p.Terminate();
        p.Wait(true, nullptr);
    }
};
} // namespace

TEST_F(IosPageGui, BonjourStoppedIsStartedByTheAgentAndThenAnIPhoneMirrors)
{
    vnsm_test::PutBonjourService(SERVICE_STOPPED);
    CProcessEx program;
    ASSERT_EQ(program.Start(Utf8ToWide(std::string(VNSM_BIN_DIR) + "/VNScreenMirroring"), {}, false), 0);
    const EndsWithTheTest end{program};
    std::unique_ptr<AutomationLine> line;
    ASSERT_TRUE(WaitFor([&] { return (line = std::make_unique<AutomationLine>(Socket()))->Ok(); }))
        << "no automation socket";

    // The question comes up during the main window's set-up; the main window shows meanwhile.
    ASSERT_TRUE(WaitFor([&] { return Get(*line, "btn_ok").get("visible", false).asBool(); }))
        << line->Ask("{\"cmd\":\"list\"}");
    const std::string texts = line->Ask("{\"cmd\":\"texts\"}");
    EXPECT_NE(texts.find("The Bonjour service is stopped. Mirroring an iPhone needs the Bonjour service."),
              std::string::npos)
        << texts;
    EXPECT_NE(texts.find("Start service"), std::string::npos) << texts;
    EXPECT_FALSE(std::filesystem::exists(Sim("airplay.port"))) << "the receiver started without Bonjour";
    const std::string clicked = line->Ask("{\"cmd\":\"click\",\"name\":\"btn_ok\"}");
    ASSERT_NE(clicked.find("\"ok\""), std::string::npos) << clicked;

    // The real agent starts the service; the poll sees it and starts the receiver.
    ASSERT_TRUE(WaitFor([&] { return BonjourState() == SERVICE_RUNNING; }, std::chrono::seconds(120)));
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(Sim("airplay.port")); }, std::chrono::seconds(120)))
        << Read(Sim("airplay.log"));
    const std::string agent = Read(dir.Path() / "agent-args");
    EXPECT_NE(agent.find(":--type=1\n"), std::string::npos) << agent;
    EXPECT_NE(agent.find(":--name=Bonjour Service\n"), std::string::npos) << agent;
    EXPECT_NE(Read(Sim("airplay.log")).find(" [Qv]gui-test-pc 1920 1080 "), std::string::npos)
        << Read(Sim("airplay.log"));

    // A simulated iPhone mirrors: its window shows its picture.
    vnsm_test::FakePhoneProcess phone({L"airplay", L"key=gui", QuoteCommandLineArg(L"name=Gui 的 iPhone"),
                                       L"audio=none", L"width=360", L"height=640", L"volume=100",
                                       L"seconds=120"});
    ASSERT_TRUE(phone.started);
    ASSERT_TRUE(WaitFor([&] { return Get(*line, "real_phone").get("visible", false).asBool(); },
                        std::chrono::seconds(120)))
        << line->Ask("{\"cmd\":\"list\"}") << Read(Sim("airplay.gui.log"));
    EXPECT_NE(Read(Sim("airplay.gui.log")).find("admitted"), std::string::npos);
    // The mirror window, titled with the phone's name at its first picture, shows the picture.
    Place window{};
    ASSERT_TRUE(WaitFor([&] { return FindShown(*line, "Gui 的 iPhone", window); }, std::chrono::seconds(120)))
        << line->Ask("{\"cmd\":\"list\"}");
    XScreenshot shot;
    const bool pictured = shot.TakeWhen(
        x->Display(), [] {},
        [&](const XScreenshot& s)
        {
            // Where the window is now (the page places it at its first picture), and there the
            // phone's picture: more than a plain area of one colour.
            if (!FindShown(*line, "Gui 的 iPhone", window))
                return false;
            std::set<std::uint32_t> colours;
            for (int yy = window.top + 40; yy < window.bottom - 40; yy += 7)
                for (int xx = window.left + 10; xx < window.right - 60; xx += 7)
                    if (xx >= 0 && yy >= 0 && xx < s.width && yy < s.height)
                        colours.insert(s.At(xx, yy));
            return colours.size() > 8;
        },
        std::chrono::seconds(120));
    if (!pictured)
        shot.SavePng(XScreenshot::KeptPath("iospage-mirror.png"));
    EXPECT_TRUE(pictured) << "no picture in the mirror window at " << window.left << "," << window.top;
}

// Bonjour missing: "Install service" has the real agent install avahi-daemon with the package
// manager (a script here, which registers the service as the package does, or refuses). Done, the
// service runs and the receiver starts; refused, a box names what to install, and "Restart" behind
// the tip icon asks again. Either way the agent is collected.
class IosPageInstallGui : public IosPageGui, public ::testing::WithParamInterface<bool>
{
};

TEST_P(IosPageInstallGui, MissingBonjourIsInstalledWithThePackageManagerOrTheBoxNamesThePackage)
{
    const bool succeeds = GetParam();
    const std::filesystem::path log = dir.Path() / "apt-get.log", aptGet = dir.Path() / "apt-get";
    {
        std::ofstream script(aptGet);
        script << "#!/bin/sh\necho \"$*\" >> '" << log.string() << "'\n";
        if (succeeds)
            script << "exec '" << VNSM_BIN_DIR << "/service_table_client' --install 'Bonjour Service'\n";
        else
            script << "echo 'E: Unable to locate package avahi-daemon' >&2\nexit 100\n";
    }
    std::filesystem::permissions(aptGet, std::filesystem::perms::owner_all);
    ::setenv("VNSM_PKCON", "", 1);
    ::setenv("VNSM_APT_GET", aptGet.c_str(), 1);

    CProcessEx program;
    ASSERT_EQ(program.Start(Utf8ToWide(std::string(VNSM_BIN_DIR) + "/VNScreenMirroring"), {}, false), 0);
    const EndsWithTheTest end{program};
    std::unique_ptr<AutomationLine> line;
    ASSERT_TRUE(WaitFor([&] { return (line = std::make_unique<AutomationLine>(Socket()))->Ok(); }))
        << "no automation socket";
    ASSERT_TRUE(WaitFor([&] { return Get(*line, "btn_ok").get("visible", false).asBool(); }))
        << line->Ask("{\"cmd\":\"list\"}");
    std::string texts = line->Ask("{\"cmd\":\"texts\"}");
    const std::string question = "Mirroring an iPhone needs the Bonjour service. Please install the Bonjour service.";
    EXPECT_NE(texts.find(question), std::string::npos) << texts;
    EXPECT_NE(texts.find("Install service"), std::string::npos) << texts;
    ASSERT_NE(line->Ask("{\"cmd\":\"click\",\"name\":\"btn_ok\"}").find("\"ok\""), std::string::npos);

    if (succeeds)
    {
        ASSERT_TRUE(WaitFor([&] { return BonjourState() == SERVICE_RUNNING; }, std::chrono::seconds(120)));
        ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(Sim("airplay.port")); }, std::chrono::seconds(120)))
            << Read(Sim("airplay.log"));
        EXPECT_NE(Read(Sim("airplay.log")).find(" [Qv]gui-test-pc 1920 1080 "), std::string::npos);
    }
    else
    {
        const std::string told = "The Bonjour service could not be installed. Please install the avahi-daemon package, "
                                 "then press Restart.";
        ASSERT_TRUE(WaitFor([&] { return (texts = line->Ask("{\"cmd\":\"texts\"}")).find(told) != std::string::npos; },
                            std::chrono::seconds(120)))
            << texts;
        // Kept for a person to look at, once the box shows over the main window.
        Place box{};
        XScreenshot shot;
        if (FindShown(*line, "Error", box) &&
            shot.TakeWhen(
                x->Display(), [] {},
                [&](const XScreenshot& s)
                { return s.At((box.left + box.right) / 2, (box.top + box.bottom) / 2) == 0xFFFFFF; },
                std::chrono::seconds(20)))
            shot.SavePng(XScreenshot::KeptPath("iospage-install-failed.png"));
        ASSERT_NE(line->Ask("{\"cmd\":\"click\",\"name\":\"btn_ok\"}").find("\"ok\""), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(Sim("airplay.port")));
        // The tip icon that leads to "Restart" shows on the iPhone page's button, in a place of its own.
        ASSERT_TRUE(WaitFor(
            [&]
            {
                const Json::Value tip = Get(*line, "wnd_reconnect");
                return tip.get("visible", false).asBool() && tip.get("enabled", false).asBool();
            }));
        const Json::Value rect = Get(*line, "wnd_reconnect")["rect"];
        EXPECT_GT(rect[2].asInt() - rect[0].asInt(), 0) << rect;
        EXPECT_GT(rect[3].asInt() - rect[1].asInt(), 0) << rect;
        // A press on it opens the panel with "Restart", which asks again.
        ASSERT_NE(line->Ask("{\"cmd\":\"click\",\"name\":\"wnd_reconnect\"}").find("\"ok\""), std::string::npos);
        ASSERT_TRUE(WaitFor([&] { return Get(*line, "btn_flush_ios").get("visible", false).asBool(); }))
            << Get(*line, "wnd_flushtip");
        ASSERT_NE(line->Ask("{\"cmd\":\"click\",\"name\":\"btn_flush_ios\"}").find("\"ok\""), std::string::npos);
        ASSERT_TRUE(WaitFor([&] { return line->Ask("{\"cmd\":\"texts\"}").find(question) != std::string::npos; }));
    }
    EXPECT_EQ(Read(log), "install -y avahi-daemon\n");
    const std::string agent = Read(dir.Path() / "agent-args");
    EXPECT_NE(agent.find(":--type=0\n"), std::string::npos) << agent;
    // The agent, ended, is not left behind as a zombie.
    EXPECT_TRUE(WaitFor([&] { return vnsm_test::GrandchildrenNamed("PrepAgent").empty(); }))
        << ::testing::PrintToString(vnsm_test::GrandchildrenNamed("PrepAgent"));
}

INSTANTIATE_TEST_SUITE_P(PackageManager, IosPageInstallGui, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Done" : "Refused"; });
