// The mirror window on the headless kit, with the connection's notices coming from threads of
// their own as a connection object makes them: the request countdown, the close question only
// after the first picture, one stop thread for any number of teardowns, the failure page that a
// late first picture does not leave, the stale launch result, and the accept after a close.
#include "windows/mirror/SDlgFrame.h"

#include "mirror/android/AndroidPlayManager.h"
#include "mirror/android/USBServerManager.h"
#include "platform/soui/controls/STabCtrl.h"
#include "tests/support/LoopbackPair.h"
#include "tests/support/ProgramFirewallRules.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/UiThread.h"
#include "tests/ui/dialogs/DialogKitFixture.h"
#include "tests/ui/dialogs/PostedSteps.h"
#include "ui/dialogs/CModalDlgStack.h"
#include "utility/TextConv.h"
#include "windows/main/MainDlg.h"
#include "windows/mirror/CSouiRealWndHandler.h"
#include "windows/mirror/SDlgPlayWnd.h"
#include "windows/mirror/UiThreadClipboard.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace SOUI;

namespace
{
void Drain()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

// What reaches the main window's pages from the frames.
struct MainSeen
{
    std::vector<std::pair<UINT, WPARAM>> calls;
    int Count(UINT msg, WPARAM w) const
    {
        return static_cast<int>(std::count(calls.begin(), calls.end(), std::make_pair(msg, w)));
    }
};

class WatchingPage : public CPageHandlerBase
{
public:
    explicit WatchingPage(MainSeen* seen) : m_seen(seen) {}
    bool Stop() override { return true; }
    bool IsStopped() override { return true; }
    bool _HandleEvent(EventArgs*) override { return false; }
    BOOL ProcessWindowMessage(HWND, UINT msg, WPARAM wParam, LPARAM, LRESULT& result,
                              DWORD mapId = 0) override
    {
        if (!m_seen || mapId != 0)
            return FALSE;
        if (msg == UM_MIRROR_STARTED || msg == UM_MIRROR_STOPPED || msg == UM_FRAME_STOPPED ||
            msg == UM_DEVICE_DISCONNECT)
        {
            m_seen->calls.emplace_back(msg, wParam);
            result = 0;
            return TRUE;
        }
        return FALSE;
    }

private:
    MainSeen* m_seen;
};

// The Wi-Fi server's side of an accept, written down.
struct AcceptRecorder : Android::IWifiClientRequests
{
    void AcceptClient(CTcpSocket) override { ++accepted; }
    void CloseClient(CTcpSocket) override { ++closed; }
    std::atomic<int> accepted{0};
    std::atomic<int> closed{0};
};

class Frame : public DialogKitTest
{
protected:
    void SetUp() override
    {
        DialogKitTest::SetUp();
        // A modal box of an earlier test ran this thread's outermost loop, which then counted as
        // ended; the program runs its boxes inside its main loop.
        MessageCore::SetLoopEnded(false);
        RegisterProgramClassesAfterWebEngine(); // the real-window control and the input overlay
        ::setenv("VNSM_COMMON_APPDATA_DIR", dir.Path().c_str(), 1);
        ::setenv("VNSM_HWENCPROBE", (dir.Path() / "no-probe").c_str(), 1);
        // The program's firewall rules are in place: the main window's start-up asks nothing.
        ::setenv("VNSM_PLATFORM_ROOT", (dir.Path() / "root").c_str(), 1);
        ASSERT_TRUE(vnsm_test::SeedProgramFirewallRules());
        CMainDlg::SetPageMaker(
            [this](CMainDlg::PageKind kind)
            { return std::make_unique<WatchingPage>(kind == CMainDlg::PageAndroid ? &seen : nullptr); });
        main = CMainDlg::GetInstance();
        SendMessageW(main->m_hWnd, WM_INITDIALOG, 0, 0);
        Drain();
        SDlgFrame::SetProgressPauseMs(0);
    }
    void TearDown() override
    {
        for (SDlgFrame* f : frames)
        {
            f->DestroyWindow();
            delete f;
        }
        Drain();
        SDlgFrame::SetProgressPauseMs(300);
        CMainDlg::ReleaseInstance();
        CMainDlg::SetPageMaker(nullptr);
        CMainThreadDispatcher::GetInstance().SetHostWnd(nullptr);
        DialogKitTest::TearDown();
    }
    SDlgFrame* NewFrame()
    {
        auto* f = new SDlgFrame;
        f->Create(nullptr);
        SendMessageW(f->m_hWnd, WM_INITDIALOG, 0, 0);
        frames.push_back(f);
        return f;
    }
    // A connection's thread calls in; the test's thread serves its sends meanwhile.
    void FromConnection(const std::function<void()>& call)
    {
        std::atomic<bool> done{false};
        std::thread t(
            [&]
            {
                call();
                done = true;
                PostThreadMessageW(ui, WM_NULL, 0, 0);
            });
        EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
        t.join();
    }
    int Page(SDlgFrame* f) { return f->FindChildByName<STabCtrl>(L"tab_check")->GetCurSel(); }
    SStringW Text(SDlgFrame* f, const wchar_t* name) { return f->FindChildByName(name)->GetWindowText(); }
    WPARAM Id(SDlgFrame* f) { return reinterpret_cast<WPARAM>(f); }

