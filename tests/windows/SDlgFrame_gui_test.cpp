// One mirror window under X over the real USB launcher, with the simulated adb and phone as child
// processes: the picture on the screen and in the automation's saved window, touches and keys
// from X input in the phone's control log (also with the view turned), the phone's clipboard on
// the X clipboard, the unplug notice, and a close that ends every thread of the window at once.
#include "windows/mirror/SDlgFrame.h"

#include "platform/soui/controls/STabCtrl.h"
#include "platform/soui/core/SAutomation.h"
#include "tests/support/MirrorWindowFixture.h"
#include "tests/support/PngPictureNumber.h"
#include "tests/support/XScreenshot.h"
#include "utility/TextConv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>

using namespace SOUI;

namespace
{
class FrameGui : public MirrorWindowFixture
{
protected:
    // The picture on the screen, kept under its number.
    int ScreenNumber()
    {
        XScreenshot shot;
        const int number = TakeShownNumber(shot);
        shot.SavePng(XScreenshot::KeptPath("mirror-window-" + std::to_string(number) + ".png"));
        return number;
    }
    int SavedNumber(const std::string& sock)
    {
        const std::string path = home.Path("saved.png");
        const std::string answer = SaveWindow(sock, path);
        TestMedia::PngPixels png;
        if (answer != R"({"ok":true})" || !png.Load(path))
        {
            ADD_FAILURE() << answer;
            return -1;
        }
        const CRect r = overlay->GetWindowRect();
        if (r.right > png.width || r.bottom > png.height)
        {
            ADD_FAILURE() << "saved " << png.width << "x" << png.height << ", picture at " << r.left << ","
                          << r.top << "," << r.right << "," << r.bottom;
            return -1;
        }
        return TestMedia::ReadPictureNumberAt({r.left, r.top, r.right, r.bottom}, kPhoneW, kPhoneH,
                                              [&](int x, int y) { return png.At(x, y); });
    }
    // Clicks the overlay at (fx, fy) of its size and returns the device point it must reach.
    POINT ClickAt(double fx, double fy, int rotation)
    {
        const RECT s = PictureOnScreen();
        const int wc = s.right - s.left, hc = s.bottom - s.top;
        const int px = static_cast<int>(wc * fx), py = static_cast<int>(wc ? hc * fy : 0);
        XTool("mousemove " + std::to_string(s.left + px) + " " + std::to_string(s.top + py) + " click 1");
        const long long W = kPhoneW, H = kPhoneH;
        if (rotation == 3)
            return POINT{static_cast<LONG>(W - py * W / hc), static_cast<LONG>(px * H / wc)};
        return POINT{static_cast<LONG>(px * W / wc), static_cast<LONG>(py * H / hc)};
    }
    bool TouchLogged(POINT p)
    {
        const std::string at = " x=" + std::to_string(p.x) + " y=" + std::to_string(p.y) +
                               " w=" + std::to_string(kPhoneW) + " h=" + std::to_string(kPhoneH);
        bool down = false, up = false;
        Until(
            [&]
            {
                for (const std::string& line : sim.Lines("control.log"))
                {
                    down =
                        down || (line.rfind("touch action=0 ", 0) == 0 && line.find(at) != std::string::npos);
                    up = up || (line.rfind("touch action=1 ", 0) == 0 && line.find(at) != std::string::npos);
                }
                return down && up;
            },
            std::chrono::seconds(20));
        EXPECT_TRUE(down && up) << "no touch at" << at << "\n"
                                << ::testing::PrintToString(sim.Lines("control.log"));
        return down && up;
    }
};
} // namespace

