// The main window on the headless kit: the task queue, the audio notice, the first place, the page
// buttons, the toast and the routing of what its own map leaves to the pages.
#include "windows/main/MainDlg.h"

#include "mirror/android/AdbClient.h"
#include "platform/soui/controls/STabCtrl.h"
#include "platform/win/MessageBox.h"
#include "platform/win/ServiceClock.h"
#include "tests/support/BonjourService.h"
#include "tests/support/ProgramFirewallRules.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/SimDevices.h"
#include "tests/support/UiThread.h"
#include "tests/ui/dialogs/DialogKitFixture.h"
#include "tests/ui/dialogs/PostedSteps.h"
#include "ui/CtrlNames.h"
#include "ui/KitTextHelpers.h"
#include "ui/dialogs/SDlgTipChina.h"
#include "ui/startup/ProgramClasses.h"
#include "utility/MainThreadDispatcher.h"
#include "utility/MainWindowRef.h"
#include "utility/NetAdapter.h"
#include "utility/TextConv.h"
#include "windows/main/CalcCenteredWindowRect.h"
#include "windows/mirror/SDlgFrame.h"
#include "windows/mirror/SDlgPlayWnd.h"
#include "windows/pages/SPageAndroid.h"
#include "windows/settings/SDlgSetting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace SOUI;

namespace
{
// True when it took the quit message: an exit thread may post it while the queue is drained.
bool Drain()
{
    MSG msg;
    bool quit = false;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        quit = quit || msg.message == WM_QUIT;
        DispatchMessageW(&msg);
    }
    return quit;
}

// A page that writes down what reaches it and consumes the messages it is given.
struct Seen
{
    std::vector<std::pair<char, UINT>> calls;
};
class RecordingPage : public CPageHandlerBase
{
public:
    RecordingPage(char tag, Seen& seen, std::set<UINT> consumes) : m_tag(tag), m_seen(seen), m_consumes(consumes) {}
    bool Stop() override { return true; }
    bool IsStopped() override { return true; }
    bool _HandleEvent(EventArgs*) override { return false; }
    BOOL ProcessWindowMessage(HWND, UINT msg, WPARAM, LPARAM, LRESULT& result, DWORD mapId = 0) override
    {
        return RunMessageMap(mapId,
                             [&]
                             {
                                 if (msg < WM_USER)
                                     return FALSE;
                                 m_seen.calls.emplace_back(m_tag, msg);
                                 if (!m_consumes.count(msg))
                                     return FALSE;
                                 result = 77;
                                 return TRUE;
                             });
    }

private:
    char m_tag;
    Seen& m_seen;
    std::set<UINT> m_consumes;
};

// A page for the exit thread: writes down when it is stopped; `stops` says whether it ever ends.
class StoppingPage : public CPageHandlerBase
{
public:
    StoppingPage(char tag, std::string& order, std::mutex& lock, bool stops)
        : m_tag(tag), m_order(order), m_lock(lock), m_stops(stops)
    {
    }
    bool Stop() override
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_order += m_tag;
        return true;
    }
    bool IsStopped() override { return m_stops; }
    bool _HandleEvent(EventArgs*) override { return false; }
    BOOL ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&, DWORD = 0) override { return FALSE; }

private:
    char m_tag;
    std::string& m_order;
    std::mutex& m_lock;
    bool m_stops;
};

// Handles messages until the exit thread's WM_QUIT; false when it does not come.
bool RunUntilQuit()
{
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    return msg.message == WM_QUIT;
}

