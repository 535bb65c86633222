// The mirror window's controls under X with the simulated phone behind the real USB launcher:
// full screen fills the screen with the picture and Esc from the keyboard brings the window back
// with the side bar open, a pinned window stays above the main window, the screen button turns
// the phone's screen off and on again, and a drag of the window's edge keeps the picture's ratio.
#include "windows/mirror/SDlgFrame.h"

#include "platform/soui/controls/STabCtrl.h"
#include "tests/support/MirrorWindowFixture.h"
#include "tests/support/XScreenshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace SOUI;

namespace
{
class FrameControlsGui : public MirrorWindowFixture
{
protected:
    void SetUp() override
    {
        MirrorWindowFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(StartMirror(*app, {.showMainWindow = true}));
        ASSERT_TRUE(Until(
            [&]
            {
                return frame->IsMirrorStarted() &&
                       frame->GetVideoSize() == FrameGeometry::Size{kPhoneW, kPhoneH} &&
                       PictureKeepsItsRatio() && PictureFitsThePlayWindow();
            },
            std::chrono::seconds(120))) // a busy machine starts the simulated phone late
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
            Until([&] { return log.frameStopped.load() == 1; });
        }
        MirrorWindowFixture::TearDown();
    }

    RECT Window(HWND hwnd)
    {
        RECT r{};
        GetWindowRect(hwnd, &r);
        return r;
    }
    // A screenshot once the picture reads in it, kept as `keptAs`; its number (-1 when it never did).
    int ShownNumber(const std::string& keptAs, XScreenshot* shot)
    {
        const int number = TakeShownNumber(*shot);
        shot->SavePng(XScreenshot::KeptPath(keptAs));
        return number;
    }
    SWindow* Normal(const wchar_t* name) { return frame->FindChildByName(L"tab_normal_right")->FindChildByName(name); }
    SWindow* Full(const wchar_t* name) { return frame->FindChildByName(L"tab_max_right")->FindChildByName(name); }
    STabCtrl* SideBar() { return frame->FindChildByName<STabCtrl>(L"tab_max_right"); }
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
            return r.left == 0 && r.top == 0 && r.right == 1920 && r.bottom == 1080 &&
                   PictureKeepsItsRatio() && overlay->GetWindowRect().Height() == 1080 &&
                   PictureFitsThePlayWindow();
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
                   r.right == normal.right && r.bottom == normal.bottom && PictureKeepsItsRatio() &&
                   PictureFitsThePlayWindow();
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
            return r.right - r.left > before.right - before.left + 60 && PictureKeepsItsRatio() &&
                   PictureFitsThePlayWindow();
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
