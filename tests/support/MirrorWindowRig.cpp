/*
 * Brings a simulated phone up in a mirror window on a private X server, drives it and reads the
 * picture back from the screen. StartX comes first, then StartMirror, and ReleaseWindows while the
 * server still runs. Waiting goes through Until, which keeps the UI thread's messages moving while
 * a helper thread or child program works. The window's end arrives as messages at EndingPage,
 * which takes the pair down and records what happened in the PageLog shared with the test.
 */
#include "tests/support/MirrorWindowRig.h"

#include "mirror/android/USBServerManager.h"
#include "platform/soui/core/SAutomation.h"
#include "platform/soui/controls/STabCtrl.h"
#include "platform/soui/core/SMessageLoop.h"
#include "platform/soui/sdl/SdlEventPump.h"
#include "tests/support/AutomationLine.h"
#include "tests/support/PngPictureNumber.h"
#include "tests/support/ProgramFirewallRules.h"
#include "utility/MainThreadDispatcher.h"
#include "utility/TextConv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace SOUI;
using Clock = std::chrono::steady_clock;

namespace
{
// The main window's Android page, as far as a mirror window's life goes.
class EndingPage : public CPageHandlerBase
{
public:
    // With a null log the page ignores every message; StartMirror gives such a page to each kind
    // but the Android one.
    explicit EndingPage(MirrorWindowRig::PageLog* log) : m_log(log) {}
    bool Stop() override { return true; }
    bool IsStopped() override { return true; }
    bool _HandleEvent(EventArgs*) override { return false; }
    BOOL ProcessWindowMessage(HWND, UINT msg, WPARAM wParam, LPARAM, LRESULT& result,
                              DWORD mapId = 0) override
    {
        // Only messages that carry the rig's own frame are handled. Once the frame is deleted and
        // the log's pointer cleared, later ones fall through here.
        if (!m_log || mapId != 0 || !m_log->frame || wParam != reinterpret_cast<WPARAM>(m_log->frame))
            return FALSE;
        if (msg == UM_MIRROR_STARTED)
            ++m_log->started;
        else if (msg == UM_MIRROR_STOPPED)
        {
            ++m_log->stopped;
            // Taken before Teardown, so goneAt minus teardownAt includes the time Teardown itself
            // needs.
            m_log->teardownAt = Clock::now();
            m_log->frame->Teardown();
        }
        else if (msg == UM_FRAME_STOPPED)
        {
            ++m_log->frameStopped;
            // Read while the frame still exists, since it is deleted a few lines on. Without the
            // tab control, pageAtStop keeps its -1.
            if (auto* pages = m_log->frame->FindChildByName<SOUI::STabCtrl>(L"tab_check"))
                m_log->pageAtStop = pages->GetCurSel();
            m_log->mirrorStartedAtStop = m_log->frame->IsMirrorStarted();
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
    MirrorWindowRig::PageLog* m_log;
};

// The picture number shown in a rectangle of the screen, read back at the phone's size.
int ReadNumberIn(const RECT& r, const XScreenshot& s)
{
    // A picture that hangs over an edge of the shot, or has no width, counts as unread.
    if (r.left < 0 || r.top < 0 || r.right > s.width || r.bottom > s.height || r.right <= r.left)
        return -1;
    return TestMedia::ReadPictureNumberAt({r.left, r.top, r.right, r.bottom}, MirrorWindowRig::kPhoneW,
                                          MirrorWindowRig::kPhoneH, [&](int x, int y) { return s.At(x, y); });
}
} // namespace

void MirrorWindowRig::StartX()
{
    xvfb = std::make_unique<XvfbServer>(m_screenW, m_screenH);
    ASSERT_TRUE(xvfb->Ok()) << "Xvfb did not start";
    ::setenv("VNSM_COMMON_APPDATA_DIR", home.Path("appdata").c_str(), 1);
    ::setenv("VNSM_HWENCPROBE", home.Path("no-probe").c_str(), 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::setenv("VNSM_PLATFORM_ROOT", home.Path("root").c_str(), 1);
    ASSERT_TRUE(vnsm_test::SeedProgramFirewallRules());
}

void MirrorWindowRig::ReleaseWindows()
{
    SAutomation::Stop();
    // A pair the test left open goes with the main window.
    CMainDlg::ReleaseInstance();
    main = nullptr;
    // The maker set in StartMirror captures this rig, so it must not stay behind when the rig
    // goes.
    CMainDlg::SetPageMaker(nullptr);
    CMainThreadDispatcher::GetInstance().SetHostWnd(nullptr);
}

void MirrorWindowRig::StartMirror(SApplication& app, const MirrorStart& how)
{
    // The serial has to match the one given to usb->Start below.
    sim.Write("devices.txt", "FAKE0001\tdevice\n");
    sim.Write("screen", std::to_string(kPhoneW) + "x" + std::to_string(kPhoneH));
    sim.Write("fps", "30");
    if (how.tracePictures)
        sim.Write("trace", "");
    const std::string serverFile = home.WriteFile("app/scrcpy/scrcpy-server-release.apk", "server bytes");

    handler.Attach(new CSouiRealWndHandler);
    app.SetRealWndHandler(handler);
    // Installed before GetInstance, so the maker is in place whenever the main window builds its
    // pages.
    CMainDlg::SetPageMaker(
        [this](CMainDlg::PageKind kind)
        { return std::make_unique<EndingPage>(kind == CMainDlg::PageAndroid ? &log : nullptr); });
    main = CMainDlg::GetInstance();
    main->SetRealWndHandler(handler);
    if (how.hintKnown)
        main->GetSetting().m_knowtip = 3;
    SendMessageW(main->m_hWnd, WM_INITDIALOG, 0, 0);
    if (how.showMainWindow)
        ShowWindow(main->m_hWnd, SW_SHOWNORMAL);
    // A condition that holds at once makes this a single pump of what is already queued.
    Until([] { return true; });

    // The page's steps: a pair from the main window, the USB launcher, the start.
    ASSERT_EQ(SendMessageW(main->m_hWnd, UM_NEW_DEVICE, reinterpret_cast<WPARAM>(&play),
                           reinterpret_cast<LPARAM>(&frame)),
              0);
    // The main window filled both in through the addresses sent as wParam and lParam.
    ASSERT_TRUE(play && frame);
    log.frame = frame;
    log.play = play;
    overlay = frame->FindChildByName<SCtrlControlWnd>(L"ctrl_control");
    ASSERT_NE(overlay, nullptr);
    Android::USBServerManager* usb = frame->CreateUsbServerManager(kPhoneName);
    Android::UsbLaunchSettings settings;
    settings.serverFile = Utf8ToWide(serverFile);
    if (how.acceptMs > 0)
        settings.acceptMs = how.acceptMs;
    usb->SetSettings(settings);
    usb->Options().max_size = L"1920";
    // Runs after the rig's own max_size, so a test can override that too.
    if (how.serverOptions)
        how.serverOptions(usb->Options());
    frame->StartAndroidSession(false); // the USB road: a control channel
    usb->Start(L"FAKE0001", kPhoneName);
    ShowWindow(frame->m_hWnd, SW_SHOWNORMAL);
}

bool MirrorWindowRig::Until(const std::function<bool()>& done, std::chrono::seconds bound)
{
    const auto end = Clock::now() + bound;
    for (;;)
    {
        int code = 0;
        // Pumped before the first look, so done() sees the effect of messages already queued and
        // is asked at least once, however short the bound.
        SMessageLoop::PumpPending(&code);
        if (done())
            return true;
        if (Clock::now() > end)
            return false;
        // The short wait limits how long a flag set by another thread, such as the one in
        // RunServing, goes unnoticed.
        SdlEventPump::ForThisThread().Wait(20);
    }
}

std::string MirrorWindowRig::RunServing(const std::string& command)
{
    // Polled here while the helper thread sets it, hence atomic. The output needs no lock, as it
    // is read only after join.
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
    // Messages are served for at most Until's default 30 s; a command that takes longer is then
    // just waited for in join.
    Until([&] { return done.load(); });
    child.join();
    return out;
}

void MirrorWindowRig::XTool(const std::string& args)
{
    // DISPLAY is set for this one command, which points xdotool at the private server and leaves
    // the test's own environment alone.
    RunServing("DISPLAY=" + xvfb->Display() + " xdotool " + args + " 2>&1");
}

RECT MirrorWindowRig::PictureOnScreen()
{
    // The overlay's rectangle is relative to the frame's client area, so the client origin is
    // added. With the origin at (100, 50), an overlay from (10, 20) to (370, 660) lies at (110,
    // 70) to (470, 710) on the screen.
    const CRect r = overlay->GetWindowRect();
    POINT origin{0, 0};
    ClientToScreen(frame->m_hWnd, &origin);
    return RECT{origin.x + r.left, origin.y + r.top, origin.x + r.right, origin.y + r.bottom};
}

bool MirrorWindowRig::PictureKeepsItsRatio()
{
    const CRect r = overlay->GetWindowRect();
    // Cross-multiplied to stay in whole numbers, with some room for rounding. At a height of 640,
    // widths 358 to 362 pass: 362 gives |230400 - 231680| = 1280, just the limit of 640 * 2.
    return r.Width() > 0 && std::abs(r.Height() * kPhoneW - r.Width() * kPhoneH) <= r.Height() * 2;
}

bool MirrorWindowRig::PictureFitsThePlayWindow()
{
    RECT w{};
    if (!play || !GetWindowRect(play->m_hWnd, &w))
        return false;
    const RECT p = PictureOnScreen();
    const bool inside = p.left >= w.left && p.top >= w.top && p.right <= w.right && p.bottom <= w.bottom;
    const bool fills = p.right - p.left == w.right - w.left || p.bottom - p.top == w.bottom - w.top;
    // An odd remainder cannot be split evenly: a 360 wide picture in an 801 wide window leaves 220
    // and 221.
    auto centred = [](long before, long after) { return std::abs(before - after) <= 1; };
    return p.right > p.left && inside && fills && centred(p.left - w.left, w.right - p.right) &&
           centred(p.top - w.top, w.bottom - p.bottom);
}

int MirrorWindowRig::TakeShownNumber(XScreenshot& shot)
{
    int number = -1;
    // Measured once, before the first shot, so the window must hold still until the number reads.
    const RECT r = PictureOnScreen();
    shot.TakeWhen(
        xvfb->Display(), [&] { Until([] { return true; }); },
        [&](const XScreenshot& s)
        {
            number = ReadNumberIn(r, s);
            return number >= 0;
        });
    return number;
}

std::set<int> MirrorWindowRig::LoggedPictures()
{
    std::set<int> numbers;
    for (const auto& entry : std::filesystem::directory_iterator(sim.Dir().Path()))
    {
        const std::string name = entry.path().filename().string();
        // rfind from position 0 is a prefix test, so all files whose names start with "frames" are
        // merged into one set.
        if (name.rfind("frames", 0) != 0)
            continue;
        for (const std::string& line : sim.Lines(name))
            numbers.insert(std::atoi(line.c_str()));
    }
    return numbers;
}

std::string MirrorWindowRig::SaveWindow(const std::string& sock, const std::string& path)
{
    // An older file goes first, so one found at the path afterwards comes from this call.
    std::filesystem::remove(path);
    std::atomic<bool> done{false};
    std::string answer;
    // Asked from a second thread, because Ask blocks while this one has to keep handling messages.
    // The path goes into the JSON unescaped, so it must hold no quotes or backslashes.
    std::thread user(
        [&]
        {
            AutomationLine line(sock);
            answer = line.Ask(R"({"cmd":"save","window":")" + WideToUtf8(kPhoneName) + R"(","path":")" +
                              path + R"("})");
            done = true;
        });
    Until([&] { return done.load(); });
    user.join();
    return answer;
}
