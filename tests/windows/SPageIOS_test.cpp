// The iPhone page on the headless kit, with the real receiver (the stand-in library) and the real
// setup agent: the receiver's name, the start results and their box, admission at the device
// limit, the Bonjour boxes inside the main window's set-up, and the poll that waits for the agent.
#include "windows/pages/SPageIOS.h"

#include "platform/win/ServiceTable.h"
#include "tests/support/BonjourService.h"
#include "tests/support/FakePhoneProcess.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/SimDevices.h"
#include "tests/support/TestEvent.h"
#include "tests/support/UiThread.h"
#include "tests/support/ProgramFirewallRules.h"
#include "tests/support/TestProductService.h"
#include "services/BLLUsageStats.h"
#include "tests/ui/dialogs/DialogKitFixture.h"
#include "tests/ui/dialogs/PostedSteps.h"
#include "ui/dialogs/SDlgTipChina.h"
#include "utility/CommandLineArgs.h"
#include "utility/ServiceInfo.h"
#include "utility/TextConv.h"
#include "windows/main/MainDlg.h"
#include "windows/mirror/CSouiRealWndHandler.h"
#include "windows/mirror/SDlgFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>

using namespace SOUI;
namespace fs = std::filesystem;

namespace
{
// The pages around the iPhone page: they take nothing.
class QuietPage : public CPageHandlerBase
{
public:
    bool Stop() override { return true; }
    bool IsStopped() override { return true; }
    bool _HandleEvent(EventArgs*) override { return false; }
    BOOL ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&, DWORD = 0) override { return FALSE; }
};

void CollectTexts(SWindow* w, std::wstring& out)
{
    const SStringW text = w->GetWindowText();
    if (!text.empty())
        out += std::wstring(text.c_str()) + L"|";
    for (SWindow* child : w->Children())
        CollectTexts(child, out);
}

// What one message box showed, and which window was on screen while it was open.
struct SeenBox
{
    bool seen = false;
    std::wstring texts;
    bool mainVisible = false;
    bool mainEnabled = true;
};

// Answers the next message box with its first button once `ready` holds (until then the step
// comes round again behind whatever is queued).
void AnswerNextBox(PostedSteps& steps, SeenBox& box, HWND main, std::function<bool()> ready = [] { return true; })
{
    steps.Post(
        [&steps, &box, main, ready]
        {
            for (SHostWnd* host : SHostWnd::Hosts())
                if (auto* tip = dynamic_cast<SDlgTipChina*>(host); tip && ready())
                {
                    box.seen = true;
                    CollectTexts(tip->GetRoot(), box.texts);
                    box.mainVisible = IsWindowVisible(main);
                    box.mainEnabled = IsWindowEnabled(main);
                    tip->FindChildByName(L"btn_ok")->FireCommand();
                    return;
                }
            AnswerNextBox(steps, box, main, ready);
        });
}

// Serves this thread's messages until `done` holds; for what comes from other processes or
// threads without a message.
bool ServeUntil(const std::function<bool()>& done, int ms = 20000)
{
    return TestMedia::WaitUntil(
        [&]
        {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&msg);
            return done();
        },
        ms);
}

bool Visible(CMainDlg* main, const wchar_t* name)
{
    SWindow* w = main->GetRoot()->FindChildByName(name);
    return w && w->IsVisible();
}