class MainDlg : public DialogKitTest
{
protected:
    void SetUp() override
    {
        DialogKitTest::SetUp();
        ::setenv("VNSM_COMMON_APPDATA_DIR", dir.Path().c_str(), 1);
        ::setenv("VNSM_HWENCPROBE", (dir.Path() / "no-probe").c_str(), 1);
        // The iPhone page starts its receiver at once when Bonjour runs.
        ::setenv("VNSM_PLATFORM_ROOT", (dir.Path() / "platform").c_str(), 1);
        ::setenv("VNSM_SIM_DIR", dir.Path().c_str(), 1);
        // The device page lists and the close stops adb: the simulated one, never an adb server
        // of the machine's.
        Android::SetAdbPath(Utf8ToWide(vnsm_test::BinProgram("fake-adb")));
        vnsm_test::PutBonjourService(SERVICE_RUNNING);
        // The program's firewall rules are in place: the start-up asks nothing.
        ASSERT_TRUE(vnsm_test::SeedProgramFirewallRules());
        previous = MessageBoxService::SetHandler(
            [this](const MessageBoxService::Call& call)
            {
                boxes.push_back(call);
                if (onBox)
                    onBox();
                return IDOK;
            });
    }
    void TearDown() override
    {
        CMainDlg::ReleaseInstance();
        CMainDlg::SetPageMaker(nullptr);
        CMainThreadDispatcher::GetInstance().SetHostWnd(nullptr);
        MessageBoxService::SetHandler(previous);
        ::unsetenv("VNSM_PLATFORM_ROOT");
        ::unsetenv("VNSM_SIM_DIR");
        DialogKitTest::TearDown();
    }
    CMainDlg* Started()
    {
        CMainDlg* dlg = CMainDlg::GetInstance();
        SendMessageW(dlg->m_hWnd, WM_INITDIALOG, 0, 0);
        Drain();
        return dlg;
    }
    ScratchDir dir;
    MessageBoxService::Handler previous;
    std::vector<MessageBoxService::Call> boxes;
    std::function<void()> onBox;
};
} // namespace

TEST(CalcCenteredWindowRect, SizesAndCentresInTheWorkArea)
{
    const CenteredWindowSpec spec{CMainDlg::kMinimumSize, CMainDlg::kDefaultSize, SIZE{1920, 1040}};
    struct Case
    {
        RECT work;
        int dpi;
        RECT expected;
    } cases[] = {
        {{0, 0, 1920, 1040}, 100, {453, 188, 453 + 1014, 188 + 664}},
        {{0, 0, 1366, 728}, 100, {255, 83, 255 + 856, 83 + 561}}, // 721 x 464 raised to the minimum
        {{0, 0, 1366, 728}, 0, {255, 83, 255 + 856, 83 + 561}},   // no scale known: 100
        // A work area below a panel at the top: placed in it, not over the panel.
        {{0, 40, 1920, 1080}, 100, {453, 40 + 188, 453 + 1014, 40 + 188 + 664}},
        // At 150 % the share is kept between the scaled sizes, then given back at 100 %.
        {{0, 0, 2880, 1560}, 150, {933, 448, 933 + 1014, 448 + 664}},
        {{0, 0, 1920, 1040}, 150, {532, 240, 532 + 856, 240 + 560}},
    };
    for (const Case& c : cases)
    {
        const RECT r = CalcCenteredWindowRect(spec, c.work, c.dpi);
        EXPECT_EQ(r.left, c.expected.left) << c.work.right << "x" << c.work.bottom << "@" << c.dpi;
        EXPECT_EQ(r.top, c.expected.top) << c.work.right << "x" << c.work.bottom << "@" << c.dpi;
        EXPECT_EQ(r.right, c.expected.right) << c.work.right << "x" << c.work.bottom << "@" << c.dpi;
        EXPECT_EQ(r.bottom, c.expected.bottom) << c.work.right << "x" << c.work.bottom << "@" << c.dpi;
    }
}

TEST(PageHandlerBase, AMapIdOtherThanZeroIsNeverHandled)
{
    Seen seen;
    RecordingPage page('a', seen, {UM_MIRROR_STOPPED});
    LRESULT result = 0;
    EXPECT_TRUE(page.ProcessWindowMessage(nullptr, UM_MIRROR_STOPPED, 0, 0, result, 0));
    EXPECT_FALSE(page.ProcessWindowMessage(nullptr, UM_MIRROR_STOPPED, 0, 0, result, 1));
    SPageAndroid shell;
    EXPECT_FALSE(shell.ProcessWindowMessage(nullptr, UM_MIRROR_STOPPED, 0, 0, result, 0));
    EXPECT_TRUE(shell.Stop());
    EXPECT_TRUE(shell.IsStopped());
}