TEST_F(FrameGui, APhoneMirrorsIntoItsWindowTakesInputAndEndsCleanly)
{
    ASSERT_NO_FATAL_FAILURE(StartMirror(*app, {.tracePictures = true}));
    ASSERT_EQ(frame->GetPlayWnd(), play) << "the frame took its play window from its layout";

    // The first picture: the mirror page, the main window told once, reverse control on.
    ASSERT_TRUE(Until([&] { return frame->IsMirrorStarted() && log.started.load() == 1; }));
    ASSERT_TRUE(Until(
        [&]
        {
            return overlay->IsVisible(TRUE) &&
                   frame->GetVideoSize() == FrameGeometry::Size{kPhoneW, kPhoneH} && PictureKeepsItsRatio() &&
                   PictureFitsThePlayWindow();
        }))
        << "the overlay lies over the portrait picture";
    EXPECT_EQ(frame->GetAspectRatio(), (FrameGeometry::Size{9, 16}));

    // The screen and the saved window show the phone's pictures, newer ones later.
    const std::string sock = home.Path("automation.sock");
    ASSERT_TRUE(SAutomation::Start(sock.c_str()));
    const int shot1 = ScreenNumber();
    const int saved1 = SavedNumber(sock);
    ASSERT_GE(shot1, 0);
    ASSERT_GE(saved1, 0);
    // A second later on the phone's own count.
    ASSERT_TRUE(Until(
        [&]
        { return !LoggedPictures().empty() && *LoggedPictures().rbegin() >= std::max(shot1, saved1) + 30; }))
        << [&]
    {
        std::string files;
        for (const auto& entry : std::filesystem::directory_iterator(sim.Dir().Path()))
            files += entry.path().filename().string() + " ";
        const std::set<int> l = LoggedPictures();
        return files + " logged " + std::to_string(l.size()) + " last " +
               (l.empty() ? "-" : std::to_string(*l.rbegin()));
    }();
    const int shot2 = ScreenNumber();
    const int saved2 = SavedNumber(sock);
    EXPECT_GT(shot2, shot1);
    EXPECT_GT(saved2, saved1);
    const std::set<int> logged = LoggedPictures();
    for (int n : {shot1, saved1, shot2, saved2})
        EXPECT_TRUE(logged.count(n)) << n << " is no picture the phone sent";

    // The first mirror windows show how to move the window over a mask; the user dismisses it.
    ASSERT_TRUE(frame->FindChildByName(L"wnd_hide")->IsVisible());
    frame->FindChildByName(L"wnd_iknow")->FireCommand();
    EXPECT_FALSE(frame->FindChildByName(L"wnd_hide")->IsVisible());
    EXPECT_FALSE(frame->FindChildByName(L"wnd_movetip")->IsVisible());

    // Clicks at known points arrive as touches at the computed device points.
    EXPECT_TRUE(TouchLogged(ClickAt(0.25, 0.5, 0)));
    // "a" typed on the overlay that has the focus.
    XTool("key a");
    EXPECT_TRUE(sim.WaitForLine("control.log", "key action=1 keycode=29"));
    EXPECT_TRUE(sim.WaitForLine("control.log", "key action=0 keycode=29"));

    // Turned once: the picture lies on its side, the overlay follows, touches map back.
    frame->FindChildByName(L"btn_rotate")->FireCommand();
    ASSERT_TRUE(Until(
        [&]
        {
            const CRect r = overlay->GetWindowRect();
            return play->GetRotation() == 3 && r.Width() > r.Height() &&
                   frame->GetVideoSize() == FrameGeometry::Size{kPhoneH, kPhoneW} &&
                   PictureFitsThePlayWindow();
        }))
        << "rotation " << play->GetRotation() << ", overlay " << overlay->GetWindowRect().Width() << "x"
        << overlay->GetWindowRect().Height() << ", video " << frame->GetVideoSize().cx << "x"
        << frame->GetVideoSize().cy << ", real_phone "
        << frame->FindChildByName(L"real_phone")->GetWindowRect().Width() << "x"
        << frame->FindChildByName(L"real_phone")->GetWindowRect().Height() << ", display "
        << play->GetDisplayRect().left << "," << play->GetDisplayRect().top << ","
        << play->GetDisplayRect().right << "," << play->GetDisplayRect().bottom;
    EXPECT_TRUE(TouchLogged(ClickAt(0.75, 0.25, 3)));

    // The phone's clipboard reaches the X clipboard.
    sim.Write("clipboard.send", "copied on the phone");
    ASSERT_TRUE(sim.WaitForLine("phone.log", "clipboard sent"));
    std::string clip;
    Until(
        [&]
        {
            clip = RunServing("DISPLAY=" + xvfb->Display() + " xclip -o -selection clipboard 2>/dev/null");
            return clip == "copied on the phone";
        });
    EXPECT_EQ(clip, "copied on the phone");

    // Unplugged: the English notice on the main window, then the page ends the window. (Its toast
    // shows for three seconds, which a busy machine may pass in one turn of the loop: the text
    // stays.)
    sim.Write("unplug", "");
    SWindow* notice = main->FindChildByName(L"text_result");
    ASSERT_TRUE(Until([&] { return notice->GetWindowText().rfind(L"Disconnected, please connect again", 0) == 0; }))
        << WideToUtf8(notice->GetWindowText());
    ASSERT_TRUE(Until([&] { return log.frameStopped.load() == 1 && !log.frame; }));
    EXPECT_EQ(log.stopped.load(), 1);
    // Quiet, the window goes in a fraction of a second; a machine under a load of 37 took 2.8 s.
    EXPECT_LE(log.goneAt - log.teardownAt, std::chrono::seconds(8)) << "every thread of the window joined";
    frame = nullptr;
}

