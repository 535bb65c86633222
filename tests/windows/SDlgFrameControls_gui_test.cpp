// The mirror window's controls under X with the simulated phone behind the real USB launcher:
// full screen fills the screen with the picture and Esc from the keyboard brings the window back
// with the side bar open, a pinned window stays above the main window, the screen button turns
// the phone's screen off and on again, and a drag of the window's edge keeps the picture's ratio.
#include "windows/mirror/SDlgFrame.h"

#include "mirror/android/USBServerManager.h"
#include "platform/soui/controls/STabCtrl.h"
#include "platform/soui/core/SMessageLoop.h"
#include "platform/soui/sdl/SdlEventPump.h"
#include "tests/support/PngPictureNumber.h"
#include "tests/support/SimDevices.h"
#include "tests/support/TempHome.h"
#include "tests/support/XScreenshot.h"
#include "tests/support/XvfbServer.h"
#include "tests/support/ProgramFirewallRules.h"
#include "tests/ui/dialogs/DialogKitFixture.h"
#include "ui/controls/SCtrlControlWnd.h"
#include "ui/controls/SCtrlRealWnd.h"
#include "utility/MainThreadDispatcher.h"
#include "utility/TextConv.h"
#include "windows/main/MainDlg.h"
#include "windows/mirror/CSouiRealWndHandler.h"
#include "windows/mirror/SDlgPlayWnd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace SOUI;
using Clock = std::chrono::steady_clock;