class IosPage : public DialogKitTest
{
protected:
    void SetUp() override
    {
        DialogKitTest::SetUp();
        // A modal box of an earlier test ran this thread's outermost loop, which then counted as
        // ended; the program runs its boxes inside its main loop.
        MessageCore::SetLoopEnded(false);
        RegisterProgramClassesAfterWebEngine(); // the mirror windows' real-window control
        ::setenv("VNSM_COMMON_APPDATA_DIR", dir.Path().c_str(), 1);
        ::setenv("VNSM_HWENCPROBE", (dir.Path() / "no-probe").c_str(), 1);
        ::setenv("VNSM_PLATFORM_ROOT", (dir.Path() / "platform").c_str(), 1);
        ::setenv("VNSM_SERVICE_CLOCK", "virtual", 1);
        // The program's firewall rules are in place: the main window's start-up asks nothing.
        ASSERT_TRUE(vnsm_test::SeedProgramFirewallRules());
        ::setenv("VNSM_HOSTNAME", "abcdefghijklmnopqrst", 1);
        CMainDlg::SetPageMaker(
            [this](CMainDlg::PageKind kind) -> std::unique_ptr<CPageHandlerBase>
            {
                if (kind != CMainDlg::PageIOS)
                    return std::make_unique<QuietPage>();
                auto made = std::make_unique<SPageIOS>();
                page = made.get();
                return made;
            });
    }
    void TearDown() override
    {
        MessageCore::SetLoopEnded(false);
        CMainDlg::ReleaseInstance();
        CMainDlg::SetPageMaker(nullptr);
        CMainThreadDispatcher::GetInstance().SetHostWnd(nullptr);
        for (const char* name : {"VNSM_PLATFORM_ROOT", "VNSM_SERVICE_CLOCK", "VNSM_HOSTNAME", "VNSM_ELEVATE",
                                 "VNSM_RECORD_ARGS_FILE"})
            ::unsetenv(name);
        DialogKitTest::TearDown();
    }

    // Sends the main window its set-up, as the program does before its loop runs.
    CMainDlg* Init()
    {
        main = CMainDlg::GetInstance();
        SendMessageW(main->m_hWnd, WM_INITDIALOG, 0, 0);
        // A box's loop was this thread's outermost: reopen the thread to sends, as the program's
        // own loop around it would keep it.
        MessageCore::SetLoopEnded(false);
        return main;
    }
    // The receiver's start has been reported and the loading cover is gone.
    bool Started(const std::string& name)
    {
        return ServeUntil([&] { return sim.WaitForLine("airplay.log", "start ", 0) && !Visible(main, L"do_loading"); }) &&
               sim.WaitForLine("airplay.log", " " + name + " ", 0);
    }
    std::string Log() const { return sim.Read("airplay.log"); }

    ScratchDir dir;
    vnsm_test::SimDevices sim;
    SPageIOS* page = nullptr;
    CMainDlg* main = nullptr;
};
} // namespace

TEST(IosReceiverName, IsTheComputersNameCutAtTwentyCharactersNeverInsideOne)
{
    const struct
    {
        std::string computer, expected;
    } cases[] = {
        {"PC", "[Qv]PC"},
        {"", "[Qv]"},
        {"abcdefghijklmnop", "[Qv]abcdefghijklmnop"}, // 20 characters in all: whole
        {"abcdefghijklmnopq", "[Qv]abcdefghijklmnop..."},
        {"abcdefghijklmnopqrst", "[Qv]abcdefghijklmnop..."},
        // Three bytes a character: cut after the 16th character, not after the 16th byte.
        {"张三的电脑张三的电脑张三的电脑张三的电脑", "[Qv]张三的电脑张三的电脑张三的电脑张..."},
        {"ab张三的电脑张三的电脑张三的电脑", "[Qv]ab张三的电脑张三的电脑张三的电..."},
        {"ab的电脑", "[Qv]ab的电脑"},
        // Four bytes a character.
        {"😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀", "[Qv]😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀..."},
    };
    for (const auto& c : cases)
    {
        const std::string name = SPageIOS::MakeReceiverName(c.computer);
        EXPECT_EQ(name, c.expected) << c.computer;
        EXPECT_EQ(WideToUtf8(Utf8ToWide(name)), name) << "a character was cut: " << c.computer;
    }
}