    const DWORD ui = GetCurrentThreadId();
    ScratchDir dir;
    MainSeen seen;
    CMainDlg* main = nullptr;
    std::vector<SDlgFrame*> frames;
};
} // namespace

TEST_F(Frame, StartsWithThePortraitSizeAndTheMirrorPage)
{
    SDlgFrame* f = NewFrame();
    EXPECT_EQ(f->GetVideoSize(), (FrameGeometry::Size{380, 823}));
    EXPECT_EQ(f->GetAspectRatio(), (FrameGeometry::Size{380, 823}));
    EXPECT_EQ(Page(f), SDlgFrame::PageMirror);
    EXPECT_FALSE(f->IsMirrorStarted());
    EXPECT_TRUE(CModalDlgStack::GetInstance().IsOwner(f->m_hWnd));
}

TEST_F(Frame, ProgressFromTheLauncherThreadShowsItsPercent)
{
    SDlgFrame* f = NewFrame();
    for (int percent : {25, 50, 75, 100})
    {
        FromConnection([&] { f->OnLaunchProgress(percent); });
        EXPECT_EQ(Page(f), SDlgFrame::PageProgress);
        EXPECT_EQ(Text(f, L"txt_connectnum"),
                  L"Connecting the device...(" + std::to_wstring(percent) + L"%)");
    }
}

TEST_F(Frame, ARequestCountsDownTenSecondsThenClosesTheFrame)
{
    SDlgFrame* f = NewFrame();
    f->CreateAndroidSession(L"Pixel");
    SendMessageW(f->m_hWnd, UM_FRAME_STATE, SDlgFrame::PageRequest, 0);
    EXPECT_EQ(Page(f), SDlgFrame::PageRequest);
    EXPECT_EQ(Text(f, L"edit_devicename"), L"[Device: Pixel]\u00A0 asks");
    std::vector<SStringW> shown;
    for (int tick = 0; tick < 10; ++tick)
    {
        EXPECT_FALSE(f->HasStopThread()) << "closed early, at tick " << tick;
        kit->Advance(1000);
        shown.push_back(Text(f, L"txt_cancel"));
    }
    EXPECT_EQ(shown.front(), L"Cancel(9s)");
    EXPECT_EQ(shown.back(), L"Cancel(0s)");
    // The last tick posted the close: the stop thread ends the connection and tells the main window.
    ASSERT_TRUE(PumpUntil([&] { return seen.Count(UM_FRAME_STOPPED, Id(f)) == 1; }));
    EXPECT_EQ(f->GetCountdown(), 0);
    kit->Advance(5000);
    EXPECT_EQ(Text(f, L"txt_cancel"), L"Cancel(0s)") << "the countdown stopped with the close";
}