TEST_F(MainDlg, IsCreatedOnceAndHostsTheTaskQueue)
{
    int ran = 0;
    CMgrMainThreadTask owner;
    owner.PostTask([&](int, int, int) { return ++ran; }, 0, 0, 0, false); // before the main window

    CMainDlg* dlg = CMainDlg::GetInstance();
    ASSERT_TRUE(dlg && IsWindow(dlg->m_hWnd));
    EXPECT_EQ(CMainDlg::GetInstance(), dlg);
    EXPECT_EQ(CMainThreadDispatcher::GetInstance().GetHostWnd(), dlg->m_hWnd);
    EXPECT_EQ(MainWindowRef::Get(), dlg->m_hWnd);

    SendMessageW(dlg->m_hWnd, WM_INITDIALOG, 0, 0);
    Drain();
    EXPECT_EQ(ran, 1);

    // A synchronous task from a worker runs on this thread while the worker waits.
    const DWORD ui = GetCurrentThreadId();
    DWORD ranOn = 0;
    std::atomic<bool> done{false};
    std::thread worker(
        [&]
        {
            owner.PostTask(
                [&](int, int, int)
                {
                    ranOn = GetCurrentThreadId();
                    return 0;
                },
                0, 0, 0, true);
            done = true;
            PostThreadMessageW(ui, WM_NULL, 0, 0);
        });
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(ranOn, ui);

    HWND hwnd = dlg->m_hWnd;
    CMainDlg::ReleaseInstance();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(MainWindowRef::Get(), nullptr);
}

TEST_F(MainDlg, PageButtonsSelectTheirDataPageAndTheCurrentOneDoesNothing)
{
    CMainDlg* dlg = Started();
    auto* tab = dlg->FindChildByName<STabCtrl>(L"tab_home");
    SWindow* android = dlg->FindChildByName(L"btn_android");
    SWindow* usb = dlg->FindChildByName(L"btn_usb");
    SWindow* device = dlg->FindChildByName(L"btn_device");
    ASSERT_TRUE(tab && android && usb && device);
    EXPECT_TRUE(android->IsChecked());

    usb->FireCommand();
    EXPECT_EQ(tab->GetCurSel(), 2);
    EXPECT_TRUE(usb->IsChecked());
    EXPECT_FALSE(android->IsChecked());

    // The current button again: nothing changes, even when the tab shows another page.
    tab->SetCurSel(0);
    usb->FireCommand();
    EXPECT_EQ(tab->GetCurSel(), 0);
    EXPECT_TRUE(usb->IsChecked());

    device->FireCommand();
    EXPECT_EQ(tab->GetCurSel(), 3);
    EXPECT_FALSE(usb->IsChecked());
}

