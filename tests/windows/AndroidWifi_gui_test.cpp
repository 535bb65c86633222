// The real program on a private X server, in a network of the test's own, with the simulated
// phone's companion app: the app reaches the program at the port its connection code shows, the
// request page counts down, an accept brings the picture and a Wi-Fi entry in the device list, an
// unanswered request closes at zero, and an accept that comes after a close hangs nothing.
#include "tests/support/AutomationLine.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/XvfbServer.h"
#include "tests/support/BonjourService.h"
#include "tests/support/ProgramFirewallRules.h"
#include "utility/ProcessEx.h"
#include "utility/TextConv.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

Json::Value Parse(const std::string& line)
{
    Json::Value v;
    std::istringstream in(line);
    Json::CharReaderBuilder builder;
    std::string errors;
    Json::parseFromStream(builder, in, &v, &errors);
    return v;
}

// Ends a started program when the test ends, however it ends.
struct EndsWithTheTest
{
    CProcessEx& p;
    ~EndsWithTheTest()
    {
        p.Terminate();
        p.Wait(true, nullptr);
    }
};

class AndroidWifiGui : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string why;
        if (!vnsm_test::EnterNetNamespace(&why))
            GTEST_SKIP() << "no network namespace: " << why;
        x = std::make_unique<XvfbServer>(1920, 1080);
        ASSERT_TRUE(x->Ok()) << "Xvfb did not start";
        const std::string ns = "vnsm-android-gui-" + std::to_string(::getpid());
        ::setenv("VNSM_MUTEX_NAMESPACE", ns.c_str(), 1);
        ::setenv("VNSM_WINDOWS_NAMESPACE", (ns + "-w").c_str(), 1);
        ::setenv("VNSM_PIPE_NAMESPACE", (ns + "-p").c_str(), 1);
        ::setenv("VNSM_COMMON_APPDATA_DIR", dir.Path().c_str(), 1);
        ::setenv("VNSM_CRASH_DIR", (dir.Path() / "crash").c_str(), 1);
        ::setenv("VNSM_PLATFORM_ROOT", (dir.Path() / "root").c_str(), 1);
        // The iPhone page starts its receiver at once when Bonjour runs.
        vnsm_test::PutBonjourService(SERVICE_RUNNING);
        // The program's firewall rules are in place: its start-up asks nothing.
        ASSERT_TRUE(vnsm_test::SeedProgramFirewallRules(Utf8ToWide(std::string(VNSM_BIN_DIR) + "/VNScreenMirroring")));
        ::setenv("VNSM_SIM_DIR", (dir.Path() / "sim").c_str(), 1);
        std::filesystem::create_directories(dir.Path() / "sim");
        std::ofstream(dir.Path() / "sim" / "fps") << "15";
        ::setenv("VNSM_ADB", (std::string(VNSM_BIN_DIR) + "/fake-adb").c_str(), 1);
        ::setenv("VNSM_HOSTNAME", "gui-test-pc", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    void TearDown() override
    {
        for (auto& phone : phones)
        {
            phone->Terminate();
            phone->Wait(true, nullptr);
        }
    }

    // The program, answering on its automation socket.
    void StartProgram(CProcessEx& p)
    {
        ::setenv("VNSM_AUTOMATION", Socket().c_str(), 1);
        ASSERT_EQ(p.Start(Utf8ToWide(std::string(VNSM_BIN_DIR) + "/VNScreenMirroring"), {}, false), 0);
        ::unsetenv("VNSM_AUTOMATION");
        ASSERT_TRUE(WaitFor([&] { return (line = std::make_unique<AutomationLine>(Socket()))->Ok(); }));
    }
    // The simulated phone's companion app, pointed at the program's port.
    void StartPhone(const std::string& bind, const std::string& name, int port)
    {
        phones.push_back(std::make_unique<CProcessEx>());
        const std::vector<std::wstring> args{L"app", Utf8ToWide("server=127.0.0.1:" + std::to_string(port)),
                                             Utf8ToWide("bind=" + bind), Utf8ToWide("name=" + name)};
        ASSERT_EQ(phones.back()->Start(Utf8ToWide(std::string(VNSM_BIN_DIR) + "/fake-phone"), args, true), 0);
    }

    Json::Value Ask(const std::string& request) { return Parse(line->Ask(request)); }
    Json::Value Get(const std::string& name) { return Ask(R"({"cmd":"get","name":")" + name + R"("})"); }
    bool Click(const std::string& name)
    {
        return Ask(R"({"cmd":"click","name":")" + name + R"("})").get("ok", false).asBool();
    }
    // The texts the main window shows, in the order of its layout.
    std::vector<std::pair<std::string, std::string>> MainTexts()
    {
        std::vector<std::pair<std::string, std::string>> texts;
        const Json::Value answer = Ask(R"({"cmd":"texts","window":"Selvarinth Screen Mirroring"})");
        for (const Json::Value& t : answer["texts"])
            texts.emplace_back(t.get("name", "").asString(), t.get("text", "").asString());
        return texts;
    }
    // The port the eight boxes after "Connection code" show (their last five digits), or 0.
    int PortFromCode()
    {
        const auto texts = MainTexts();
        for (size_t i = 0; i < texts.size(); ++i)
        {
            if (texts[i].second != "Connection code" || i + 8 >= texts.size())
                continue;
            std::string code;
            for (size_t d = 1; d <= 8; ++d)
                code += texts[i + d].second;
            if (code.size() != 8 || code.find_first_not_of("0123456789") != std::string::npos)
                return 0;
            return std::stoi(code.substr(3));
        }
        return 0;
    }
    std::string PhoneLog()
    {
        std::ifstream in(dir.Path() / "sim" / "phone.log");
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    // The program and the phones are other processes: their files and answers are polled.
    template <class F> static bool WaitFor(F done, std::chrono::seconds bound = std::chrono::seconds(60))
    {
        for (auto end = Clock::now() + bound; Clock::now() < end;)
        {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return done();
    }
    std::string Socket() const { return (dir.Path() / "automation.sock").string(); }
    // The request page's countdown has ticked: "Cancel(Ns)" below the 10 s it starts at. Each
    // reading lasts a second only, which a poll on a busy machine may miss.
    bool CountingDown()
    {
        const std::string text = Get("txt_cancel").get("text", "").asString();
        int left = -1;
        char close = 0;
        return std::sscanf(text.c_str(), "Cancel(%ds%c", &left, &close) == 2 && close == ')' && left >= 0 && left < 10;
    }

    ScratchDir dir;
    std::unique_ptr<XvfbServer> x;
    std::unique_ptr<AutomationLine> line;
    std::vector<std::unique_ptr<CProcessEx>> phones;
};
} // namespace

TEST_F(AndroidWifiGui, TheAppReachesThePortOfTheCodeAndAnAcceptBringsThePictureAndAWifiEntry)
{
    CProcessEx program;
    ASSERT_NO_FATAL_FAILURE(StartProgram(program));
    const EndsWithTheTest ends{program};
    int port = 0;
    ASSERT_TRUE(WaitFor([&] { return (port = PortFromCode()) != 0; })) << line->Ask(R"({"cmd":"texts"})");

    // The device list is empty: no phone on a cable, none over Wi-Fi yet.
    ASSERT_TRUE(Click("btn_device"));
    ASSERT_TRUE(WaitFor([&] { return Get("wnd_device").get("visible", false).asBool(); }));
    ASSERT_NO_FATAL_FAILURE(StartPhone("127.0.0.2", "PixelSim", port));
    // The request page, counting down.
    ASSERT_TRUE(WaitFor([&] { return CountingDown(); }))
        << line->Ask(R"({"cmd":"get","name":"txt_cancel"})") << PhoneLog();
    EXPECT_TRUE(Get("btn_access")["visible"].asBool());
    EXPECT_NE(Get("edit_devicename")["text"].asString().find("PixelSim"), std::string::npos);

    ASSERT_TRUE(Click("btn_access"));
    ASSERT_TRUE(WaitFor([&] { return PhoneLog().find("127.0.0.2 settings") != std::string::npos; })) << PhoneLog();
    // The first picture completes the mirror window's tool bar.
    ASSERT_TRUE(WaitFor([&] { return Get("wnd_normal_hide").get("visible", false).asBool(); }));
    EXPECT_NE(PhoneLog().find("127.0.0.2 video "), std::string::npos) << PhoneLog();

    // The device list, empty before (no phone on a cable), has the phone's Wi-Fi entry now.
    EXPECT_TRUE(WaitFor([&] { return !Get("wnd_device").get("visible", true).asBool(); }))
        << "the device list shows no entry";
}

TEST_F(AndroidWifiGui, AnUnansweredRequestClosesAtZeroAndAnAcceptAfterACloseHangsNothing)
{
    CProcessEx program;
    ASSERT_NO_FATAL_FAILURE(StartProgram(program));
    const EndsWithTheTest ends{program};
    int port = 0;
    ASSERT_TRUE(WaitFor([&] { return (port = PortFromCode()) != 0; }));

    // Nobody answers: at zero the request window goes and the phone is let go.
    ASSERT_NO_FATAL_FAILURE(StartPhone("127.0.0.2", "PixelOne", port));
    ASSERT_TRUE(WaitFor([&] { return CountingDown(); }));
    ASSERT_TRUE(WaitFor([&] { return Get("txt_cancel").isMember("error"); }, std::chrono::seconds(60)))
        << "the request window is still there";
    ASSERT_TRUE(WaitFor([&] { return PhoneLog().find("127.0.0.2 ended") != std::string::npos; })) << PhoneLog();
    EXPECT_EQ(PhoneLog().find("127.0.0.2 settings"), std::string::npos) << PhoneLog();

    // The user closes the next request and presses accept at once after: the close wins, and
    // the program keeps answering.
    ASSERT_NO_FATAL_FAILURE(StartPhone("127.0.0.3", "PixelTwo", port));
    ASSERT_TRUE(WaitFor([&] { return CountingDown(); }));
    ASSERT_TRUE(line->Send(R"({"cmd":"click","name":"btn_close","window":"Screen Mirroring"})"));
    ASSERT_TRUE(line->Send(R"({"cmd":"click","name":"btn_access"})"));
    EXPECT_NE(line->Read(), "") << "the close was not answered";
    EXPECT_NE(line->Read(), "") << "the accept was not answered";
    ASSERT_TRUE(WaitFor([&] { return Get("txt_cancel").isMember("error"); }, std::chrono::seconds(30)));
    ASSERT_TRUE(WaitFor([&] { return PhoneLog().find("127.0.0.3 ended") != std::string::npos; })) << PhoneLog();
    EXPECT_EQ(PhoneLog().find("127.0.0.3 settings"), std::string::npos) << PhoneLog();
    EXPECT_EQ(PortFromCode(), port) << "the program still answers";
}