TEST_F(Frame, CloseAsksOnlyOnceThePictureShows)
{
    // Before the first picture: ended without a question.
    SDlgFrame* early = NewFrame();
    SendMessageW(early->m_hWnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(early->HasStopThread());
    ASSERT_TRUE(PumpUntil([&] { return seen.Count(UM_FRAME_STOPPED, Id(early)) == 1; }));

    // After it: asked; declining keeps mirroring, a close request meanwhile ends the box.
    SDlgFrame* f = NewFrame();
    FromConnection([&] { f->OnStarted(); });
    ASSERT_TRUE(f->IsMirrorStarted());
    PostedSteps steps;
    int open = -1;
    steps.Post(
        [&]
        {
            open = CModalDlgStack::GetInstance().Count();
            CModalDlgStack::GetInstance().CloseAll(); // declined
        });
    SendMessageW(f->m_hWnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(open, 1) << "the question was shown";
    EXPECT_FALSE(f->HasStopThread()) << "declined: still mirroring";

    steps.Post([&] { PostMessageW(f->m_hWnd, UM_FRAME_CLOSE, 0, 0); });
    SendMessageW(f->m_hWnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(f->HasStopThread()) << "the frame's close ended the box and the mirroring";
    EXPECT_EQ(CModalDlgStack::GetInstance().Count(), 0);
    ASSERT_TRUE(PumpUntil([&] { return seen.Count(UM_FRAME_STOPPED, Id(f)) == 1; }));
}

TEST_F(Frame, TwoTeardownsStartOneStopThread)
{
    SDlgFrame* f = NewFrame();
    f->CreateAndroidSession(L"Pixel");
    PostMessageW(f->m_hWnd, UM_FRAME_CLOSE, 0, 0);
    PostMessageW(f->m_hWnd, UM_FRAME_CLOSE, 0, 0);
    // The page's teardown on UM_MIRROR_STOPPED, as well.
    FromConnection([&] { f->OnStopped(); });
    f->Teardown();
    ASSERT_TRUE(PumpUntil([&] { return seen.Count(UM_FRAME_STOPPED, Id(f)) >= 1; }));
    // Gone with its window: every stop thread has posted by then.
    frames.clear();
    f->DestroyWindow();
    delete f;
    Drain();
    EXPECT_EQ(seen.Count(UM_FRAME_STOPPED, Id(f)), 1);
}

TEST_F(Frame, AFirstPictureOnTheFailurePageIsNeitherAnnouncedNorShown)
{
    SDlgFrame* ok = NewFrame();
    SDlgFrame* failed = NewFrame();
    SendMessageW(failed->m_hWnd, UM_FRAME_STATE, SDlgFrame::PageFailure, 0);
    FromConnection([&] { ok->OnStarted(); });
    FromConnection([&] { failed->OnStarted(); });
    // The posts to the main window were made before OnStarted returned.
    Drain();
    EXPECT_EQ(seen.Count(UM_MIRROR_STARTED, Id(ok)), 1);
    EXPECT_TRUE(ok->IsMirrorStarted());
    EXPECT_EQ(Page(ok), SDlgFrame::PageMirror);
    EXPECT_EQ(seen.Count(UM_MIRROR_STARTED, Id(failed)), 0);
    EXPECT_FALSE(failed->IsMirrorStarted());
    EXPECT_EQ(Page(failed), SDlgFrame::PageFailure);
}

TEST_F(Frame, ErrorsReachTheMainWindowUntilClosingAndAppErrorsShowTheFailurePage)
{
    SDlgFrame* f = NewFrame();
    f->CreateUsbServerManager(L"Pixel");
    FromConnection([&] { f->OnError(L""); });
    Drain();
    EXPECT_TRUE(seen.calls.empty()) << "an empty error reports nothing";
    FromConnection([&] { f->OnError(L"msg:video"); });
    EXPECT_EQ(seen.calls.size(), 1u);
    EXPECT_EQ(Page(f), SDlgFrame::PageMirror) << "only the app's refusal shows the failure page";
    // A close request, then the app's refusal: no more notices, but the failure page.
    SendMessageW(f->m_hWnd, WM_CLOSE, 0, 0);
    FromConnection([&] { f->OnError(L"msg:app"); });
    EXPECT_EQ(std::count_if(seen.calls.begin(), seen.calls.end(),
                            [](const auto& c) { return c.first == UM_DEVICE_DISCONNECT; }),
              1);
    EXPECT_EQ(Page(f), SDlgFrame::PageFailure);
    ASSERT_TRUE(PumpUntil([&] { return seen.Count(UM_FRAME_STOPPED, Id(f)) == 1; }));
}

TEST_F(Frame, AResultOfALaunchThatIsNotTheCurrentOneIsIgnoredAndItsSocketsClosed)
{
    SDlgFrame* f = NewFrame();
    f->CreateUsbServerManager(L"Pixel");
    vnsm_test::LoopbackPair video, audio, control;
    CTcpSocket v = video.TakePc(), a = audio.TakePc(), c = control.TakePc();
    std::thread retired([&] { f->OnServerResult(&v, &c, &a, L"", L"Pixel"); });
    retired.join();
    // The phone's ends see the hang-up; the connection never got them.
    for (vnsm_test::LoopbackPair* pair : {&video, &audio, &control})
    {
        timeval limit{10, 0};
        ::setsockopt(static_cast<int>(pair->Phone().GetHandle()), SOL_SOCKET, SO_RCVTIMEO, &limit,
                     sizeof(limit));
        char byte = 0;
        EXPECT_EQ(::recv(static_cast<int>(pair->Phone().GetHandle()), &byte, 1, 0), 0)
            << "closed by the frame";
    }
}

TEST_F(Frame, AcceptIsIgnoredOnceClosing)
{
    AcceptRecorder wifi;
    SDlgFrame* f = NewFrame();
    Android::AndroidPlayManager* android = f->CreateAndroidSession(L"Pixel");
    android->SetWifiServer(&wifi, CTcpSocket());
    SendMessageW(f->m_hWnd, UM_FRAME_STATE, SDlgFrame::PageRequest, 0);
    f->FindChildByName(L"btn_access")->FireCommand();
    EXPECT_EQ(wifi.accepted.load(), 1);
    EXPECT_EQ(Page(f), SDlgFrame::PageProgress);
    EXPECT_EQ(Text(f, L"txt_connectnum"), L"Connecting the device...(80%)");

    // Closed, and the connection's stop may hold the lock an accept waits for: a click does nothing.
    SendMessageW(f->m_hWnd, WM_CLOSE, 0, 0);
    f->FindChildByName(L"btn_access")->FireCommand();
    EXPECT_EQ(wifi.accepted.load(), 1);
    ASSERT_TRUE(PumpUntil([&] { return seen.Count(UM_FRAME_STOPPED, Id(f)) == 1; }));
    android->SetWifiServer(nullptr, CTcpSocket());
}

TEST_F(Frame, NewPictureSizesGiveTheirReducedRatio)
{
    SDlgFrame* f = NewFrame();
    struct Case
    {
        int w, h;
        FrameGeometry::Size ratio;
    } cases[] = {{1080, 2340, {6, 13}}, {1920, 1080, {16, 9}}, {1920, 1080, {16, 9}}, {720, 1280, {9, 16}}};
    for (const Case& c : cases)
    {
        SendMessageW(f->m_hWnd, UM_VIDEO_SIZE, c.w, c.h);
        EXPECT_EQ(f->GetVideoSize(), (FrameGeometry::Size{c.w, c.h}));
        EXPECT_EQ(f->GetAspectRatio(), c.ratio);
    }
}

TEST_F(Frame, ItsPlayWindowStopsDrawingFromItsCacheWhenTheFrameGoesFirst)
{
    CAutoRefPtr<CSouiRealWndHandler> handler;
    handler.Attach(new CSouiRealWndHandler);
    app->SetRealWndHandler(handler);
    main->SetRealWndHandler(handler);
    SDlgPlayWnd* play = nullptr;
    SDlgFrame* f = nullptr;
    ASSERT_EQ(SendMessageW(main->m_hWnd, UM_NEW_DEVICE, reinterpret_cast<WPARAM>(&play),
                           reinterpret_cast<LPARAM>(&f)),
              0);
    ASSERT_EQ(f->GetPlayWnd(), play);
    FromConnection([&] { f->OnStarted(); });
    ASSERT_TRUE(play->IsRendering());
    // The main window forgets the pair; its window goes before the play window.
    PostMessageW(main->m_hWnd, UM_FRAME_STOPPED, reinterpret_cast<WPARAM>(f), 0);
    Drain();
    f->DestroyWindow();
    EXPECT_FALSE(play->IsRendering()) << "the render thread would read the frame's freed cache";
    delete f;
    play->DestroyWindow();
    Drain();
    main->SetRealWndHandler(nullptr);
}

TEST_F(Frame, ThePhonesClipboardTextIsSetOnTheUiThread)
{
    UiThreadClipboard clipboard;
    std::string read = "untouched";
    std::thread control(
        [&]
        {
            EXPECT_FALSE(clipboard.GetClipboardText(read)) << "not readable off the UI thread";
            clipboard.SetClipboardText("from the phone");
        });
    control.join();
    std::string now;
    ASSERT_TRUE(PumpUntil([&] { return clipboard.GetClipboardText(now) && now == "from the phone"; }));
    EXPECT_EQ(read, "untouched");
    clipboard.SetClipboardText("on the ui thread");
    EXPECT_TRUE(clipboard.GetClipboardText(now));
    EXPECT_EQ(now, "on the ui thread");
}

TEST_F(Frame, AirPlayNoticesArePostedSoTheLibrarysThreadsNeverWaitForTheWindow)
{
    SDlgFrame* f = NewFrame();
    f->CreateIOSSession(L"Sim iPhone");
    // The library's stop waits for its callbacks: they must return without the UI thread.
    std::promise<void> returned;
    std::thread library(
        [&]
        {
            f->OnStarted();
            f->OnError(L"msg:video");
            f->OnStopped();
            returned.set_value();
        });
    const bool alone = returned.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(alone) << "a notice waited for the UI thread";
    if (!alone)
        PumpUntil([&] { return seen.Count(UM_MIRROR_STOPPED, Id(f)) == 1; });
    library.join();
    EXPECT_FALSE(f->IsMirrorStarted()) << "nothing ran on the UI thread yet";
    Drain();
    EXPECT_EQ(seen.Count(UM_MIRROR_STARTED, Id(f)), 1);
    EXPECT_EQ(std::count_if(seen.calls.begin(), seen.calls.end(),
                            [](const auto& c) { return c.first == UM_DEVICE_DISCONNECT; }),
              1);
    EXPECT_EQ(seen.Count(UM_MIRROR_STOPPED, Id(f)), 1);
    EXPECT_TRUE(f->IsMirrorStarted());
    EXPECT_EQ(f->GetPlatform(), 1);
}

TEST_F(Frame, ErrorsStopReachingTheMainWindowOnceTheUserCloses)
{
    SDlgFrame* f = NewFrame();
    // The connection reports while the user closes the window on the UI thread.
    std::atomic<bool> done{false};
    std::thread connection(
        [&]
        {
            for (int i = 0; i < 40; ++i)
                f->OnError(L"msg:video");
            done = true;
            PostThreadMessageW(ui, WM_NULL, 0, 0);
        });
    auto disconnects = [&]
    {
        return std::count_if(seen.calls.begin(), seen.calls.end(),
                             [](const auto& c) { return c.first == UM_DEVICE_DISCONNECT; });
    };
    ASSERT_TRUE(PumpUntil([&] { return disconnects() >= 3; }));
    SendMessageW(f->m_hWnd, WM_CLOSE, 0, 0);
    const auto atClose = disconnects();
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
    connection.join();
    // One report may have passed the check before the close.
    EXPECT_LE(disconnects() - atClose, 1);
    ASSERT_TRUE(PumpUntil([&] { return seen.Count(UM_FRAME_STOPPED, Id(f)) == 1; }));
}

TEST_F(Frame, ReverseControlStartsWithTheFirstPictureAndTheButtonTogglesIt)
{
    SDlgFrame* f = NewFrame();
    f->CreateUsbServerManager(L"Pixel");
    f->StartAndroidSession(false); // the USB road: a control channel
    FromConnection([&] { f->OnStarted(); });
    SWindow* overlay = f->FindChildByName(L"ctrl_control");
    SWindow* normal = f->FindChildByName(L"tab_normal_right")->FindChildByName(L"btn_accused");
    SWindow* full = f->FindChildByName(L"tab_max_right")->FindChildByName(L"btn_accused");
    struct Step
    {
        bool on;
        const wchar_t* text;
        int counted;
    } steps[] = {
        {true, L"Stop controlling", 1}, {false, L"Control the phone", 1}, {true, L"Stop controlling", 2}};
    for (const Step& s : steps)
    {
        EXPECT_EQ(overlay->IsVisible() != FALSE, s.on) << WideToUtf8(s.text);
        for (SWindow* b : {normal, full})
        {
            EXPECT_TRUE(b->IsVisible());
            EXPECT_EQ(b->IsChecked() != FALSE, s.on);
            EXPECT_EQ(b->GetWindowText(), s.text);
        }
        EXPECT_EQ(f->GetUsageCounters().recriminat, s.counted);
        normal->FireCommand();
    }
    f->Teardown();
    ASSERT_TRUE(PumpUntil([&] { return seen.Count(UM_FRAME_STOPPED, Id(f)) == 1; }));
}

TEST_F(Frame, ANewPictureSizeKeepsTheWindowsRightEdgeAndTop)
{
    SDlgFrame* f = NewFrame();
    ShowWindow(f->m_hWnd, SW_SHOWNORMAL);
    SendMessageW(f->m_hWnd, UM_VIDEO_SIZE, 1080, 2340); // the first size also centres the window
    RECT before{};
    GetWindowRect(f->m_hWnd, &before);
    SendMessageW(f->m_hWnd, UM_VIDEO_SIZE, 1920, 1080);
    RECT after{};
    GetWindowRect(f->m_hWnd, &after);
    EXPECT_EQ(after.right, before.right);
    EXPECT_EQ(after.top, before.top);
    EXPECT_GT(after.right - after.left, after.bottom - after.top) << "landscape now";
}