TEST_F(MainDlg, ToastTitleIsWholeUpTo300PixelsAndCutAbove)
{
    CMainDlg* dlg = Started();
    SWindow* title = dlg->FindChildByName(L"txt_device");
    ASSERT_NE(title, nullptr);
    // Titles measuring exactly 300 and 301 pixels in the title's font.
    std::wstring at300, at301;
    for (int wide = 0; wide < 40 && (at300.empty() || at301.empty()); ++wide)
        for (int narrow = 0; narrow < 120 && (at300.empty() || at301.empty()); ++narrow)
        {
            const std::wstring t = std::wstring(wide, L'W') + std::wstring(narrow, L'i');
            const int w = CalcTextSize(title, t).cx;
            if (w == 300 && at300.empty())
                at300 = t;
            if (w == 301 && at301.empty())
                at301 = t;
        }
    ASSERT_FALSE(at300.empty());
    ASSERT_FALSE(at301.empty());

    dlg->ShowToast(at300, L"message");
    EXPECT_TRUE(dlg->FindChildByName(L"wnd_showresult")->IsVisible());
    EXPECT_EQ(title->GetWindowText(FALSE), at300);
    EXPECT_EQ(title->GetWindowRect().Width(), 300);
    EXPECT_EQ(dlg->FindChildByName(L"text_result")->GetWindowText(FALSE), L"message");

    // Cut to 300 pixels (with an ellipsis drawn), the text itself kept.
    dlg->ShowToast(at301, L"message");
    EXPECT_EQ(title->GetWindowText(FALSE), at301);
    EXPECT_EQ(title->GetWindowRect().Width(), 300);
    // A short title afterwards takes its own width again.
    dlg->ShowToast(L"Wi", L"message");
    EXPECT_EQ(title->GetWindowRect().Width(), CalcTextSize(title, L"Wi").cx);

    // The toast goes after its 3 seconds.
    kit->Advance(3000);
    EXPECT_FALSE(dlg->FindChildByName(L"wnd_showresult")->IsVisible());
}

TEST_F(MainDlg, WhatTheMainMapLeavesGoesToThePagesInOrderUntilOneConsumesIt)
{
    Seen seen;
    std::map<CMainDlg::PageKind, std::set<UINT>> consumes{
        {CMainDlg::PageAndroid, {}},
        {CMainDlg::PageIOS, {UM_MIRROR_STOPPED}},
        {CMainDlg::PageDevice, {UM_DRIVER_INSTALLED}},
    };
    CMainDlg::SetPageMaker(
        [&](CMainDlg::PageKind kind)
        { return std::make_unique<RecordingPage>("aid"[kind], seen, consumes[kind]); });
    CMainDlg* dlg = Started();
    HWND hwnd = dlg->m_hWnd;
    seen.calls.clear();

    struct Case
    {
        UINT msg;
        LRESULT result;
        std::string order; // the pages asked, in order
    } cases[] = {
        {UM_MIRROR_STOPPED, 77, "ai"},   // the iOS page consumes it: the device page is not asked
        {UM_DRIVER_INSTALLED, 77, "aid"},
        {UM_HAS_FRAMES, 1, "aid"},       // answered after the pages, 1 with no mirror window
        {UM_DEVICE_LIMIT, 0, ""},        // the main window's own
    };
    for (const Case& c : cases)
    {
        seen.calls.clear();
        EXPECT_EQ(SendMessageW(hwnd, c.msg, 0, 0), c.result) << c.msg;
        std::string order;
        for (const auto& [tag, msg] : seen.calls)
            if (msg == c.msg)
                order += tag;
        EXPECT_EQ(order, c.order) << c.msg;
    }

    // A disconnect without a frame: a toast with no title, and the pages still get it.
    seen.calls.clear();
    const wchar_t* reason = L"timeout";
    SendMessageW(hwnd, UM_DEVICE_DISCONNECT, reinterpret_cast<WPARAM>(reason), 0);
    std::string order;
    for (const auto& [tag, msg] : seen.calls)
        if (msg == UM_DEVICE_DISCONNECT)
            order += tag;
    EXPECT_EQ(order, "aid");
    EXPECT_TRUE(dlg->FindChildByName(L"wnd_showresult")->IsVisible());
    EXPECT_EQ(dlg->FindChildByName(L"txt_device")->GetWindowText(FALSE), L"");
    EXPECT_EQ(dlg->FindChildByName(L"text_result")->GetWindowText(FALSE), L"Disconnected, please connect again (timeout)");
}

