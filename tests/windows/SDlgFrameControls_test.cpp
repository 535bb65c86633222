// The mirror window's controls on the headless kit, with its play window from the main window:
// full screen takes the picture along and Esc brings it back with the side bar open, the pin
// keeps both buttons in step and the frame in the topmost band, the tool bar's range counts the
// shown buttons, the screen button queues its message only with a control channel, and drags and
// size corrections keep the picture's ratio.
#include "windows/mirror/SDlgFrame.h"

#include "mirror/android/AndroidPlayManager.h"
#include "platform/soui/controls/SPanel.h"
#include "platform/soui/controls/STabCtrl.h"
#include "platform/win/VirtualKeys.h"
#include "tests/support/FrameStoppedPage.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/UiThread.h"
#include "tests/support/ProgramFirewallRules.h"
#include "tests/ui/dialogs/DialogKitFixture.h"
#include "ui/controls/SCtrlRealWnd.h"
#include "utility/TextConv.h"
#include "windows/main/MainDlg.h"
#include "windows/mirror/CSouiRealWndHandler.h"
#include "windows/mirror/CWndDockMap.h"
#include "windows/mirror/SDlgPaint.h"
#include "windows/mirror/SDlgPlayWnd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

using namespace SOUI;

namespace
{
bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

void Drain()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

class FrameControls : public DialogKitTest
{
protected:
    void SetUp() override
    {
        DialogKitTest::SetUp();
        MessageCore::SetLoopEnded(false);
        RegisterProgramClassesAfterWebEngine();
        ::setenv("VNSM_COMMON_APPDATA_DIR", dir.Path().c_str(), 1);
        // The program's firewall rules are in place: the main window's start-up asks nothing.
        ::setenv("VNSM_PLATFORM_ROOT", (dir.Path() / "root").c_str(), 1);
        ASSERT_TRUE(vnsm_test::SeedProgramFirewallRules());
        ::setenv("VNSM_HWENCPROBE", (dir.Path() / "no-probe").c_str(), 1);
        CMainDlg::SetPageMaker(
            [this](CMainDlg::PageKind kind)
            { return std::make_unique<FrameStoppedPage>(kind == CMainDlg::PageAndroid ? &stopped : nullptr); });
        main = CMainDlg::GetInstance();
        SendMessageW(main->m_hWnd, WM_INITDIALOG, 0, 0);
        handler.Attach(new CSouiRealWndHandler);
        app->SetRealWndHandler(handler);
        main->SetRealWndHandler(handler);
        ASSERT_EQ(SendMessageW(main->m_hWnd, UM_NEW_DEVICE, reinterpret_cast<WPARAM>(&play),
                               reinterpret_cast<LPARAM>(&frame)),
                  0);
        ASSERT_TRUE(play && frame);
        ShowWindow(frame->m_hWnd, SW_SHOWNORMAL);
        Drain();
    }
    void TearDown() override
    {
        if (frame)
        {
            frame->Teardown();
            PumpUntil([&] { return stopped.load() == 1; });
            frame->DestroyWindow();
            delete frame;
            play->DestroyWindow();
        }
        Drain();
        main->SetRealWndHandler(nullptr);
        CMainDlg::ReleaseInstance();
        CMainDlg::SetPageMaker(nullptr);
        CMainThreadDispatcher::GetInstance().SetHostWnd(nullptr);
        DialogKitTest::TearDown();
    }
    // The first picture, as the connection's thread reports it.
    void Started()
    {
        std::atomic<bool> done{false};
        std::thread t(
            [&]
            {
                frame->OnStarted();
                done = true;
                PostThreadMessageW(ui, WM_NULL, 0, 0);
            });
        EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
        t.join();
        Drain();
    }
    SWindow* Normal(const wchar_t* name) { return frame->FindChildByName(L"tab_normal_right")->FindChildByName(name); }
    SWindow* Full(const wchar_t* name) { return frame->FindChildByName(L"tab_max_right")->FindChildByName(name); }
    SWindow* Named(const wchar_t* name) { return frame->FindChildByName(name); }
    STabCtrl* Tab(const wchar_t* name) { return frame->FindChildByName<STabCtrl>(name); }
    RECT Window()
    {
        RECT r{};
        GetWindowRect(frame->m_hWnd, &r);
        return r;
    }
    static RECT WindowOf(HWND h)
    {
        RECT r{};
        GetWindowRect(h, &r);
        return r;
    }
    const DWORD ui = GetCurrentThreadId();
    ScratchDir dir;
    std::atomic<int> stopped{0};
    CMainDlg* main = nullptr;
    CAutoRefPtr<CSouiRealWndHandler> handler;
    SDlgPlayWnd* play = nullptr;
    SDlgFrame* frame = nullptr;
};
} // namespace