TEST(IosStartResult, EveryFailureButBonjoursIsUnknown)
{
    const struct
    {
        int library, reported;
        const wchar_t* text;
    } cases[] = {
        {0, 0, L""},
        {-1, -1, L"Bonjour服务异常,请修复"},
        {1, 1, L"未知错误"},
        {5, 1, L"未知错误"},
        {2, 1, L"未知错误"},
        {-22, 1, L"未知错误"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(SPageIOS::NormaliseStartResult(c.library), c.reported) << c.library;
        EXPECT_EQ(std::wstring(SPageIOS::StartResultText(c.reported)), c.text) << c.library;
    }
}

TEST_F(IosPage, AStartResultOfFiveShowsUnknownErrorAndTheReceiverCarriesTheCutName)
{
    vnsm_test::PutBonjourService(SERVICE_RUNNING);
    sim.Write("airplay.start", "5");
    Init();
    EXPECT_TRUE(Visible(main, L"do_loading")) << "starting shows the loading cover";
    EXPECT_FALSE(Visible(main, L"wnd_reconnect"));

    PostedSteps steps;
    SeenBox box;
    AnswerNextBox(steps, box, main->m_hWnd);
    ASSERT_TRUE(PumpUntil([&] { return box.seen; }, std::chrono::seconds(20)));
    MessageCore::SetLoopEnded(false);
    // The result's text, in the user's language as the box draws it.
    EXPECT_NE(box.texts.find(L"Error|"), std::wstring::npos) << box.texts;
    EXPECT_NE(box.texts.find(L"|Unknown error|OK|"), std::wstring::npos) << box.texts;
    EXPECT_FALSE(Visible(main, L"do_loading"));
    EXPECT_EQ(page->GetReceiverName(), "[Qv]abcdefghijklmnop...");
    EXPECT_NE(Log().find(" [Qv]abcdefghijklmnop... 1920 1080 "), std::string::npos) << Log();
    EXPECT_NE(Log().find("resolution 1920 1080 60 60"), std::string::npos) << Log();
}

TEST_F(IosPage, AtTheLimitAKnownDeviceIsAdmittedAndANewOneRefusedWithTheToast)
{
    vnsm_test::PutBonjourService(SERVICE_RUNNING);
    Init();
    ASSERT_TRUE(Started("[Qv]abcdefghijklmnop..."));
    CAutoRefPtr<CSouiRealWndHandler> handler;
    handler.Attach(new CSouiRealWndHandler);
    app->SetRealWndHandler(handler);
    main->SetRealWndHandler(handler);

    // The library's threads ask; this thread serves the windows meanwhile.
    const DWORD ui = GetCurrentThreadId();
    auto fromLibrary = [&](const std::function<void()>& call)
    {
        std::atomic<bool> done{false};
        std::thread t(
            [&]
            {
                call();
                done = true;
                PostThreadMessageW(ui, WM_NULL, 0, 0);
            });
        const bool served = PumpUntil([&] { return done.load(); }, std::chrono::seconds(20));
        t.join();
        return served;
    };
    auto ask = [&](int id, const std::string& key)
    {
        bool admitted = false;
        EXPECT_TRUE(fromLibrary(
            [&] { admitted = page->OnConnectRequest(id, reinterpret_cast<const std::uint8_t*>(key.data()),
                                                    static_cast<int>(key.size())); }));
        return admitted;
    };

    EXPECT_TRUE(ask(1, "known"));
    // Five mirror windows, each opened for a new connection.
    for (int i = 0; i < CMainDlg::kMaxDevices; ++i)
    {
        IOS::AirPlayPlayManager* connection = nullptr;
        ASSERT_TRUE(fromLibrary([&] { connection = page->OnNewConnection(10 + i, L"iPhone"); }));
        ASSERT_NE(connection, nullptr) << i;
    }
    ASSERT_TRUE(main->IsDeviceLimitReached());
    EXPECT_FALSE(page->IsStopped()) << "its mirror windows are open";

    const struct
    {
        const char* what;
        int id;
        std::string key;
        bool admitted;
    } steps[] = {
        {"admitted before", 2, "known", true},
        {"new", 3, "new", false},
        {"again the first", 4, "known", true},
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(ask(s.id, s.key), s.admitted);
    }
    ASSERT_TRUE(PumpUntil([&] { return Visible(main, L"wnd_showresult"); }));
    SWindow* toast = main->GetRoot()->FindChildByName(L"text_result");
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(std::wstring(toast->GetWindowText().c_str()), L"The maximum number of devices has been reached");

    // Its connection ends: the key is forgotten, so at the limit it is new again.
    page->OnDisconnected(1);
    EXPECT_FALSE(ask(5, "known"));
    main->SetRealWndHandler(nullptr);
}

TEST_F(IosPage, TheStartBoxRunsInsideTheSetUpWhereTheCaptionShowsTheWindowAndThePollStartsTheReceiver)
{
    // Bonjour is there but stopped; the real agent starts it in this test's table.
    vnsm_test::PutBonjourService(SERVICE_STOPPED);
    ::setenv("VNSM_ELEVATE", (std::string(VNSM_BIN_DIR) + "/elevate_passthrough").c_str(), 1);
    const fs::path args = dir.Path() / "agent-args";
    ::setenv("VNSM_RECORD_ARGS_FILE", args.c_str(), 1);

    PostedSteps steps;
    SeenBox box;
    main = CMainDlg::GetInstance();
    // The box comes up inside WM_INITDIALOG; its loop also serves the caption's posted start-up,
    // which shows the main window before the set-up has returned.
    AnswerNextBox(steps, box, main->m_hWnd, [&] { return IsWindowVisible(main->m_hWnd) != FALSE; });
    Init();
    ASSERT_TRUE(box.seen);
    EXPECT_NE(box.texts.find(L"Tip|"), std::wstring::npos) << box.texts;
    EXPECT_NE(box.texts.find(L"|The Bonjour service is stopped. Mirroring an iPhone needs the Bonjour service.|Start "
                             L"service|"),
              std::wstring::npos)
        << box.texts;
    EXPECT_TRUE(box.mainVisible);
    EXPECT_FALSE(box.mainEnabled) << "the box is modal over the main window";
    // The set-up went on to its end after the box.
    EXPECT_TRUE(IsWindowEnabled(main->m_hWnd));
    EXPECT_TRUE(IsWindowVisible(main->m_hWnd));
    EXPECT_TRUE(Visible(main, L"wnd_reconnect")) << "not started: the way to try again shows";
    EXPECT_FALSE(Visible(main, L"do_loading"));

    // The agent starts the service; the poll then starts the receiver once the agent has ended.
    ASSERT_TRUE(TestMedia::WaitUntil(
        [&]
        {
            ServiceInfo info;
            return QueryServiceInfo(L"Bonjour Service", info) == 0 && info.state == SERVICE_RUNNING;
        },
        60000));
    ASSERT_TRUE(TestMedia::WaitUntil(
        [&]
        {
            SendMessageW(main->m_hWnd, WM_TIMER, TIMER_BONJOUR_POLL, 0);
            return sim.Exists("airplay.log");
        },
        60000));
    ASSERT_TRUE(Started("[Qv]abcdefghijklmnop..."));
    EXPECT_FALSE(Visible(main, L"wnd_reconnect"));
    std::ifstream in(args);
    const std::string recorded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(recorded.find(":--type=1\n"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find(":--name=Bonjour Service\n"), std::string::npos) << recorded;
}

TEST_F(IosPage, ThePollLetsARunningAgentFinishBeforeItStartsTheReceiver)
{
    // The agent's stand-in writes down that it runs, waits at a gate the test opens, and says
    // when it got to its end.
    vnsm_test::PutBonjourService(SERVICE_STOPPED);
    const fs::path gate = dir.Path() / "gate", running = dir.Path() / "running", ended = dir.Path() / "ended";
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    {
        std::ofstream script(dir.Path() / "elevate.sh");
        script << "#!/bin/sh\ntouch '" << running.string() << "'\ncat '" << gate.string() << "' > /dev/null\ntouch '"
               << ended.string() << "'\n";
    }
    fs::permissions(dir.Path() / "elevate.sh", fs::perms::owner_all);
    ::setenv("VNSM_ELEVATE", (dir.Path() / "elevate.sh").c_str(), 1);

    PostedSteps steps;
    SeenBox box;
    AnswerNextBox(steps, box, nullptr);
    Init();
    ASSERT_TRUE(box.seen);
    ASSERT_TRUE(TestMedia::WaitUntil([&] { return fs::exists(running); }, 60000));

    // The service comes up while its agent still runs: the tick leaves the agent be.
    vnsm_test::PutBonjourService(SERVICE_RUNNING);
    SendMessageW(main->m_hWnd, WM_TIMER, TIMER_BONJOUR_POLL, 0);
    SendMessageW(main->m_hWnd, WM_TIMER, TIMER_BONJOUR_POLL, 0);
    EXPECT_FALSE(sim.Exists("airplay.log")) << "started before the agent had ended";
    // "Refresh" meanwhile says the agent still runs and starts nothing.
    SeenBox busy;
    AnswerNextBox(steps, busy, nullptr);
    main->StartAirPlayPage();
    MessageCore::SetLoopEnded(false);
    ASSERT_TRUE(busy.seen);
    EXPECT_NE(busy.texts.find(L"|The Bonjour setup component is still running|OK|"), std::wstring::npos)
        << busy.texts;
    EXPECT_FALSE(sim.Exists("airplay.log"));
    EXPECT_FALSE(fs::exists(ended));

    const int writer = ::open(gate.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ::close(writer);
    ASSERT_TRUE(TestMedia::WaitUntil(
        [&]
        {
            SendMessageW(main->m_hWnd, WM_TIMER, TIMER_BONJOUR_POLL, 0);
            return sim.Exists("airplay.log");
        },
        60000));
    EXPECT_TRUE(fs::exists(ended)) << "the agent was ended before it finished";
    EXPECT_TRUE(Started("[Qv]abcdefghijklmnop..."));
}

TEST_F(IosPage, AStartThatHangsKeepsThePageFromCountingAsStoppedWithoutHoldingTheCaller)
{
    vnsm_test::PutBonjourService(SERVICE_RUNNING);
    Init();
    ASSERT_TRUE(Started("[Qv]abcdefghijklmnop..."));
    // The next start waits for a stop that takes its time.
    sim.Write("airplay.stopdelay", "8000");
    main->StartAirPlayPage();
    ASSERT_TRUE(TestMedia::WaitUntil(
        [&]
        {
            const auto lines = sim.Lines("airplay.log");
            return std::count(lines.begin(), lines.end(), "stop") == 2;
        },
        20000));
    EXPECT_FALSE(page->IsStopped());
    EXPECT_EQ(sim.Lines("airplay.log").back(), "stop") << "IsStopped waited for the start";
    // Once the start has returned, the page counts as stopped.
    EXPECT_TRUE(ServeUntil([&] { return page->IsStopped(); }, 60000));
    const auto lines = sim.Lines("airplay.log");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("start ", 0) == 0; }),
              2);
}