TEST_F(MainDlg, TheLayoutsFirstControlNamesHaveTheirFixedIds)
{
    EXPECT_EQ(CtrlId::part_caption, 65536);
    EXPECT_EQ(CtrlId::btn_android, 65537);
    EXPECT_EQ(CtrlId::btn_ios, 65538);
    EXPECT_EQ(CtrlId::page_android, 65547);
    EXPECT_EQ(CtrlId::page_ios, 65548);
    EXPECT_EQ(CtrlId::page_usb, 65549);
    EXPECT_EQ(CtrlId::page_device, 65550);
    EXPECT_EQ(CtrlId::part_bottom, 65551);
}

TEST_F(MainDlg, TheSettingsButtonOpensTheSettingsDialogOverTheMainWindowAndItCloses)
{
    CMainDlg* dlg = Started();
    PostedSteps steps;
    bool sawDialog = false;
    HWND owner = nullptr;
    // Runs inside the dialog's own loop: the dialog is open, its close button ends it.
    steps.Post(
        [&]
        {
            for (SHostWnd* host : SHostWnd::Hosts())
                if (auto* setting = dynamic_cast<SDlgSetting*>(host))
                {
                    sawDialog = true;
                    owner = setting->GetOwnerWnd();
                    dlg->GetSetting().m_resoulution = 2; // as the resolution box would
                    if (SWindow* close = setting->FindChildByName(L"btn_close"))
                        close->FireCommand();
                }
        });
    dlg->FindChildByName(L"btn_setting")->FireCommand();
    EXPECT_TRUE(sawDialog);
    EXPECT_EQ(owner, dlg->m_hWnd);
    for (SHostWnd* host : SHostWnd::Hosts())
        EXPECT_EQ(dynamic_cast<SDlgSetting*>(host), nullptr) << "the settings dialog is still open";
    // The AirPlay receiver takes the new picture size.
    std::ifstream log(dir.Path() / "airplay.log");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("resolution 854 480 60 60"), std::string::npos) << text;
}

TEST_F(MainDlg, AStartingReceiverDoesNotBlockClosingAndTheExitThreadStopsThePagesInOrder)
{
    std::string order;
    std::mutex lock;
    CMainDlg::SetPageMaker(
        [&](CMainDlg::PageKind kind)
        {
            // The iPhone page never stops: the exit thread passes it after its wait.
            return std::make_unique<StoppingPage>("aid"[kind], order, lock, kind != CMainDlg::PageIOS);
        });
    ServiceClock::SetVirtual(true);
    CMainDlg* dlg = Started();
    // The receiver is still starting: its overlay shows.
    SWindow* loading = dlg->FindChildByName(L"do_loading");
    loading->SetVisible(TRUE);
    PostMessageW(dlg->m_hWnd, WM_CLOSE, 0, 0);
    // On a busy machine the exit thread may be done, and have posted the quit, before the drain is.
    const bool quit = Drain();
    ASSERT_TRUE(dlg->IsClosing()) << "the close request was ignored";
    ASSERT_TRUE(quit || RunUntilQuit());
    ServiceClock::SetVirtual(false);
    EXPECT_EQ(dlg->FindChildByName(L"txt_loadtip")->GetWindowText(), L"Closing...");
    std::lock_guard<std::mutex> g(lock);
    EXPECT_EQ(order, "dai");
}

namespace
{
// The program's message box open now, or null.
SDlgTipChina* OpenBox()
{
    for (SHostWnd* host : SHostWnd::Hosts())
        if (auto* box = dynamic_cast<SDlgTipChina*>(host))
            return box;
    return nullptr;
}

bool Saw(const Seen& seen, UINT msg)
{
    for (const auto& call : seen.calls)
        if (call.second == msg)
            return true;
    return false;
}
} // namespace