TEST_F(FrameControls, FullScreenTakesThePictureAlongAndEscBringsItBackWithTheSideBarOpen)
{
    Started();
    auto* phone = frame->FindChildByName<SCtrlRealWnd>(L"real_phone");
    SWindow* video = Named(L"wnd_video");
    SWindow* top = Named(L"wnd_top");
    ASSERT_EQ(phone->GetParent(), video);
    const RECT normal = Window();

    Normal(L"btn_max")->FireCommand();
    Drain();
    EXPECT_TRUE(IsZoomed(frame->m_hWnd));
    EXPECT_EQ(frame->GetUsageCounters().fullscreen, 1);
    EXPECT_FALSE(Named(L"wnd_normal")->IsVisible());
    EXPECT_TRUE(Tab(L"tab_max_right")->IsVisible());
    EXPECT_TRUE(Tab(L"tab_max_bottom")->IsVisible());
    ASSERT_EQ(phone->GetParent(), top);
    EXPECT_EQ(top->Children().front(), phone) << "beneath the full-screen bars";
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    GetMonitorInfoW(MonitorFromWindow(frame->m_hWnd, MONITOR_DEFAULTTOPRIMARY), &mi);
    const RECT full = Window();
    EXPECT_TRUE(SameRect(full, mi.rcMonitor)) << full.right << "x" << full.bottom;
    // The same play window, shown over the whole window.
    EXPECT_EQ(frame->GetPlayWnd(), play);
    EXPECT_EQ(phone->GetRealHwnd(FALSE), play->m_hWnd);
    EXPECT_TRUE(IsWindowVisible(play->m_hWnd));
    EXPECT_EQ(phone->GetWindowRect().Width(), full.right - full.left);

    // The side bar collapses; its show button stays until the hint ticks run out.
    Full(L"btn_max_hide")->FireCommand();
    EXPECT_EQ(Tab(L"tab_max_right")->GetCurSel(), 0);
    EXPECT_TRUE(Named(L"btn_max_show")->IsVisible());

    SendMessageW(frame->m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0);
    Drain();
    EXPECT_FALSE(IsZoomed(frame->m_hWnd));
    EXPECT_TRUE(Named(L"wnd_normal")->IsVisible());
    EXPECT_FALSE(Tab(L"tab_max_right")->IsVisible());
    EXPECT_EQ(Tab(L"tab_max_right")->GetCurSel(), 1) << "open for the next full screen";
    EXPECT_FALSE(Named(L"btn_max_show")->IsVisible());
    EXPECT_EQ(phone->GetParent(), video);
    EXPECT_EQ(video->Children().back(), phone);
    EXPECT_EQ(phone->GetRealHwnd(FALSE), play->m_hWnd);
    EXPECT_TRUE(IsWindowVisible(play->m_hWnd));
    const RECT back = Window();
    EXPECT_TRUE(SameRect(back, normal));

    // Esc outside full screen is not the frame's.
    SendMessageW(frame->m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_FALSE(IsZoomed(frame->m_hWnd));
}

TEST_F(FrameControls, TheCollapsedSideBarsShowButtonHidesAfterThreeQuietSecondsAndAMoveBringsItBack)
{
    Started();
    Normal(L"btn_max")->FireCommand();
    Drain();
    SWindow* show = Named(L"btn_max_show");
    const LPARAM kPoint = (200 << 16) | 300;
    Full(L"btn_max_hide")->FireCommand();
    ASSERT_TRUE(show->IsVisible());
    auto seconds = [&](int n)
    {
        for (int i = 0; i < n; ++i)
            kit->Advance(1000); // a timer's ticks do not pile up
    };
    seconds(2);
    EXPECT_TRUE(show->IsVisible());
    seconds(1);
    EXPECT_FALSE(show->IsVisible());
    SendMessageW(frame->m_hWnd, WM_MOUSEMOVE, 0, kPoint);
    EXPECT_TRUE(show->IsVisible());
    // The same place again is no move.
    seconds(3);
    SendMessageW(frame->m_hWnd, WM_MOUSEMOVE, 0, kPoint);
    EXPECT_FALSE(show->IsVisible());
    // Opened from it, the bar takes clicks again and the ticks stop.
    show->SetVisible(TRUE);
    show->FireCommand();
    EXPECT_EQ(Tab(L"tab_max_right")->GetCurSel(), 1);
    EXPECT_FALSE(show->IsVisible());
    // The middle button folds it again.
    SendMessageW(frame->m_hWnd, WM_MBUTTONDOWN, 0, kPoint);
    EXPECT_EQ(Tab(L"tab_max_right")->GetCurSel(), 0);
    SendMessageW(frame->m_hWnd, WM_SYSCOMMAND, SC_RESTORE, 0);
    Drain();
}

TEST_F(FrameControls, MinimiseTakesTheFrameWithThePictureItComposes)
{
    Started();
    auto* phone = frame->FindChildByName<SCtrlRealWnd>(L"real_phone");
    Normal(L"btn_min")->FireCommand();
    Drain();
    EXPECT_TRUE(IsIconic(frame->m_hWnd));
    EXPECT_FALSE(IsIconic(play->m_hWnd)) << "the play window is the frame's picture, not a window of its own";
    ShowWindow(frame->m_hWnd, SW_RESTORE);
    Drain();
    EXPECT_FALSE(IsIconic(frame->m_hWnd));
    EXPECT_TRUE(IsWindowVisible(play->m_hWnd));
    EXPECT_EQ(phone->GetRealHwnd(FALSE), play->m_hWnd);
    EXPECT_EQ(phone->GetParent(), Named(L"wnd_video"));
}

TEST_F(FrameControls, ThePinKeepsBothButtonsInStepAndTheFrameInTheTopmostBand)
{
    Started();
    auto topmost = [&] { return (GetWindowLongPtrW(frame->m_hWnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; };
    SWindow* pins[] = {Normal(L"check_fixed"), Full(L"check_fixed")};
    struct Step
    {
        SWindow* click;
        bool pinned;
        const wchar_t* text;
        int counted;
    } steps[] = {
        {pins[0], true, L"Unpin", 1},
        {pins[1], false, L"Pin on top", 1},
        {pins[1], true, L"Unpin", 2},
    };
    for (const Step& s : steps)
    {
        s.click->FireCommand();
        EXPECT_EQ(topmost(), s.pinned);
        for (SWindow* p : pins)
        {
            EXPECT_EQ(p->IsChecked() != FALSE, s.pinned);
            EXPECT_EQ(p->GetWindowText(), s.text);
        }
        EXPECT_EQ(frame->GetUsageCounters().topwindow, s.counted);
    }
    // A modal dialog of the program disables the frame, which leaves the band meanwhile.
    EnableWindow(frame->m_hWnd, FALSE);
    EXPECT_FALSE(topmost());
    EXPECT_TRUE(frame->GetRoot()->IsDisabled());
    EnableWindow(frame->m_hWnd, TRUE);
    EXPECT_TRUE(topmost());
    EXPECT_FALSE(frame->GetRoot()->IsDisabled());
}

TEST_F(FrameControls, TheToolbarRangeCountsTheShownButtons)
{
    // Before the first picture: close, minimise and pin.
    EXPECT_EQ(frame->GetToolbarRange(), (ToolbarRange::Range{0, 3}));
    frame->CreateUsbServerManager(L"Pixel");
    frame->StartAndroidSession(false); // the USB road: a control channel
    Started();
    EXPECT_EQ(frame->GetToolbarRange(), (ToolbarRange::Range{0, 10}));
    EXPECT_FALSE(Normal(L"btn_up")->IsVisible());
    EXPECT_FALSE(Normal(L"btn_down")->IsVisible());
    // The rest of the bar below the buttons is a strip to drag the window by.
    SWindow* strip = Named(L"cap_moveright");
    const CRect bar = Named(L"wnd_right")->GetWindowRect();
    EXPECT_TRUE(strip->IsVisible());
    EXPECT_EQ(strip->GetWindowRect().bottom, bar.bottom);
    EXPECT_EQ(strip->GetWindowRect().top, Normal(L"wnd_button")->GetWindowRect().bottom);
    EXPECT_GT(strip->GetWindowRect().Height(), 0);
    EXPECT_LE(Normal(L"btn_screenoff")->GetWindowRect().bottom, Normal(L"scroll_rightbtn")->GetWindowRect().bottom)
        << "the last button wholly in view";

    // A bar too short for all: the arrows show, up disabled at the top.
    const RECT r = Window();
    SetWindowPos(frame->m_hWnd, nullptr, 0, 0, r.right - r.left, 400, SWP_NOMOVE | SWP_NOZORDER);
    const ToolbarRange::Range shortBar = frame->GetToolbarRange();
    EXPECT_EQ(shortBar.start, 0);
    EXPECT_LT(shortBar.end, 10);
    EXPECT_GT(shortBar.end, 0);
    EXPECT_TRUE(Normal(L"btn_up")->IsVisible());
    EXPECT_FALSE(strip->IsVisible());
    EXPECT_TRUE(Normal(L"btn_up")->IsDisabled());
    EXPECT_FALSE(Normal(L"btn_down")->IsDisabled());

    // Down to the end and no further; up again.
    const int length = shortBar.Length();
    for (int i = 0; i < 12; ++i)
        Normal(L"btn_down")->FireCommand();
    EXPECT_EQ(frame->GetToolbarRange(), (ToolbarRange::Range{10 - length, 10}));
    EXPECT_TRUE(Normal(L"btn_down")->IsDisabled());
    EXPECT_FALSE(Normal(L"btn_up")->IsDisabled());
    Normal(L"btn_up")->FireCommand();
    EXPECT_EQ(frame->GetToolbarRange(), (ToolbarRange::Range{9 - length, 9}));

    // The wheel scrolls the view to its top: the range follows what is wholly in view.
    auto* view = dynamic_cast<SPanel*>(Normal(L"scroll_rightbtn"));
    ASSERT_NE(view, nullptr);
    view->SetScrollPos(TRUE, 0);
    EXPECT_EQ(frame->GetToolbarRange().start, 0);
    EXPECT_LE(frame->GetToolbarRange().end, length);
    EXPECT_TRUE(Normal(L"btn_up")->IsDisabled());
    EXPECT_FALSE(Normal(L"btn_down")->IsDisabled());
    Normal(L"btn_down")->FireCommand();
    Normal(L"btn_down")->FireCommand();
    EXPECT_EQ(frame->GetToolbarRange().start, 2);
    // A click on a button above the range brings it into view.
    Normal(L"btn_min")->FireCommand();
    Drain();
    EXPECT_EQ(frame->GetToolbarRange().start, 1);
    ShowWindow(frame->m_hWnd, SW_RESTORE);
    Drain();
}

TEST_F(FrameControls, TheScreenButtonQueuesItsMessageOnlyWithAControlChannel)
{
    Started();
    SWindow* buttons[] = {Normal(L"btn_screenoff"), Full(L"btn_screenoff")};
    // No Android connection: nothing to send, nothing changes.
    buttons[0]->FireCommand();
    for (SWindow* b : buttons)
        EXPECT_FALSE(b->IsChecked());

    frame->CreateUsbServerManager(L"Pixel");
    for (bool off : {true, false, true})
    {
        buttons[off ? 1 : 0]->FireCommand();
        for (SWindow* b : buttons)
            EXPECT_EQ(b->IsChecked() != FALSE, off);
    }
}

TEST_F(FrameControls, DragsAndSizeCorrectionsKeepThePicturesRatio)
{
    SendMessageW(frame->m_hWnd, UM_VIDEO_SIZE, 1080, 2340);
    Drain();
    const FrameGeometry::Size ratio{6, 13};
    auto keeps = [&](const RECT& r)
    {
        const CRect right = Named(L"wnd_right")->GetWindowRect();
        const CRect inner = Named(L"wnd_frame")->GetWindowRect();
        const RECT w = Window();
        const int extraW = right.Width() + (w.right - w.left) - inner.Width();
        const int extraH = (w.bottom - w.top) - inner.Height();
        return FrameGeometry::KeepsAspect({(r.right - r.left) - extraW, (r.bottom - r.top) - extraH}, ratio);
    };
    ASSERT_TRUE(keeps(Window()));

    // Each edge as the kit's drag loop sends it: the picture keeps 6:13, the far sides stay.
    const RECT start = Window();
    for (WPARAM edge : {WMSZ_LEFT, WMSZ_RIGHT, WMSZ_TOP, WMSZ_BOTTOM, WMSZ_TOPLEFT, WMSZ_TOPRIGHT, WMSZ_BOTTOMLEFT,
                        WMSZ_BOTTOMRIGHT})
    {
        RECT r = start;
        if (edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT)
            r.left -= 37;
        else if (edge == WMSZ_RIGHT || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMRIGHT)
            r.right += 37;
        if (edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT)
            r.top -= 29;
        else if (edge == WMSZ_BOTTOM || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT)
            r.bottom += 29;
        const RECT dragged = r;
        EXPECT_EQ(SendMessageW(frame->m_hWnd, WM_SIZING, edge, reinterpret_cast<LPARAM>(&r)), TRUE);
        EXPECT_TRUE(keeps(r)) << "edge " << edge << ": " << r.right - r.left << "x" << r.bottom - r.top;
        const bool left = edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT;
        const bool top = edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT;
        EXPECT_EQ(left ? r.right : r.left, left ? dragged.right : dragged.left) << "edge " << edge;
        EXPECT_EQ(top ? r.bottom : r.top, top ? dragged.bottom : dragged.top) << "edge " << edge;
    }

    // A size the user left off the ratio is corrected at the end of the move, the top-right
    // corner staying where it is.
    SetWindowPos(frame->m_hWnd, nullptr, 0, 0, (start.right - start.left) + 90, start.bottom - start.top,
                 SWP_NOMOVE | SWP_NOZORDER);
    const RECT off = Window();
    ASSERT_FALSE(keeps(off));
    Drain(); // every size posts the end of a move
    const RECT fixed = Window();
    EXPECT_TRUE(keeps(fixed)) << fixed.right - fixed.left << "x" << fixed.bottom - fixed.top;
    EXPECT_EQ(fixed.right, off.right);
    EXPECT_EQ(fixed.top, off.top);
}

TEST_F(FrameControls, ThePaintWindowFollowsFullScreenAndTheSideBar)
{
    Started();
    SDlgPaint* paint = frame->GetPaintWnd();
    ASSERT_TRUE(paint && paint->m_hWnd);
    Normal(L"btn_draw")->FireCommand();
    ASSERT_TRUE(IsWindowVisible(paint->m_hWnd));
    EXPECT_FALSE(paint->IsMaxMode());
    // Docked beside btn_draw of the bar in view: 7 pixels over the frame's edge in the normal
    // view, left of the full-screen bar's button in full screen (scale 100).
    auto expectBeside = [&](SWindow* draw, int dx)
    {
        const CRect button = draw->GetWindowRect();
        const RECT want = CWndDockMap::CalcDockRect(Window(), WindowOf(paint->m_hWnd), 3, 1, dx, button.top - 10);
        const RECT got = WindowOf(paint->m_hWnd);
        EXPECT_EQ(got.left, want.left);
        EXPECT_EQ(got.top, want.top);
    };
    expectBeside(Normal(L"btn_draw"), -7);

    Normal(L"btn_max")->FireCommand();
    Drain();
    ASSERT_TRUE(IsZoomed(frame->m_hWnd));
    EXPECT_TRUE(paint->IsMaxMode());
    EXPECT_TRUE(IsWindowVisible(paint->m_hWnd));
    expectBeside(Full(L"btn_draw"), -Full(L"btn_draw")->GetWindowRect().Width() - 50);

    // The collapsing side bar takes the paint window along; opening brings it back.
    Full(L"btn_max_hide")->FireCommand();
    EXPECT_FALSE(IsWindowVisible(paint->m_hWnd));
    Named(L"btn_max_show")->FireCommand();
    EXPECT_TRUE(IsWindowVisible(paint->m_hWnd));

    SendMessageW(frame->m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0);
    Drain();
    ASSERT_FALSE(IsZoomed(frame->m_hWnd));
    EXPECT_FALSE(paint->IsMaxMode());
    expectBeside(Normal(L"btn_draw"), -7);
}

