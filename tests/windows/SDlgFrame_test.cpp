// The mirror window on the headless kit, with the connection's notices coming from threads of
// their own as a connection object makes them: the request countdown, the close question only
// after the first picture, one stop thread for any number of teardowns, the failure page that a
// late first picture does not leave, the stale launch result, and the accept after a close.
#include "windows/mirror/SDlgFrame.h"

#include "mirror/android/AndroidPlayManager.h"
#include "mirror/android/USBServerManager.h"
#include "platform/soui/controls/SMenuEx.h"
#include "platform/soui/controls/STabCtrl.h"
#include "platform/soui/core/SMessageLoop.h"
#include "platform/soui/sdl/SdlWindowSystem.h"
#include "platform/win/Resource.h"
#include "tests/support/BonjourService.h"
#include "tests/support/FakePhoneProcess.h"
#include "tests/support/LoopbackAdapters.h"
#include "tests/support/LoopbackPair.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/ProgramFirewallRules.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/SimDevices.h"
#include "tests/support/SmallTmpfs.h"
#include "tests/support/TestEvent.h"
#include "tests/support/UiThread.h"
#include "tests/ui/dialogs/DialogKitFixture.h"
#include "tests/ui/dialogs/PostedSteps.h"
#include "ui/dialogs/CModalDlgStack.h"
#include "ui/dialogs/SDlgTipChina.h"
#include "utility/CommandLineArgs.h"
#include "utility/TextConv.h"
#include "windows/main/MainDlg.h"
#include "windows/mirror/CSouiRealWndHandler.h"
#include "windows/mirror/SDlgPaint.h"
#include "windows/mirror/SDlgPlayWnd.h"
#include "windows/mirror/UiThreadClipboard.h"
#include "windows/pages/DeviceAdapter.h"
#include "windows/pages/SPageAndroid.h"
#include "windows/pages/SPageDevice.h"
#include "windows/pages/SPageIOS.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace SOUI;

namespace WinUtil
{
std::wstring GetTempDir(); // utility/winutil; its header clashes with the dialog kit's
}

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