TEST_F(IosPage, AnIPhoneMirrorsInItsOwnWindowWhichGoesWithItsConnection)
{
    vnsm_test::PutBonjourService(SERVICE_RUNNING);
    Init();
    ASSERT_TRUE(Started("[Qv]abcdefghijklmnop..."));
    CAutoRefPtr<CSouiRealWndHandler> handler;
    handler.Attach(new CSouiRealWndHandler);
    app->SetRealWndHandler(handler);
    main->SetRealWndHandler(handler);
    auto shownFrame = []() -> SDlgFrame*
    {
        for (SHostWnd* host : SHostWnd::Hosts())
            if (auto* frame = dynamic_cast<SDlgFrame*>(host); frame && IsWindowVisible(frame->m_hWnd))
                return frame;
        return nullptr;
    };

    // The library's threads admit the phone and ask for its window; its first picture shows it.
    vnsm_test::FakePhoneProcess phone({L"airplay", L"key=one", QuoteCommandLineArg(L"name=One 的 iPhone"),
                                       L"audio=none", L"width=160", L"height=96", L"volume=100", L"seconds=120"});
    ASSERT_TRUE(phone.started);
    ASSERT_TRUE(ServeUntil([&] { return shownFrame() && shownFrame()->IsMirrorStarted(); }, 60000));
    EXPECT_EQ(shownFrame()->GetDeviceName(), L"One 的 iPhone");
    EXPECT_EQ(SendMessageW(main->m_hWnd, UM_HAS_FRAMES, 0, 0), 0);
    EXPECT_FALSE(page->IsStopped());

    // Unplugged: the window ends and the page lets its pair go.
    sim.Write("airplay.one.unplug", "");
    ASSERT_TRUE(ServeUntil([&] { return SendMessageW(main->m_hWnd, UM_HAS_FRAMES, 0, 0) == 1; }, 60000));
    EXPECT_EQ(shownFrame(), nullptr);
    EXPECT_EQ(phone.Exit(), 0);
    EXPECT_TRUE(sim.WaitForLine("airplay.one.log", "unplugged"));

    page->Stop();
    EXPECT_TRUE(ServeUntil([&] { return page->IsStopped(); }));
    main->SetRealWndHandler(nullptr);
}