namespace
{
constexpr int kPhoneW = 360;
constexpr int kPhoneH = 640;
const wchar_t* const kPhoneName = L"Simbrand Sim Phone";

// The picture number shown in a rectangle of the screen, read back at the phone's size.
int ReadNumberIn(const RECT& r, const XScreenshot& s)
{
    if (r.left < 0 || r.top < 0 || r.right > s.width || r.bottom > s.height || r.right <= r.left)
        return -1;
    return TestMedia::ReadPictureNumberAt({r.left, r.top, r.right, r.bottom}, kPhoneW, kPhoneH,
                                          [&](int x, int y) { return s.At(x, y); });
}

// The page's part of the end: teardown on the mirror's stop, the windows go once it has stopped.
struct PageLog
{
    std::atomic<int> stopped{0};
    SDlgFrame* frame = nullptr;
    SDlgPlayWnd* play = nullptr;
};

class EndingPage : public CPageHandlerBase
{
public:
    explicit EndingPage(PageLog* log) : m_log(log) {}
    bool Stop() override { return true; }
    bool IsStopped() override { return true; }
    bool _HandleEvent(EventArgs*) override { return false; }
    BOOL ProcessWindowMessage(HWND, UINT msg, WPARAM wParam, LPARAM, LRESULT& result,
                              DWORD mapId = 0) override
    {
        if (!m_log || mapId != 0 || !m_log->frame || wParam != reinterpret_cast<WPARAM>(m_log->frame))
            return FALSE;
        if (msg == UM_MIRROR_STOPPED)
            m_log->frame->Teardown();
        else if (msg == UM_FRAME_STOPPED)
        {
            ++m_log->stopped;
            m_log->frame->DestroyWindow();
            delete m_log->frame;
            m_log->frame = nullptr;
            m_log->play->DestroyWindow();
        }
        else if (msg != UM_MIRROR_STARTED)
            return FALSE;
        result = 0;
        return TRUE;
    }

private:
    PageLog* m_log;
};

class FrameControlsGui : public DialogKitTest
{
protected:
    void BeforeKit() override
    {
        manualClock = false;
        RegisterProgramClassesAfterWebEngine();
        xvfb = std::make_unique<XvfbServer>(1920, 1080);
        ASSERT_TRUE(xvfb->Ok()) << "Xvfb did not start";
        ::setenv("VNSM_COMMON_APPDATA_DIR", home.Path("appdata").c_str(), 1);
        // The program's firewall rules are in place: the main window's start-up asks nothing.
        ::setenv("VNSM_PLATFORM_ROOT", home.Path("root").c_str(), 1);
        ASSERT_TRUE(vnsm_test::SeedProgramFirewallRules());
        ::setenv("VNSM_HWENCPROBE", home.Path("no-probe").c_str(), 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    void SetUp() override
    {
        DialogKitTest::SetUp();
        if (HasFatalFailure())
            return;
        sim.Write("devices.txt", "FAKE0001\tdevice\n");
        sim.Write("screen", std::to_string(kPhoneW) + "x" + std::to_string(kPhoneH));
        sim.Write("fps", "30");
        const std::string serverFile = home.WriteFile("app/scrcpy/scrcpy-server-release.apk", "server bytes");

        handler.Attach(new CSouiRealWndHandler);
        app->SetRealWndHandler(handler);
        CMainDlg::SetPageMaker(
            [this](CMainDlg::PageKind kind)
            { return std::make_unique<EndingPage>(kind == CMainDlg::PageAndroid ? &log : nullptr); });
        main = CMainDlg::GetInstance();
        main->SetRealWndHandler(handler);
        SendMessageW(main->m_hWnd, WM_INITDIALOG, 0, 0);
        ShowWindow(main->m_hWnd, SW_SHOWNORMAL);
        Until([] { return true; });

        ASSERT_EQ(SendMessageW(main->m_hWnd, UM_NEW_DEVICE, reinterpret_cast<WPARAM>(&play),
                               reinterpret_cast<LPARAM>(&frame)),
                  0);
        ASSERT_TRUE(play && frame);
        log.frame = frame;
        log.play = play;
        overlay = frame->FindChildByName<SCtrlControlWnd>(L"ctrl_control");
        ASSERT_NE(overlay, nullptr);
        Android::USBServerManager* usb = frame->CreateUsbServerManager(kPhoneName);
        Android::UsbLaunchSettings settings;
        settings.serverFile = Utf8ToWide(serverFile);
        usb->SetSettings(settings);
        usb->Options().max_size = L"1920";
        frame->StartAndroidSession(false); // the USB road: a control channel
        usb->Start(L"FAKE0001", kPhoneName);
        ShowWindow(frame->m_hWnd, SW_SHOWNORMAL);
        ASSERT_TRUE(Until(
            [&]
            {
                const CRect r = overlay->GetWindowRect();
                return frame->IsMirrorStarted() && frame->GetVideoSize() == FrameGeometry::Size{kPhoneW, kPhoneH} &&
                       r.Width() > 0 && std::abs(r.Height() * kPhoneW - r.Width() * kPhoneH) <= r.Height() * 2;
            }))
            << "the first picture, the overlay over it";
        // The first mirror windows show a hint over the picture; the user dismisses it.
        if (SWindow* iknow = frame->FindChildByName(L"wnd_iknow"); iknow && iknow->IsVisible(TRUE))
            iknow->FireCommand();
    }
    void TearDown() override
    {
        if (log.frame)
        {
            log.frame->Teardown();
            Until([&] { return log.stopped.load() == 1; });
        }
        CMainDlg::ReleaseInstance();
        CMainDlg::SetPageMaker(nullptr);
        CMainThreadDispatcher::GetInstance().SetHostWnd(nullptr);
        DialogKitTest::TearDown();
        xvfb.reset();
    }

    // Handles the UI thread's messages and SDL's events until done() holds (bounded).
    bool Until(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(30))
    {
        const auto end = Clock::now() + bound;
        for (;;)
        {
            int code = 0;
            SMessageLoop::PumpPending(&code);
            if (done())
                return true;
            if (Clock::now() > end)
                return false;
            SdlEventPump::ForThisThread().Wait(20);
        }
    }
    // xdotool run to its end while this thread keeps serving the windows.
    void XTool(const std::string& args)
    {
        std::atomic<bool> done{false};
        const std::string command = "DISPLAY=" + xvfb->Display() + " xdotool " + args + " >/dev/null 2>&1";
        std::thread child([&] { done = std::system(command.c_str()) >= 0; });
        Until([&] { return done.load(); });
        child.join();
    }
    RECT Window(HWND hwnd)
    {
        RECT r{};
        GetWindowRect(hwnd, &r);
        return r;
    }
    // The displayed picture's rectangle on the screen (the input overlay lies exactly over it).
    RECT PictureOnScreen()
    {
        const CRect r = overlay->GetWindowRect();
        POINT origin{0, 0};
        ClientToScreen(frame->m_hWnd, &origin);
        return RECT{origin.x + r.left, origin.y + r.top, origin.x + r.right, origin.y + r.bottom};
    }
    // A screenshot once the picture reads in it; its number (-1 when it never did).
    int ShownNumber(const std::string& keptAs, XScreenshot* shot)
    {
        int number = -1;
        const RECT r = PictureOnScreen();
        shot->TakeWhen(
            xvfb->Display(), [&] { Until([] { return true; }); },
            [&](const XScreenshot& s)
            {
                number = ReadNumberIn(r, s);
                return number >= 0;
            });
        shot->SavePng(XScreenshot::KeptPath(keptAs));
        return number;
    }
    bool PictureKeepsItsRatio()
    {
        const CRect r = overlay->GetWindowRect();
        return r.Width() > 0 && std::abs(r.Height() * kPhoneW - r.Width() * kPhoneH) <= r.Height() * 2;
    }
    SWindow* Normal(const wchar_t* name) { return frame->FindChildByName(L"tab_normal_right")->FindChildByName(name); }
    SWindow* Full(const wchar_t* name) { return frame->FindChildByName(L"tab_max_right")->FindChildByName(name); }
    STabCtrl* SideBar() { return frame->FindChildByName<STabCtrl>(L"tab_max_right"); }

    TempHome home;
    vnsm_test::SimDevices sim;
    std::unique_ptr<XvfbServer> xvfb;
    CAutoRefPtr<CSouiRealWndHandler> handler;
    PageLog log;
    CMainDlg* main = nullptr;
    SDlgPlayWnd* play = nullptr;
    SDlgFrame* frame = nullptr;
    SCtrlControlWnd* overlay = nullptr;
};
} // namespace

TEST_F(FrameControlsGui, FullScreenFillsTheScreenAndEscBringsTheWindowBackWithTheSideBarOpen)
{
    const RECT normal = Window(frame->m_hWnd);
    Normal(L"btn_max")->FireCommand();
    ASSERT_TRUE(Until(
        [&]
        {
            const RECT r = Window(frame->m_hWnd);
            return r.left == 0 && r.top == 0 && r.right == 1920 && r.bottom == 1080 && PictureKeepsItsRatio() &&
                   overlay->GetWindowRect().Height() == 1080;
        }))
        << "the window over the whole screen, the picture as high as the screen";
    XScreenshot shot;
    EXPECT_GE(ShownNumber("mirror-full-screen.png", &shot), 0) << "the phone's picture on the screen";
    // Beside the picture the screen is the picture's black, not the main window behind.
    const RECT picture = PictureOnScreen();
    ASSERT_GT(picture.left, 100);
    for (int y : {100, 540, 1000})
        EXPECT_EQ(shot.At(picture.left / 2, y), 0u) << "at " << picture.left / 2 << "," << y;

    // The side bar collapsed, then Esc from the keyboard on the picture.
    Full(L"btn_max_hide")->FireCommand();
    ASSERT_EQ(SideBar()->GetCurSel(), 0);
    XTool("mousemove " + std::to_string((picture.left + picture.right) / 2) + " 540 click 1 key Escape");
    ASSERT_TRUE(Until(
        [&]
        {
            const RECT r = Window(frame->m_hWnd);
            return !IsZoomed(frame->m_hWnd) && r.left == normal.left && r.top == normal.top &&
                   r.right == normal.right && r.bottom == normal.bottom && PictureKeepsItsRatio();
        }))
        << "back in its place";
    EXPECT_TRUE(frame->FindChildByName(L"wnd_normal")->IsVisible());
    EXPECT_FALSE(SideBar()->IsVisible());
    EXPECT_GE(ShownNumber("mirror-after-full-screen.png", &shot), 0) << "the picture in the window again";

    // The next full screen has its side bar open.
    Normal(L"btn_max")->FireCommand();
    ASSERT_TRUE(Until([&] { return IsZoomed(frame->m_hWnd) && SideBar()->IsVisible(); }));
    EXPECT_EQ(SideBar()->GetCurSel(), 1);
    EXPECT_TRUE(Full(L"btn_restore")->IsVisible(TRUE));
    Full(L"btn_restore")->FireCommand();
    EXPECT_TRUE(Until([&] { return !IsZoomed(frame->m_hWnd); }));
    EXPECT_EQ(frame->GetUsageCounters().fullscreen, 2);
}

TEST_F(FrameControlsGui, APinnedWindowStaysAboveTheMainWindow)
{
    auto frameAboveMain = [&]
    {
        const std::vector<HWND> order = MessageCore::TopLevelZOrder();
        const auto f = std::find(order.begin(), order.end(), frame->m_hWnd);
        const auto m = std::find(order.begin(), order.end(), main->m_hWnd);
        return f != order.end() && m != order.end() && f < m;
    };
    // Unpinned, the main window brought forward covers it.
    SetWindowPos(main->m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    Until([] { return true; });
    EXPECT_FALSE(frameAboveMain());

    Normal(L"check_fixed")->FireCommand();
    EXPECT_TRUE(Normal(L"check_fixed")->IsChecked());
    SetWindowPos(main->m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetActiveWindow(main->m_hWnd);
    Until([] { return true; });
    EXPECT_TRUE(frameAboveMain());
    // And on the screen: the picture, where the two overlap.
    const RECT m = Window(main->m_hWnd);
    const RECT p = PictureOnScreen();
    ASSERT_TRUE(p.left < m.right && p.right > m.left && p.top < m.bottom && p.bottom > m.top) << "they overlap";
    XScreenshot shot;
    EXPECT_GE(ShownNumber("mirror-pinned.png", &shot), 0);

    // Unpinned from the full-screen bar's twin, it goes back behind the main window when that comes.
    Full(L"check_fixed")->FireCommand();
    EXPECT_FALSE(Normal(L"check_fixed")->IsChecked());
    SetWindowPos(main->m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    Until([] { return true; });
    EXPECT_FALSE(frameAboveMain());
}

TEST_F(FrameControlsGui, TheScreenButtonTurnsThePhonesScreenOffAndOnAgain)
{
    SWindow* button = Normal(L"btn_screenoff");
    ASSERT_TRUE(button->IsVisible()) << "with the control channel";
    button->FireCommand();
    ASSERT_TRUE(sim.WaitForLine("control.log", "screen_power mode=0"));
    EXPECT_TRUE(button->IsChecked());
    EXPECT_TRUE(Full(L"btn_screenoff")->IsChecked());
    button->FireCommand();
    ASSERT_TRUE(sim.WaitForLine("control.log", "screen_power mode=2"));
    EXPECT_FALSE(button->IsChecked());
    std::vector<std::string> power;
    for (const std::string& line : sim.Lines("control.log"))
        if (line.rfind("screen_power ", 0) == 0)
            power.push_back(line);
    EXPECT_EQ(power, (std::vector<std::string>{"screen_power mode=0", "screen_power mode=2"}));
}

TEST_F(FrameControlsGui, DraggingTheLeftEdgeKeepsThePicturesRatio)
{
    // At the top of the screen, whose height is as tall as the window may grow.
    SetWindowPos(frame->m_hWnd, nullptr, 700, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    Until([] { return true; });
    const RECT before = Window(frame->m_hWnd);
    const int y = (before.top + before.bottom) / 2;
    // Pressed on the left border, dragged out in steps, released.
    std::string drag = "mousemove " + std::to_string(before.left + 2) + " " + std::to_string(y) + " mousedown 1";
    for (int step = 1; step <= 6; ++step)
        drag += " mousemove " + std::to_string(before.left + 2 - step * 15) + " " + std::to_string(y);
    drag += " mouseup 1";
    XTool(drag);
    ASSERT_TRUE(Until(
        [&]
        {
            const RECT r = Window(frame->m_hWnd);
            return r.right - r.left > before.right - before.left + 60 && PictureKeepsItsRatio();
        }))
        << "wider, the picture still 9:16";
    const RECT after = Window(frame->m_hWnd);
    EXPECT_EQ(after.right, before.right) << "the right edge stays";
    EXPECT_EQ(after.top, before.top) << "the top stays";
    EXPECT_GT(after.bottom - after.top, before.bottom - before.top) << "taller with the width";
    EXPECT_LE(after.bottom, 1080) << "within the work area";
    XScreenshot shot;
    EXPECT_GE(ShownNumber("mirror-dragged.png", &shot), 0);
}