TEST_F(Frame, TheLaunchPausesAfterEachStepButTheLast)
{
    // After the last step the phone streams at once; a pause there would hold its first pictures
    // in the socket. The earlier steps keep theirs, so each percent is seen.
    SDlgFrame* f = NewFrame();
    struct Row
    {
        int percent;
        int pauseMs;
        bool pauses;
    };
    for (const Row& row : {Row{75, 200, true}, Row{100, 60000, false}})
    {
        SDlgFrame::SetProgressPauseMs(row.pauseMs);
        const auto start = std::chrono::steady_clock::now();
        FromConnection([&] { f->OnLaunchProgress(row.percent); });
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(took >= std::chrono::milliseconds(row.pauseMs), row.pauses) << row.percent;
        EXPECT_EQ(Page(f), SDlgFrame::PageProgress);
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

// The phone ends while the colour menu is open and another box (one a posted message opened) runs
// inside the menu's loop, for as long as the user leaves it: the window waits for its menu without
// keeping the UI thread busy, SDL's queue is still read (a request to end is acted on), and the
// window goes once the box was answered.
TEST_F(Frame, ThePhoneEndingUnderTheColourMenuWithABoxInsideItLeavesTheUiThreadIdleAndListening)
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
    SDlgPaint* paint = f->GetPaintWnd();
    ASSERT_NE(paint, nullptr);
    clockid_t uiClock{};
    ASSERT_EQ(pthread_getcpuclockid(pthread_self(), &uiClock), 0);
    auto uiCpu = [uiClock]
    {
        timespec t{};
        clock_gettime(uiClock, &t);
        return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    };
    TestMedia::TestEvent quit;
    SdlWindowSystem::Instance().SetQuitHandler([&] { quit.Set(); });

    PostedSteps steps;
    std::thread observer;
    bool menuOpen = false;
    int boxes = 0;
    double busy = 1;
    bool quitInTime = false;
    steps.Post(
        [&]
        {
            menuOpen = paint->IsMenuOpen();
            PostMessageW(main->m_hWnd, UM_AUDIO_INIT_FAILED, 0, 0); // its box runs in the menu's loop
            steps.Post(
                [&]
                {
                    boxes = CModalDlgStack::GetInstance().Count();
                    f->Teardown(); // the phone ended; the stop thread tells the main window at once
                    observer = std::thread(
                        [&]
                        {
                            // Three seconds of the UI thread with the box open, measured.
                            const auto cpu = uiCpu();
                            const auto start = std::chrono::steady_clock::now();
                            std::this_thread::sleep_for(std::chrono::seconds(3));
                            busy = std::chrono::duration<double>(uiCpu() - cpu).count() /
                                   std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                            SDL_Event e{};
                            e.type = SDL_QUIT; // what SIGTERM becomes
                            SDL_PushEvent(&e);
                            quitInTime = quit.Wait(1000);
                            steps.Post([] { CModalDlgStack::GetInstance().CloseAll(); }); // the user answers
                        });
                });
        });
    SWindow* colour = paint->GetRoot()->FindChildByName(L"btn_selectcolor");
    EventArgs press(colour, EVT_LBUTTONDOWN);
    colour->FireEvent(press); // the menu's loop, until the box was answered
    observer.join();
    EXPECT_TRUE(menuOpen);
    EXPECT_EQ(boxes, 1);
    EXPECT_LT(busy, 0.3) << "the UI thread spun while the window waited for its menu";
    EXPECT_TRUE(quitInTime) << "SDL's queue went unread";
    EXPECT_TRUE(kit->Pump([&] { return quit.IsSet(); }));
    SdlWindowSystem::Instance().SetQuitHandler(nullptr);
    // Once the menu's loop has returned, the main window lets the window go.
    ASSERT_TRUE(PumpUntil([&] { return seen.Count(UM_FRAME_STOPPED, Id(f)) == 1; }));
    EXPECT_EQ(SendMessageW(main->m_hWnd, UM_HAS_FRAMES, 0, 0), 1);
    f->DestroyWindow();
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

// The window goes before it handles the library's error notices: the queue drops their messages,
// and their texts go with the frame (the leak check at the end of the run sees any that do not).
TEST_F(Frame, AnErrorNoticeLeftWhenTheWindowGoesIsFreedWithTheFrame)
{
    SDlgFrame* f = NewFrame();
    f->CreateIOSSession(L"Sim iPhone");
    std::thread library(
        [f]
        {
            f->OnError(L"msg:video");
            f->OnError(L"msg:app");
        });
    library.join();
    MSG waiting;
    ASSERT_TRUE(PeekMessageW(&waiting, f->m_hWnd, UM_FRAME_NOTICE, UM_FRAME_NOTICE, PM_NOREMOVE));
    f->DestroyWindow();
    Drain();
    EXPECT_EQ(std::count_if(seen.calls.begin(), seen.calls.end(),
                            [](const auto& c) { return c.first == UM_DEVICE_DISCONNECT; }),
              0);
    std::erase(frames, f);
    delete f;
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

// ---- a mirror window's end under a menu or box of its own ----
//
// The real pages own the windows, made as their roads make them (the phone's connection from its
// own thread); the phone then goes while a nested loop of the window runs, and its connection
// object reports the end. The window goes once, after the loop, which its end closed.
namespace
{
enum class Road
{
    IPhone,
    AndroidWifi,
    DeviceUsb
};
enum class Nested
{
    ColourMenu,     // the paint tool window's colour menu
    ResultErrorBox, // a recording's error result (full disk) that comes as the window closes
    BadFolderBox,   // the notice that the output folder could not be made
    CloseQuestion   // "End the mirroring?"
};
struct LifetimeRow
{
    Nested nested;
    Road road;
    int answer = 0; // the close question's answer, where the row answers it (1 ends the mirroring)
};

std::string RowName(const ::testing::TestParamInfo<LifetimeRow>& info)
{
    static const char* const nested[] = {"ColourMenu", "ResultErrorBox", "BadFolderBox", "CloseQuestion"};
    static const char* const road[] = {"IPhone", "AndroidWifi", "DeviceUsb"};
    return std::string(nested[static_cast<int>(info.param.nested)]) + "_" +
           road[static_cast<int>(info.param.road)];
}

// A box shown now: over `owner` when one is given, and not over `notOver`.
SDlgTipChina* OpenBox(HWND owner = nullptr, HWND notOver = nullptr)
{
    for (SHostWnd* host : SHostWnd::Hosts())
        if (auto* box = dynamic_cast<SDlgTipChina*>(host); box && IsWindowVisible(box->m_hWnd) &&
                                                            (!owner || box->GetOwnerWnd() == owner) &&
                                                            (!notOver || box->GetOwnerWnd() != notOver))
            return box;
    return nullptr;
}

// Every text of a box, each followed by "|".
std::wstring BoxTexts(SDlgTipChina* box)
{
    std::wstring texts;
    std::function<void(SWindow*)> collect = [&](SWindow* w)
    {
        texts += std::wstring(w->GetWindowText().c_str()) + L"|";
        for (SWindow* child : w->Children())
            collect(child);
    };
    collect(box->GetRoot());
    return texts;
}

class FrameLifetime : public DialogKitTest, public ::testing::WithParamInterface<LifetimeRow>
{
protected:
    void BeforeKit() override
    {
        manualClock = false; // the record clock runs
        // Before any thread: the Wi-Fi server's announcements stay in the test's own network,
        // and the full disk is the test's own.
        std::string why;
        if (!vnsm_test::EnterNetNamespace(&why))
            GTEST_SKIP() << "no network namespace: " << why;
        disk = std::make_unique<vnsm_test::SmallTmpfs>(dir.Path() / "disk");
        if (!disk->Ok())
            GTEST_SKIP() << "no small tmpfs: " << disk->Why();
    }
    void SetUp() override
    {
        DialogKitTest::SetUp();
        if (IsSkipped())
            return;
        MessageCore::SetLoopEnded(false);
        RegisterProgramClassesAfterWebEngine(); // the mirror windows' real-window control
        ::setenv("VNSM_COMMON_APPDATA_DIR", (dir.Path() / "appdata").c_str(), 1);
        ::setenv("VNSM_HWENCPROBE", (dir.Path() / "no-probe").c_str(), 1);
        ::setenv("VNSM_DESKTOP_DIR", (dir.Path() / "desktop").c_str(), 1);
        ::setenv("VNSM_USB_SYSFS_ROOT", (dir.Path() / "sysfs").c_str(), 1);
        ::setenv("VNSM_USB_DEVFS_ROOT", (dir.Path() / "devfs").c_str(), 1);
        ::setenv("VNSM_UEVENT_SOCKET", (dir.Path() / "uevents").c_str(), 1);
        ::setenv("VNSM_PLATFORM_ROOT", (dir.Path() / "root").c_str(), 1);
        ::setenv("VNSM_SERVICE_CLOCK", "virtual", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::filesystem::create_directories(dir.Path() / "sysfs");
        vnsm_test::PutBonjourService(SERVICE_RUNNING); // the iPhone page's receiver starts at once
        ASSERT_TRUE(vnsm_test::SeedProgramFirewallRules());
        previousAdapters = NetAdapters::SetSource([] { return vnsm_test::LoopbackAdapters(); });
        SDlgFrame::SetProgressPauseMs(0);
        // The phones: small pictures, and the server file the USB launch pushes.
        sim.Write("screen", "160x96");
        sim.Write("fps", "15");
        if (GetParam().road == Road::DeviceUsb)
        {
            sim.Write("devices.txt", "FAKE0001\tdevice\n");
            // The server the launch pushes: built in, as a packaged program has it (none lies
            // beside the test program).
            static const unsigned char kServer[] = "server bytes";
            ResourceRegistry::Add(L"APK", MAKEINTRESOURCEW(118), kServer, sizeof(kServer) - 1);
        }
        handler.Attach(new CSouiRealWndHandler);
        app->SetRealWndHandler(handler);
        CMainDlg::SetPageMaker(
            [this](CMainDlg::PageKind kind) -> std::unique_ptr<CPageHandlerBase>
            {
                if (kind == CMainDlg::PageAndroid)
                {
                    auto made = std::make_unique<SPageAndroid>();
                    android = made.get();
                    return made;
                }
                if (kind == CMainDlg::PageIOS)
                    return std::make_unique<SPageIOS>();
                auto made = std::make_unique<SPageDevice>();
                device = made.get();
                return made;
            });
        main = CMainDlg::GetInstance();
        main->SetRealWndHandler(handler);
        main->GetSetting().m_knowtip = 3; // no moving hint over the window
        SendMessageW(main->m_hWnd, WM_INITDIALOG, 0, 0);
        MessageCore::SetLoopEnded(false);
    }
    void TearDown() override
    {
        if (!IsSkipped())
        {
            if (phone)
                phone.reset();
            // The server ends before the windows go: it may be asking the UI thread for one.
            if (android)
            {
                android->Server().Stop();
                EXPECT_TRUE(android->Server().IsStopped(10000));
            }
            MessageCore::SetLoopEnded(false);
            CMainDlg::ReleaseInstance();
            CMainDlg::SetPageMaker(nullptr);
            CMainThreadDispatcher::GetInstance().SetHostWnd(nullptr);
            NetAdapters::SetSource(previousAdapters);
            SDlgFrame::SetProgressPauseMs(300);
        }
        ResourceRegistry::Remove(L"APK", MAKEINTRESOURCEW(118));
        DialogKitTest::TearDown();
        disk.reset();
    }

    // Serves this thread's messages until `done` holds; for what comes from other processes.
    static bool ServeUntil(const std::function<bool()>& done, int ms = 60000)
    {
        return TestMedia::WaitUntil(
            [&]
            {
                int code = 0;
                SMessageLoop::PumpPending(&code);
                return done();
            },
            ms);
    }
    static SDlgFrame* ShownFrame()
    {
        for (SHostWnd* host : SHostWnd::Hosts())
            if (auto* frame = dynamic_cast<SDlgFrame*>(host); frame && IsWindowVisible(frame->m_hWnd))
                return frame;
        return nullptr;
    }

    // The phone of the row mirrors into a window of its page; the window once its picture has
    // come (null when it never did).
    SDlgFrame* Mirror()
    {
        const Road road = GetParam().road;
        if (road == Road::IPhone)
        {
            if (!sim.WaitForLine("airplay.log", "start ", 60000))
                return nullptr;
            phone = std::make_unique<vnsm_test::FakePhoneProcess>(std::vector<std::wstring>{
                L"airplay", L"key=lt", QuoteCommandLineArg(L"name=Lifetime iPhone"), L"audio=none",
                L"width=160", L"height=96", L"volume=100", L"seconds=120"});
        }
        else if (road == Road::AndroidWifi)
        {
            phone = std::make_unique<vnsm_test::FakePhoneProcess>(std::vector<std::wstring>{
                L"app", Utf8ToWide("server=127.0.0.1:" + std::to_string(android->GetPort())),
                L"bind=127.0.0.1", QuoteCommandLineArg(L"name=Lifetime Android")});
            // The app asks: the user accepts on the request page.
            if (!ServeUntil([] { return ShownFrame() != nullptr; }))
                return nullptr;
            ShownFrame()->FindChildByName(L"btn_access")->FireCommand();
        }
        else
        {
            if (!ServeUntil([&]
                            { return device->GetAdapter() && device->GetAdapter()->Wired().size() == 1; }))
                return nullptr;
            SendMessageW(main->m_hWnd, UM_DEVICE_ITEM_CONNECT, 0, 0);
        }
        // The picture has been decoded once the play window told its size.
        SDlgFrame* frame = nullptr;
        ServeUntil(
            [&]
            {
                frame = ShownFrame();
                return frame && frame->IsMirrorStarted() && frame->GetVideoSize().cx == 160;
            });
        if (!(frame && frame->IsMirrorStarted() && frame->GetVideoSize().cx == 160))
        {
            ADD_FAILURE() << "frame " << frame << " started " << (frame && frame->IsMirrorStarted())
                          << " width " << (frame ? frame->GetVideoSize().cx : 0) << "\n"
                          << sim.Read("airplay.log") << sim.Read("adb.log") << sim.Read("airplay.lt.log")
                          << sim.Read("phone.log") << " phone exit " << (phone ? phone->Exit() : -2);
            return nullptr;
        }
        return frame;
    }
    void Unplug() { sim.Write(GetParam().road == Road::IPhone ? "airplay.lt.unplug" : "unplug", ""); }

    // Until the window has gone: a menu or box left open after it went is ended here, so a loop
    // that returns into the gone window does so now (and the sanitizer says so).
    void WatchTheEnd(PostedSteps& steps, SDlgFrame* frame, HWND frameWnd)
    {
        steps.Post(
            [this, &steps, frame, frameWnd]
            {
                const bool gone = !IsWindow(frameWnd);
                // A job's failure that came once the window began to close is told on the main
                // window: read and closed here.
                if (SDlgTipChina* told = OpenBox(main->m_hWnd); told && told != toldBox)
                {
                    toldBox = told; // ended, it may still show until its loop has returned
                    ++toldOnMain;
                    toldTexts += BoxTexts(told);
                    told->EndDialog(1);
                }
                // A box left open once the window began to close (that closing ends the others).
                if (!gone && frame->HasStopThread() && OpenBox(nullptr, main->m_hWnd))
                    boxAfterClose = true;
                if (gone || std::chrono::steady_clock::now() > watchUntil)
                {
                    if (SMenuEx::IsMenuRunning())
                    {
                        endedByTest = true;
                        SMenuEx::EndMenu(0);
                    }
                    if (SDlgTipChina* box = OpenBox(nullptr, main->m_hWnd))
                    {
                        endedByTest = true;
                        box->EndDialog(1);
                    }
                    if (gone)
                        return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                WatchTheEnd(steps, frame, frameWnd);
            });
    }

    // Until the disk is full: a box that comes up is a recording that did not start or that failed
    // on its own. Read and closed here, so that the test fails with its text rather than waiting
    // behind it.
    void EndEarlyBoxes(PostedSteps& steps)
    {
        steps.Post(
            [this, &steps]
            {
                if (SDlgTipChina* box = OpenBox(); box && box != earlyBox)
                {
                    earlyBox = box; // ended, it may still show until its loop has returned
                    earlyTexts += BoxTexts(box);
                    box->EndDialog(1);
                }
                if (diskFilled)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                EndEarlyBoxes(steps);
            });
    }
    // The bytes the recording has written to the small disk so far.
    std::uintmax_t RecordedBytes() const
    {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(disk->Path(), ec))
            if (entry.path().extension() == ".mp4")
                return entry.file_size(ec);
        return 0;
    }

    ScratchDir dir;
    vnsm_test::SimDevices sim;
    std::unique_ptr<vnsm_test::SmallTmpfs> disk;
    std::unique_ptr<vnsm_test::FakePhoneProcess> phone;
    NetAdapters::Source previousAdapters;
    CAutoRefPtr<CSouiRealWndHandler> handler;
    CMainDlg* main = nullptr;
    SPageAndroid* android = nullptr;
    SPageDevice* device = nullptr;
    std::chrono::steady_clock::time_point watchUntil;
    bool endedByTest = false;
    bool boxAfterClose = false;
    int toldOnMain = 0;
    std::wstring toldTexts;
    SDlgTipChina* toldBox = nullptr;
    bool diskFilled = false;
    std::wstring earlyTexts;
    SDlgTipChina* earlyBox = nullptr;
};
} // namespace

TEST_P(FrameLifetime, ThePhoneEndingUnderANestedLoopEndsTheLoopAndTheWindowGoesOnceAfterIt)
{
    const LifetimeRow row = GetParam();
    SDlgFrame* frame = Mirror();
    ASSERT_NE(frame, nullptr) << "the phone never mirrored";
    const HWND frameWnd = frame->m_hWnd;
    SWindow* record = frame->FindChildByName(L"tab_normal_right")->FindChildByName(L"btn_screenrecord");
    ASSERT_NE(record, nullptr);

    PostedSteps steps;
    bool loopSeen = false;
    // Inside the nested loop: the phone goes.
    auto unplugInside = [&](std::function<bool()> open)
    {
        steps.Post(
            [&, open]
            {
                loopSeen = open();
                Unplug();
            });
    };
    watchUntil = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    switch (row.nested)
    {
    case Nested::ColourMenu:
    {
        SDlgPaint* paint = frame->GetPaintWnd();
        ASSERT_NE(paint, nullptr);
        unplugInside([paint] { return paint->IsMenuOpen(); });
        WatchTheEnd(steps, frame, frameWnd);
        SWindow* colour = paint->GetRoot()->FindChildByName(L"btn_selectcolor");
        EventArgs press(colour, EVT_LBUTTONDOWN);
        colour->FireEvent(press); // the menu's loop runs until the window ends it
        break;
    }
    case Nested::ResultErrorBox:
    {
        // The recording's disk fills up: its result, an error, comes as the window closes.
        main->GetSetting().m_outdir = Utf8ToWide(disk->Path().string());
        EndEarlyBoxes(steps);
        record->FireCommand();
        ASSERT_EQ(std::wstring(record->GetWindowText().c_str()), L"00:00:00")
            << "the recording did not start: " << WideToUtf8(earlyTexts);
        // Pictures in the file: more than its first block. The disk holds many seconds more, so
        // a late turn of this thread does not fill it first.
        ASSERT_TRUE(ServeUntil([&] { return !earlyTexts.empty() || RecordedBytes() > 4096; }))
            << RecordedBytes() << " bytes recorded";
        ASSERT_TRUE(earlyTexts.empty())
            << "the recording failed before the disk was full: " << WideToUtf8(earlyTexts);
        ASSERT_TRUE(disk->Fill());
        diskFilled = true;
        loopSeen = true;
        Unplug();
        WatchTheEnd(steps, frame, frameWnd);
        break;
    }
    case Nested::BadFolderBox:
    {
        // A plain file stands where the folder would be: the notice comes up as the recording
        // goes to the desktop instead.
        std::ofstream(dir.Path() / "blocked") << "a file";
        main->GetSetting().m_outdir = Utf8ToWide((dir.Path() / "blocked" / "out").string());
        record->FireCommand();
        unplugInside([] { return OpenBox() != nullptr; });
        WatchTheEnd(steps, frame, frameWnd);
        break;
    }
    case Nested::CloseQuestion:
        unplugInside([] { return OpenBox() != nullptr; });
        WatchTheEnd(steps, frame, frameWnd);
        frame->FindChildByName(L"btn_close")->FireCommand(); // the question's loop
        break;
    }
    ASSERT_TRUE(ServeUntil([&] { return !IsWindow(frameWnd); }, 90000)) << "the window never went";
    EXPECT_TRUE(loopSeen) << "the phone went before the loop ran";
    EXPECT_FALSE(boxAfterClose) << "a box stayed open, or opened, on the window that was going";
    // The recording's failure, when it came after the window began to close, in one box.
    EXPECT_LE(toldOnMain, row.nested == Nested::ResultErrorBox ? 1 : 0) << WideToUtf8(toldTexts);
    if (toldOnMain)
        EXPECT_NE(toldTexts.find(L"|Recording failed|"), std::wstring::npos) << WideToUtf8(toldTexts);
    EXPECT_FALSE(endedByTest) << "a menu or box outlived its window";
    EXPECT_FALSE(SMenuEx::IsMenuRunning());
    EXPECT_EQ(OpenBox(), nullptr);
    const auto& hosts = SHostWnd::Hosts();
    EXPECT_EQ(std::find(hosts.begin(), hosts.end(), static_cast<SHostWnd*>(frame)), hosts.end());
    EXPECT_EQ(SendMessageW(main->m_hWnd, UM_HAS_FRAMES, 0, 0), 1);
    // Nothing of it is left to end later.
    ServeUntil([] { return true; }, 0);
    EXPECT_EQ(ShownFrame(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Rows, FrameLifetime,
                         ::testing::Values(LifetimeRow{Nested::ColourMenu, Road::IPhone},
                                           LifetimeRow{Nested::ColourMenu, Road::AndroidWifi},
                                           LifetimeRow{Nested::ColourMenu, Road::DeviceUsb},
                                           LifetimeRow{Nested::ResultErrorBox, Road::IPhone},
                                           LifetimeRow{Nested::ResultErrorBox, Road::AndroidWifi},
                                           LifetimeRow{Nested::ResultErrorBox, Road::DeviceUsb},
                                           LifetimeRow{Nested::BadFolderBox, Road::IPhone},
                                           LifetimeRow{Nested::BadFolderBox, Road::AndroidWifi},
                                           LifetimeRow{Nested::BadFolderBox, Road::DeviceUsb},
                                           LifetimeRow{Nested::CloseQuestion, Road::IPhone},
                                           LifetimeRow{Nested::CloseQuestion, Road::AndroidWifi},
                                           LifetimeRow{Nested::CloseQuestion, Road::DeviceUsb}),
                         RowName);

// The recording fails (its disk is full) while the window's own close question is open: the box
// that tells it comes once the question has returned, whichever the answer, not over it and not
// never.
class FrameFailureUnderQuestion : public FrameLifetime
{
};

TEST_P(FrameFailureUnderQuestion, ARecordingThatFailsWhileTheCloseQuestionIsOpenIsToldOnceItReturns)
{
    const bool endMirroring = GetParam().answer == 1;
    SDlgFrame* frame = Mirror();
    ASSERT_NE(frame, nullptr) << "the phone never mirrored";
    const HWND frameWnd = frame->m_hWnd;
    SWindow* record = frame->FindChildByName(L"tab_normal_right")->FindChildByName(L"btn_screenrecord");
    ASSERT_NE(record, nullptr);

    PostedSteps steps;
    main->GetSetting().m_outdir = Utf8ToWide(disk->Path().string());
    EndEarlyBoxes(steps);
    record->FireCommand();
    ASSERT_EQ(std::wstring(record->GetWindowText().c_str()), L"00:00:00")
        << "the recording did not start: " << WideToUtf8(earlyTexts);
    ASSERT_TRUE(ServeUntil([&] { return !earlyTexts.empty() || RecordedBytes() > 4096; }))
        << RecordedBytes() << " bytes recorded";
    diskFilled = true;
    ServeUntil([] { return true; }, 0); // the early boxes' last step has run
    ASSERT_TRUE(earlyTexts.empty()) << "the recording failed before the disk was full: " << WideToUtf8(earlyTexts);

    // Inside the question: the disk fills, and the recording's failure comes back (its button
    // reads "Record" again) before the user answers.
    SDlgTipChina* question = nullptr;
    bool filled = false;
    bool recordingEnded = false;
    bool boxOverQuestion = false;
    bool questionReturned = false;
    std::wstring failureTexts;
    SDlgTipChina* failureBox = nullptr;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::function<void()> whileAsked = [&]
    {
        if (SDlgTipChina* other = OpenBox(nullptr, main->m_hWnd); other && other != question)
            boxOverQuestion = true;
        recordingEnded = std::wstring(record->GetWindowText().c_str()) == L"Record";
        if (!recordingEnded && !boxOverQuestion && std::chrono::steady_clock::now() < until)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            steps.Post(whileAsked);
            return;
        }
        question->EndDialog(endMirroring ? 1 : 2);
    };
    // After it: the box that tells the failure, read and closed.
    std::function<void()> afterAnswer = [&]
    {
        if (SDlgTipChina* box = OpenBox(nullptr, main->m_hWnd); box && box != question)
        {
            failureBox = box;
            failureTexts = BoxTexts(box);
            box->EndDialog(1);
            return;
        }
        if (questionReturned)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        steps.Post(afterAnswer);
    };
    steps.Post(
        [&]
        {
            question = OpenBox(nullptr, main->m_hWnd);
            if (!question)
                return;
            filled = disk->Fill();
            whileAsked();
            steps.Post(afterAnswer);
        });
    frame->FindChildByName(L"btn_close")->FireCommand(); // the question's loop
    questionReturned = true;
    ServeUntil([] { return true; }, 0);
    ASSERT_NE(question, nullptr) << "no close question";
    ASSERT_TRUE(filled);
    ASSERT_TRUE(recordingEnded) << "the recording never failed; " << RecordedBytes() << " bytes recorded";
    EXPECT_FALSE(boxOverQuestion) << "a box opened over the question";
    ASSERT_NE(failureBox, nullptr) << "the failure was told nowhere";
    EXPECT_NE(failureTexts.find(L"|Recording failed|"), std::wstring::npos) << WideToUtf8(failureTexts);
    EXPECT_NE(failureTexts.find(L"|No space left on the disk|"), std::wstring::npos) << WideToUtf8(failureTexts);
    if (!endMirroring)
    {
        EXPECT_FALSE(frame->HasStopThread()) << "kept: still mirroring";
        Unplug(); // the window goes with its phone, its notices handled
    }
    EXPECT_TRUE(ServeUntil([&] { return !IsWindow(frameWnd); }, 90000)) << "the window never went";
}

std::string AnswerName(const ::testing::TestParamInfo<LifetimeRow>& info)
{
    return info.param.answer == 1 ? "EndMirroring" : "KeepMirroring";
}

INSTANTIATE_TEST_SUITE_P(Answers, FrameFailureUnderQuestion,
                         ::testing::Values(LifetimeRow{Nested::CloseQuestion, Road::IPhone, 1},
                                           LifetimeRow{Nested::CloseQuestion, Road::IPhone, 2}),
                         AnswerName);
