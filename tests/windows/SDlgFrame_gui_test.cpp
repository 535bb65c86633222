// One mirror window under X over the real USB launcher, with the simulated adb and phone as child
// processes: the picture on the screen and in the automation's saved window, touches and keys
// from X input in the phone's control log (also with the view turned), the phone's clipboard on
// the X clipboard, the unplug notice, and a close that ends every thread of the window at once.
#include "windows/mirror/SDlgFrame.h"

#include "mirror/android/USBServerManager.h"
#include "platform/soui/core/SAutomation.h"
#include "platform/soui/core/SMessageLoop.h"
#include "platform/soui/sdl/SdlEventPump.h"
#include "tests/support/AutomationLine.h"
#include "tests/support/PngPictureNumber.h"
#include "tests/support/ProgramFirewallRules.h"
#include "tests/support/SimDevices.h"
#include "tests/support/TempHome.h"
#include "tests/support/XScreenshot.h"
#include "tests/support/XvfbServer.h"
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
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

using namespace SOUI;
using Clock = std::chrono::steady_clock;

namespace
{
constexpr int kPhoneW = 360;
constexpr int kPhoneH = 640;
const wchar_t* const kPhoneName = L"Simbrand Sim Phone";

// The main window's page: what the frames tell the main window, and the page's part of the end
// (teardown on the mirror's stop, the windows destroyed once the frame has stopped).
struct PageLog
{
    std::atomic<int> started{0};
    std::atomic<int> stopped{0};
    std::atomic<int> frameStopped{0};
    SDlgFrame* frame = nullptr;
    SDlgPlayWnd* play = nullptr;
    Clock::time_point teardownAt{};
    Clock::time_point goneAt{};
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
        if (msg == UM_MIRROR_STARTED)
            ++m_log->started;
        else if (msg == UM_MIRROR_STOPPED)
        {
            ++m_log->stopped;
            m_log->teardownAt = Clock::now();
            m_log->frame->Teardown();
        }
        else if (msg == UM_FRAME_STOPPED)
        {
            ++m_log->frameStopped;
            m_log->frame->DestroyWindow();
            delete m_log->frame;
            m_log->frame = nullptr;
            m_log->play->DestroyWindow(); // joins its render thread; the object goes with it
            m_log->goneAt = Clock::now();
        }
        else
            return FALSE;
        result = 0;
        return TRUE;
    }

private:
    PageLog* m_log;
};

class FrameGui : public DialogKitTest
{
protected:
    void BeforeKit() override
    {
        manualClock = false;
        RegisterProgramClassesAfterWebEngine(); // the real-window control and the input overlay
        xvfb = std::make_unique<XvfbServer>(1920, 1080);
        ASSERT_TRUE(xvfb->Ok()) << "Xvfb did not start";
        ::setenv("VNSM_COMMON_APPDATA_DIR", home.Path("appdata").c_str(), 1);
        ::setenv("VNSM_HWENCPROBE", home.Path("no-probe").c_str(), 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        // The program's firewall rules are in place: the main window's start-up asks nothing.
        ::setenv("VNSM_PLATFORM_ROOT", home.Path("root").c_str(), 1);
        ASSERT_TRUE(vnsm_test::SeedProgramFirewallRules());
    }
    void TearDown() override
    {
        SAutomation::Stop();
        // A pair the test left open goes with the main window.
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
    // A child program run to its end while this thread keeps serving X (the clipboard's owner
    // answers from here); its standard output.
    std::string RunServing(const std::string& command)
    {
        std::atomic<bool> done{false};
        std::string out;
        std::thread child(
            [&]
            {
                if (FILE* p = ::popen(command.c_str(), "r"))
                {
                    char buf[256];
                    size_t n = 0;
                    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
                        out.append(buf, n);
                    ::pclose(p);
                }
                done = true;
            });
        Until([&] { return done.load(); });
        child.join();
        return out;
    }
    void XTool(const std::string& args)
    {
        RunServing("DISPLAY=" + xvfb->Display() + " xdotool " + args + " 2>&1");
    }
    // The displayed picture's rectangle on the screen (the input overlay lies exactly over it).
    RECT PictureOnScreen()
    {
        const CRect r = overlay->GetWindowRect();
        POINT origin{0, 0};
        ClientToScreen(frame->m_hWnd, &origin);
        return RECT{origin.x + r.left, origin.y + r.top, origin.x + r.right, origin.y + r.bottom};
    }
    std::set<int> LoggedPictures()
    {
        std::set<int> numbers;
        for (const auto& entry : std::filesystem::directory_iterator(sim.Dir().Path()))
        {
            const std::string name = entry.path().filename().string();
            if (name.rfind("frames", 0) != 0)
                continue;
            for (const std::string& line : sim.Lines(name))
                numbers.insert(std::atoi(line.c_str()));
        }
        return numbers;
    }
    int ScreenNumber()
    {
        XScreenshot shot;
        int number = -1;
        const RECT r = PictureOnScreen();
        shot.TakeWhen(
            xvfb->Display(), [&] { Until([] { return true; }); },
            [&](const XScreenshot& s)
            {
                number = TestMedia::ReadPictureNumberAt({r.left, r.top, r.right, r.bottom}, kPhoneW, kPhoneH,
                                                          [&](int x, int y) { return s.At(x, y); });
                return number >= 0;
            });
        shot.SavePng(XScreenshot::KeptPath("mirror-window-" + std::to_string(number) + ".png"));
        return number;
    }
    int SavedNumber(const std::string& sock)
    {
        const std::string path = home.Path("saved.png");
        std::filesystem::remove(path);
        std::string answer;
        std::thread user(
            [&]
            {
                AutomationLine line(sock);
                answer = line.Ask(R"({"cmd":"save","window":")" + WideToUtf8(kPhoneName) + R"(","path":")" +
                                  path + R"("})");
            });
        Until([&] { return !answer.empty(); });
        user.join();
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

    TempHome home;
    vnsm_test::SimDevices sim;
    std::unique_ptr<XvfbServer> xvfb;
    PageLog log;
    SDlgFrame* frame = nullptr;
    SCtrlControlWnd* overlay = nullptr;
};
} // namespace