TEST_F(IosPage, AnAgentThatStaysOnLongAfterTheServiceRunsIsEndedAndTheReceiverStarts)
{
    vnsm_test::PutBonjourService(SERVICE_STOPPED);
    const fs::path gate = dir.Path() / "gate", running = dir.Path() / "running", ended = dir.Path() / "ended";
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    {
        std::ofstream script(dir.Path() / "elevate.sh");
        script << "#!/bin/sh\ntouch '" << running.string() << "'\ncat '" << gate.string() << "' > /dev/null\ntouch '"
               << ended.string() << "'\n";
    }
    fs::permissions(dir.Path() / "elevate.sh", fs::perms::owner_all);
    ::setenv("VNSM_ELEVATE", (dir.Path() / "elevate.sh").c_str(), 1);
    PostedSteps steps;
    SeenBox box;
    AnswerNextBox(steps, box, nullptr);
    Init();
    ASSERT_TRUE(box.seen);
    ASSERT_TRUE(TestMedia::WaitUntil([&] { return fs::exists(running); }, 60000));

    vnsm_test::PutBonjourService(SERVICE_RUNNING);
    for (int tick = 1; tick < SPageIOS::kAgentGraceTicks; ++tick)
        SendMessageW(main->m_hWnd, WM_TIMER, TIMER_BONJOUR_POLL, 0);
    EXPECT_FALSE(sim.Exists("airplay.log")) << "the agent was not given its time";
    SendMessageW(main->m_hWnd, WM_TIMER, TIMER_BONJOUR_POLL, 0);
    EXPECT_TRUE(Started("[Qv]abcdefghijklmnop..."));
    EXPECT_FALSE(fs::exists(ended)) << "the agent ran on";
    // A child of the stand-in that outlived it still waits at the gate: let it go.
    const int writer = ::open(gate.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0)
        ::close(writer);
}