// A phone whose screen stands still sends nothing new: the window keeps showing the still
// picture through the pause, and the pause is no lost phone.
TEST_F(FrameGui, AStillScreenStaysShownThroughThePause)
{
    ASSERT_NO_FATAL_FAILURE(StartMirror(*app, {.hintKnown = true}));
    ASSERT_TRUE(Until([&] { return frame->IsMirrorStarted() && log.started.load() == 1; }));
    ASSERT_TRUE(Until(
        [&]
        {
            return overlay->IsVisible(TRUE) &&
                   frame->GetVideoSize() == FrameGeometry::Size{kPhoneW, kPhoneH} && PictureKeepsItsRatio();
        }));
    sim.Write("still", "");
    ASSERT_TRUE(Until([&] { return sim.Read("phone.log").find("still: picture ") != std::string::npos; }));
    int still = -1;
    for (const auto& line : sim.Lines("phone.log"))
        if (line.rfind("still: picture ", 0) == 0)
            still = std::atoi(line.c_str() + 15);
    ASSERT_TRUE(Until([&] { return ScreenNumber() == still; })) << "the still picture never showed";
    // A pause well past the phone's repeat, the window served all along.
    const auto pauseEnd = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    Until([&] { return std::chrono::steady_clock::now() >= pauseEnd; });
    EXPECT_EQ(ScreenNumber(), still);
    EXPECT_TRUE(frame->IsMirrorStarted());
    EXPECT_EQ(log.stopped.load(), 0) << "the pause was taken for a lost phone";
    EXPECT_FALSE(main->FindChildByName(L"wnd_showresult")->IsVisible());
    std::filesystem::remove(sim.PathOf("still"));
    ASSERT_TRUE(Until([&] { return ScreenNumber() > still; })) << "the pictures did not come back";
}

// A crop the phone's server refuses ends it at once: the window shows its failure page and the
// main window its notice then, not after waiting for connections that cannot come, and the
// window never mirrors. (Which option was refused makes no difference to the window; the
// launcher's tests take each.)
TEST_F(FrameGui, ARefusedOptionIsReportedOnceTheServerHasEnded)
{
    // Waiting for a connection would outlast the bound below.
    ASSERT_NO_FATAL_FAILURE(
        StartMirror(*app, {.hintKnown = true,
                           .serverOptions = [](Android::ServerOption& o) { o.crop = L"0:200:0:0"; },
                           .acceptMs = 600000}));
    STabCtrl* pages = frame->FindChildByName<STabCtrl>(L"tab_check");
    ASSERT_NE(pages, nullptr);
    SWindow* notice = main->FindChildByName(L"text_result");
    // The frame may stop and go in the turn of the loop that shows its failure: then what it
    // showed when it stopped counts. The notice's toast goes after three seconds; its text stays.
    const auto page = [&] { return log.frame ? pages->GetCurSel() : log.pageAtStop; };
    ASSERT_TRUE(Until(
        [&]
        {
            return page() == SDlgFrame::PageFailure &&
                   notice->GetWindowText().rfind(L"Disconnected, please connect again", 0) == 0;
        },
        std::chrono::seconds(120)))
        << "page " << page() << ", notice \"" << WideToUtf8(notice->GetWindowText()) << "\"\n"
        << sim.Read("phone.log");
    EXPECT_TRUE(sim.WaitForLine("phone.log", "error Invalid crop size: 0x200")) << sim.Read("phone.log");
    EXPECT_FALSE(log.frame ? frame->IsMirrorStarted() : log.mirrorStartedAtStop);
    EXPECT_EQ(log.started.load(), 0);
    XScreenshot shot;
    if (shot.Take(xvfb->Display()))
        shot.SavePng(XScreenshot::KeptPath("refused-crop.png"));
}