TEST_F(FrameGui, APhoneMirrorsIntoItsWindowTakesInputAndEndsCleanly)
{
    sim.Write("devices.txt", "FAKE0001\tdevice\n");
    sim.Write("screen", std::to_string(kPhoneW) + "x" + std::to_string(kPhoneH));
    sim.Write("fps", "30");
    sim.Write("trace", ""); // the phone logs every picture it sends
    const std::string serverFile = home.WriteFile("app/scrcpy/scrcpy-server-release.apk", "server bytes");

    CAutoRefPtr<CSouiRealWndHandler> handler;
    handler.Attach(new CSouiRealWndHandler);
    app->SetRealWndHandler(handler);
    CMainDlg::SetPageMaker(
        [this](CMainDlg::PageKind kind)
        { return std::make_unique<EndingPage>(kind == CMainDlg::PageAndroid ? &log : nullptr); });
    CMainDlg* main = CMainDlg::GetInstance();
    main->SetRealWndHandler(handler);
    SendMessageW(main->m_hWnd, WM_INITDIALOG, 0, 0);
    Until([] { return true; });

    // The page's steps: a pair from the main window, the USB launcher, the start.
    SDlgPlayWnd* play = nullptr;
    ASSERT_EQ(SendMessageW(main->m_hWnd, UM_NEW_DEVICE, reinterpret_cast<WPARAM>(&play),
                           reinterpret_cast<LPARAM>(&frame)),
              0);
    ASSERT_TRUE(play && frame);
    ASSERT_EQ(frame->GetPlayWnd(), play) << "the frame took its play window from its layout";
    log.frame = frame;
    log.play = play;
    overlay = frame->FindChildByName<SCtrlControlWnd>(L"ctrl_control");
    ASSERT_NE(overlay, nullptr);
    Android::USBServerManager* usb = frame->CreateUsbServerManager(kPhoneName);
    Android::UsbLaunchSettings settings;
    settings.serverFile = Utf8ToWide(serverFile);
    usb->SetSettings(settings);
    usb->Options().max_size = L"1920";
    frame->StartAndroidSession(false);
    usb->Start(L"FAKE0001", kPhoneName);
    ShowWindow(frame->m_hWnd, SW_SHOWNORMAL);

    // The first picture: the mirror page, the main window told once, reverse control on.
    ASSERT_TRUE(Until([&] { return frame->IsMirrorStarted() && log.started.load() == 1; }));
    ASSERT_TRUE(Until(
        [&]
        {
            const CRect r = overlay->GetWindowRect();
            return overlay->IsVisible(TRUE) &&
                   frame->GetVideoSize() == FrameGeometry::Size{kPhoneW, kPhoneH} && r.Width() > 0 &&
                   std::abs(r.Height() * kPhoneW - r.Width() * kPhoneH) <= r.Height() * 2;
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
                   frame->GetVideoSize() == FrameGeometry::Size{kPhoneH, kPhoneW};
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

    // Unplugged: the English notice on the main window, then the page ends the window.
    sim.Write("unplug", "");
    SWindow* toast = main->FindChildByName(L"wnd_showresult");
    ASSERT_TRUE(Until([&] { return toast->IsVisible(); }));
    EXPECT_EQ(main->FindChildByName(L"text_result")
                  ->GetWindowText()
                  .rfind(L"Disconnected, please connect again", 0),
              0u)
        << WideToUtf8(main->FindChildByName(L"text_result")->GetWindowText());
    ASSERT_TRUE(Until([&] { return log.frameStopped.load() == 1 && !log.frame; }));
    EXPECT_EQ(log.stopped.load(), 1);
    EXPECT_LE(log.goneAt - log.teardownAt, std::chrono::seconds(2)) << "every thread of the window joined";
    frame = nullptr;
}