TEST_F(IosPage, AnIPhonesWindowReportsItsSettingsAScreenshotARecordingAndItsUsageEachAsItsExactEvent)
{
    TestProductService service;
    service.statSwitch = L"1";
    // One fixed second: every duration the reports take is 0.
    CBLLUsageStats::SetClock([] { return std::int64_t{5000}; });
    struct ClockBack
    {
        ~ClockBack() { CBLLUsageStats::SetClock(nullptr); }
    } clockBack;
    vnsm_test::PutBonjourService(SERVICE_RUNNING);
    ::setenv("VNSM_DESKTOP_DIR", (dir.Path() / "desktop").c_str(), 1);
    Init();
    ASSERT_TRUE(Started("[Qv]abcdefghijklmnop..."));
    main->GetSetting().m_resoulution = 3;
    main->GetSetting().m_framenum = 2;
    main->GetSetting().m_screenfmt = 1;
    main->GetSetting().m_recordfmt = 3;
    main->GetSetting().m_recordqualit = 1;
    main->GetSetting().m_audio = 1;
    main->GetSetting().m_outdir = Utf8ToWide((dir.Path() / "out").string());
    CAutoRefPtr<CSouiRealWndHandler> handler;
    handler.Attach(new CSouiRealWndHandler);
    app->SetRealWndHandler(handler);
    main->SetRealWndHandler(handler);
    SDlgFrame* frame = nullptr;
    auto shownFrame = [&]
    {
        for (SHostWnd* host : SHostWnd::Hosts())
            if (auto* f = dynamic_cast<SDlgFrame*>(host); f && IsWindowVisible(f->m_hWnd) && f->IsMirrorStarted())
                frame = f;
        return frame != nullptr;
    };
    vnsm_test::FakePhoneProcess phone({L"airplay", L"key=one", L"name=One", L"audio=none", L"width=160", L"height=96",
                                       L"volume=100", L"seconds=120"});
    ASSERT_TRUE(phone.started);
    ASSERT_TRUE(ServeUntil([&] { return shownFrame() && service.Events().size() == 1; }, 60000));
    auto button = [&](const wchar_t* name) { return frame->FindChildByName(L"tab_normal_right")->FindChildByName(name); };
    auto result = [&](const std::wstring& before)
    { return ServeUntil([&] { return frame->GetLastResultPath() != before; }, 60000); };

    std::wstring before = frame->GetLastResultPath();
    button(L"btn_screenshot")->FireCommand();
    ASSERT_TRUE(result(before));
    before = frame->GetLastResultPath();
    button(L"btn_screenrecord")->FireCommand();
    button(L"btn_screenrecord")->FireCommand();
    ASSERT_TRUE(result(before)) << "the recording ended in its box";

    sim.Write("airplay.one.unplug", "");
    ASSERT_TRUE(ServeUntil([&] { return SendMessageW(main->m_hWnd, UM_HAS_FRAMES, 0, 0) == 1; }, 60000));
    EXPECT_EQ(phone.Exit(), 0);
    const std::vector<TestProductService::Event> events = service.Events();
    const std::vector<std::wstring> expected = {
        LR"({"button":"","ext_data":{"collect_module":"mirror_setting","frame_num":"无限制","platform":"iOS","resolution":"2K"},"type":"process","window":"MainWnd"})",
        LR"({"button":"","ext_data":{"collect_module":"screenshot_setting","platform":"iOS","screenshot_format":"JPG"},"type":"process","window":"FrameWnd"})",
        LR"({"button":"","ext_data":{"collect_module":"record_setting","platform":"iOS","quality":"标准","recode_duration":"0","record_format":"FLV","soundfrom":"关"},"type":"process","window":"FrameWnd"})",
        LR"({"button":"","ext_data":{"collect_module":"click_sub","fullscreen":"0","paint":"0","platform":"iOS","record":"1","recriminat":"0","screenshot":"1","topwindow":"0","use_duration":"0"},"type":"process","window":"FrameWnd"})",
    };
    ASSERT_EQ(events.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(events[i].kind, L"1") << i;
        EXPECT_EQ(events[i].json, expected[i]) << i;
    }
    page->Stop();
    EXPECT_TRUE(ServeUntil([&] { return page->IsStopped(); }));
    main->SetRealWndHandler(nullptr);
    ::unsetenv("VNSM_DESKTOP_DIR");
}