TEST_F(MainDlg, AnAudioFailureShowsOneBoxAtATimeOverTheMirrorWindowItCameFrom)
{
    RegisterProgramClassesAfterWebEngine(); // the mirror window's real-window control
    CMainDlg* dlg = Started();
    HWND main = dlg->m_hWnd;
    SDlgPlayWnd* play = nullptr;
    SDlgFrame* frame = nullptr;
    ASSERT_EQ(
        SendMessageW(main, UM_NEW_DEVICE, reinterpret_cast<WPARAM>(&play), reinterpret_cast<LPARAM>(&frame)),
        0);
    ASSERT_TRUE(play && frame);
    ShowWindow(frame->m_hWnd, SW_SHOWNORMAL);

    // Posted from the audio thread of that window's player.
    std::thread([w = frame->m_hWnd]
                { PostMessageW(MainWindowRef::Get(), UM_AUDIO_INIT_FAILED, reinterpret_cast<WPARAM>(w), 0); })
        .join();
    PostedSteps steps;
    std::wstring texts;
    int open = 0;
    bool aboveFrame = false;
    steps.Post(
        [&]
        {
            // The mirror window comes to the top, as at its first picture: the box stays above it.
            SetWindowPos(frame->m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            SDlgTipChina* box = OpenBox();
            if (!box)
                return;
            const std::vector<HWND> order = MessageCore::TopLevelZOrder();
            const auto at = [&](HWND w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
            aboveFrame = at(box->m_hWnd) < at(frame->m_hWnd);
            std::function<void(SWindow*)> collect = [&](SWindow* w)
            {
                if (!w->GetWindowText().empty())
                    texts += std::wstring(w->GetWindowText().c_str()) + L"|";
                for (SWindow* child : w->Children())
                    collect(child);
            };
            collect(box->GetRoot());
            // More failures while it is open add no second box.
            PostMessageW(main, UM_AUDIO_INIT_FAILED, reinterpret_cast<WPARAM>(frame->m_hWnd), 0);
            PostMessageW(main, UM_AUDIO_INIT_FAILED, 0, 0);
            steps.Post(
                [&, box]
                {
                    for (SHostWnd* host : SHostWnd::Hosts())
                        open += dynamic_cast<SDlgTipChina*>(host) != nullptr;
                    box->FindChildByName(L"btn_ok")->FireCommand();
                });
        });
    Drain();
    EXPECT_TRUE(aboveFrame) << "the box is hidden under the mirror window";
    EXPECT_EQ(open, 1);
    // Shown in the user's language.
    EXPECT_NE(
        texts.find(L"|Error|The audio output could not be started. Please check that the audio output device "
                   L"works.|OK|"),
        std::wstring::npos)
        << WideToUtf8(texts);
    EXPECT_EQ(OpenBox(), nullptr);
}

// A mirror window opens where its first picture puts it, centred over this window: one whose
// phone never sends a picture (its launch failed) stays there, not in the screen's corner.
TEST_F(MainDlg, AMirrorWindowWhoseLaunchFailsLiesCentredOverTheMainWindow)
{
    RegisterProgramClassesAfterWebEngine(); // the mirror window's real-window control
    CMainDlg* dlg = Started();
    SDlgPlayWnd* play = nullptr;
    SDlgFrame* frame = nullptr;
    ASSERT_EQ(SendMessageW(dlg->m_hWnd, UM_NEW_DEVICE, reinterpret_cast<WPARAM>(&play),
                           reinterpret_cast<LPARAM>(&frame)),
              0);
    ASSERT_TRUE(play && frame);
    // As a page shows it while the phone launches, then the launch's failure.
    ShowWindow(frame->m_hWnd, SW_SHOWNORMAL);
    SendMessageW(frame->m_hWnd, UM_FRAME_STATE, SDlgFrame::PageFailure, 0);
    Drain();
    RECT main{}, own{};
    ASSERT_TRUE(GetWindowRect(dlg->m_hWnd, &main));
    ASSERT_TRUE(GetWindowRect(frame->m_hWnd, &own));
    ASSERT_GT(own.right - own.left, 0);
    ASSERT_NE(main.left + main.right, own.right - own.left) << "the main window lies where the corner would";
    EXPECT_LE(std::abs((main.left + main.right) - (own.left + own.right)), 1)
        << "mirror window at " << own.left << "," << own.top << "; main window at " << main.left << "," << main.top;
    EXPECT_LE(std::abs((main.top + main.bottom) - (own.top + own.bottom)), 1)
        << "mirror window at " << own.left << "," << own.top << "; main window at " << main.left << "," << main.top;
}

TEST_F(MainDlg, ClosingEndsAnOpenAudioFailureBoxAndTheProgramEnds)
{
    std::string order;
    std::mutex lock;
    CMainDlg::SetPageMaker([&](CMainDlg::PageKind kind)
                           { return std::make_unique<StoppingPage>("aid"[kind], order, lock, true); });
    CMainDlg* dlg = Started();
    PostMessageW(dlg->m_hWnd, UM_AUDIO_INIT_FAILED, 0, 0);
    PostedSteps steps;
    bool boxSeen = false;
    // Inside the box's loop: the main window is closed (no mirror window, so nothing is asked).
    steps.Post(
        [&]
        {
            boxSeen = OpenBox() != nullptr;
            PostMessageW(dlg->m_hWnd, WM_CLOSE, 0, 0);
        });
    const bool quit = Drain();
    EXPECT_TRUE(boxSeen);
    ASSERT_TRUE(dlg->IsClosing());
    EXPECT_EQ(OpenBox(), nullptr) << "the close left the box open";
    ASSERT_TRUE(quit || RunUntilQuit());
    std::lock_guard<std::mutex> g(lock);
    EXPECT_EQ(order, "dai");
}

// An agent (started as the elevation tool) that ends when a line comes through a pipe: the test
// decides when it ends. Lines written before the agent reads are kept while `gate` stays open.
struct GatedAgent
{
    explicit GatedAgent(const std::filesystem::path& folder) : tool(folder / "gated-agent"), fifo(folder / "agent-gate")
    {
        ::mkfifo(fifo.c_str(), 0600);
        std::ofstream(tool) << "#!/bin/sh\nread line < '" << fifo.string() << "'\n";
        std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
        gate = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        ::setenv("VNSM_ELEVATE", tool.c_str(), 1);
    }
    ~GatedAgent()
    {
        ::close(gate);
        ::unsetenv("VNSM_ELEVATE");
    }
    void Release() { (void)!::write(gate, "go\n", 3); }
    std::filesystem::path tool, fifo;
    int gate = -1;
};

TEST_F(MainDlg, ASecondDriverRestoreDoesNothingWhateverTheFirstAnswer)
{
    for (const bool accept : {false, true})
    {
        SCOPED_TRACE(accept ? "accepted" : "refused");
        GatedAgent agent(dir.Path());
        Seen seen;
        CMainDlg::SetPageMaker([&](CMainDlg::PageKind kind) { return std::make_unique<RecordingPage>("aid"[kind], seen, std::set<UINT>{}); });
        CMainDlg* dlg = Started();
        SWindow* restore = dlg->FindChildByName(L"btn_restoreitunes");
        ASSERT_NE(restore, nullptr);

        int asked = 0;
        PostedSteps steps;
        auto answer = [&]
        {
            if (SDlgTipChina* box = OpenBox())
            {
                ++asked;
                box->FindChildByName(accept ? L"btn_ok" : L"btn_no")->FireCommand();
            }
        };
        steps.Post(answer);
        restore->FireCommand();
        EXPECT_EQ(asked, 1);
        // The box was this thread's outermost loop; the test's pumping serves sends again.
        MessageCore::SetLoopEnded(false);
        if (accept)
        {
            agent.Release();
            EXPECT_TRUE(PumpUntil([&] { return Saw(seen, UM_DRIVER_RESTORED); })) << "the restore did not end";
        }

        // A second click asks nothing: no box runs a loop that would take the step.
        steps.Post(answer);
        restore->FireCommand();
        EXPECT_EQ(asked, 1);
        Drain();
        EXPECT_EQ(asked, 1);
        CMainDlg::ReleaseInstance();
        ::unlink(agent.fifo.c_str());
    }
}

TEST_F(MainDlg, ClosingEndsTheWaitForARunningRestoreAgent)
{
    GatedAgent agent(dir.Path()); // never released
    Seen seen;
    CMainDlg::SetPageMaker([&](CMainDlg::PageKind kind) { return std::make_unique<RecordingPage>("aid"[kind], seen, std::set<UINT>{}); });
    CMainDlg* dlg = Started();
    PostedSteps steps;
    steps.Post([] { OpenBox()->FindChildByName(L"btn_ok")->FireCommand(); });
    dlg->FindChildByName(L"btn_restoreitunes")->FireCommand();
    MessageCore::SetLoopEnded(false);
    EXPECT_FALSE(Saw(seen, UM_DRIVER_RESTORED));

    PostMessageW(dlg->m_hWnd, WM_CLOSE, 0, 0);
    const bool quit = Drain();
    ASSERT_TRUE(dlg->IsClosing());
    ASSERT_TRUE(quit || RunUntilQuit()) << "closing waited for the agent";
    EXPECT_TRUE(Saw(seen, UM_DRIVER_RESTORED));
}

TEST_F(MainDlg, TheNetworkLineFollowsTheBestAdapterOnEachIpv4Notice)
{
    auto adapter = [](const char* v4, bool v6)
    {
        NetAdapterInfo a;
        a.adapterName = "enp3s0";
        a.friendlyName = L"enp3s0";
        a.hardwareAddress = L"2a3b4c5d6e7f";
        a.ifType = IF_TYPE_ETHERNET_CSMACD;
        a.operStatus = IfOperStatusUp;
        if (v4)
        {
            sockaddr_in in{};
            in.sin_family = AF_INET;
            in.sin_addr.s_addr = inet_addr(v4);
            a.ipv4.push_back(in);
        }
        if (v6)
        {
            sockaddr_in6 in6{};
            in6.sin6_family = AF_INET6;
            in6.sin6_addr.s6_addr[0] = 0x20;
            in6.sin6_addr.s6_addr[15] = 1;
            a.ipv6.push_back(in6);
        }
        return a;
    };
    std::vector<NetAdapterInfo> adapters;
    const NetAdapters::Source previous = NetAdapters::SetSource([&] { return adapters; });
    CMainDlg* dlg = Started();
    SWindow* name = dlg->FindChildByName(L"text_netinfo");
    SWindow* address = dlg->FindChildByName(L"text_ipaddress");
    struct Case
    {
        const char* what;
        std::vector<NetAdapterInfo> adapters;
        std::wstring name, address;
    } cases[] = {
        {"an address", {adapter("192.168.1.23", true)}, L"enp3s0", L"192.168.1.23"},
        // The address went, IPv6 stayed: the old address is not shown any more.
        {"IPv6 only", {adapter(nullptr, true)}, L"enp3s0", L""},
        {"no adapter", {}, L"No network", L"Please check the network settings"},
        {"an address again", {adapter("10.0.0.7", false)}, L"enp3s0", L"10.0.0.7"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        adapters = c.adapters;
        // The IPv4 watcher's notice, as it posts it.
        PostMessageW(dlg->m_hWnd, WM_DEVICECHANGE, 5, 0);
        Drain();
        EXPECT_EQ(name->GetWindowText(FALSE), c.name);
        EXPECT_EQ(address->GetWindowText(FALSE), c.address);
    }
    // Another kind of device change leaves the line alone.
    adapters = {adapter("10.9.9.9", false)};
    PostMessageW(dlg->m_hWnd, WM_DEVICECHANGE, 7, 0);
    Drain();
    EXPECT_EQ(address->GetWindowText(FALSE), L"10.0.0.7");
    EXPECT_EQ(dlg->UpdateNetworkStatus(), 0);
    adapters.clear();
    EXPECT_EQ(dlg->UpdateNetworkStatus(), -22);
    NetAdapters::SetSource(previous);
}