TEST_F(IosPage, AFailedInstallEndsThePollWithABoxThatNamesThePackage)
{
    // No Bonjour service. The real agent installs it with the package manager, which refuses.
    const fs::path log = dir.Path() / "apt-get.log", aptGet = dir.Path() / "apt-get";
    {
        std::ofstream script(aptGet);
        script << "#!/bin/sh\necho \"$*\" >> '" << log.string() << "'\nexit 100\n";
    }
    fs::permissions(aptGet, fs::perms::owner_all);
    ::setenv("VNSM_ELEVATE", (std::string(VNSM_BIN_DIR) + "/elevate_passthrough").c_str(), 1);
    ::setenv("VNSM_RECORD_ARGS_FILE", (dir.Path() / "agent-args").c_str(), 1);
    ::setenv("VNSM_PKCON", "", 1);
    ::setenv("VNSM_APT_GET", aptGet.c_str(), 1);
    struct Restore
    {
        ~Restore()
        {
            ::unsetenv("VNSM_PKCON");
            ::unsetenv("VNSM_APT_GET");
        }
    } restore;

    PostedSteps steps;
    SeenBox install;
    AnswerNextBox(steps, install, nullptr);
    Init();
    ASSERT_TRUE(install.seen);
    EXPECT_NE(install.texts.find(L"|Mirroring an iPhone needs the Bonjour service. Please install the Bonjour "
                                 L"service.|Install service|"),
              std::wstring::npos)
        << install.texts;

    // The agent fails; the next tick of the poll finds it ended and says what to install.
    SeenBox failed;
    AnswerNextBox(steps, failed, nullptr);
    ASSERT_TRUE(TestMedia::WaitUntil(
        [&]
        {
            SendMessageW(main->m_hWnd, WM_TIMER, TIMER_BONJOUR_POLL, 0);
            return failed.seen;
        },
        60000));
    MessageCore::SetLoopEnded(false);
    EXPECT_NE(failed.texts.find(L"Error|"), std::wstring::npos) << failed.texts;
    EXPECT_NE(failed.texts.find(L"|The Bonjour service could not be installed. Please install the avahi-daemon "
                                L"package, then press Restart.|OK|"),
              std::wstring::npos)
        << failed.texts;
    std::ifstream in(log);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
              "install -y avahi-daemon\n");

    // The poll has ended (its timer is gone); "Restart" once the service is there starts the receiver.
    EXPECT_FALSE(KillTimer(main->m_hWnd, TIMER_BONJOUR_POLL)) << "the poll went on";
    vnsm_test::PutBonjourService(SERVICE_RUNNING);
    main->StartAirPlayPage();
    EXPECT_TRUE(Started("[Qv]abcdefghijklmnop..."));
}
