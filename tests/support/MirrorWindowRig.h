#pragma once
// One phone mirrored into a mirror window under a private X server: the simulated adb and phone
// behind the real USB launcher, the main window with a stand-in page that ends the window as the
// real page does, and what drives it from X and reads it back. MirrorWindowFixture.h puts it
// into a dialog-kit test. Functions that assert are called through ASSERT_NO_FATAL_FAILURE.
#include "mirror/android/USBServerManager.h"
#include "platform/soui/core/SApplication.h"
#include "tests/support/SimDevices.h"
#include "tests/support/TempHome.h"
#include "tests/support/XScreenshot.h"
#include "tests/support/XvfbServer.h"
#include "ui/controls/SCtrlControlWnd.h"
#include "windows/main/MainDlg.h"
#include "windows/mirror/CSouiRealWndHandler.h"
#include "windows/mirror/SDlgFrame.h"
#include "windows/mirror/SDlgPlayWnd.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>

// How the window comes up; the defaults are the plain case.
struct MirrorStart
{
    bool tracePictures = false; // the phone logs every picture it sends (LoggedPictures)
    bool hintKnown = false;     // the user has seen the moving hint: none over the window
    bool showMainWindow = false;
    // Changes the launcher's server options before it starts.
    std::function<void(Android::ServerOption&)> serverOptions;
    int acceptMs = 0; // the launcher's wait for each connection; 0: its own
};

class MirrorWindowRig
{
public:
    static constexpr int kPhoneW = 360;
    static constexpr int kPhoneH = 640;
    static constexpr const wchar_t* kPhoneName = L"Simbrand Sim Phone";

    // What the frame tells the main window's page, and the page's part of the end: teardown on
    // the mirror's stop, the windows destroyed once the frame has stopped.
    struct PageLog
    {
        std::atomic<int> started{0};
        std::atomic<int> stopped{0};
        std::atomic<int> frameStopped{0};
        SDlgFrame* frame = nullptr;
        SDlgPlayWnd* play = nullptr;
        // What the frame showed when it stopped: it is gone right after, maybe in the same turn
        // of the loop that showed it.
        int pageAtStop = -1;
        bool mirrorStartedAtStop = false;
        std::chrono::steady_clock::time_point teardownAt{};
        std::chrono::steady_clock::time_point goneAt{};
    };

    MirrorWindowRig(int screenW, int screenH) : m_screenW(screenW), m_screenH(screenH) {}
    MirrorWindowRig(const MirrorWindowRig&) = delete;
    MirrorWindowRig& operator=(const MirrorWindowRig&) = delete;

    // Before the kit starts: the X server and the program's folders; the program's firewall
    // rules in place, so the main window's start-up asks nothing. Asserts.
    void StartX();
    // What a test may leave behind: the automation, the main window (with any pair it holds),
    // the page maker and the dispatcher's host.
    void ReleaseWindows();

    // The phone plugged in, the main window up, a pair from it and the USB launcher started in
    // it, the frame shown; returns before the first picture. Asserts.
    void StartMirror(SOUI::SApplication& app, const MirrorStart& how = {});

    // Handles the UI thread's messages and SDL's events until done() holds (bounded).
    bool Until(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(30));
    // A child program run to its end while this thread keeps serving X (the clipboard's owner
    // answers from here); its standard output.
    std::string RunServing(const std::string& command);
    void XTool(const std::string& args);

    // The displayed picture's rectangle on the screen (the input overlay lies exactly over it).
    RECT PictureOnScreen();
    bool PictureKeepsItsRatio();
    // The overlay lies over the picture as the render thread placed it for the play window's
    // present size and place: as wide or as high as the window, centred. The render thread
    // learns of a new size after the window has it; until then the overlay stays over the
    // picture of the old size.
    bool PictureFitsThePlayWindow();
    // Takes the screen once the picture's number reads in it; the number (-1 when it never did).
    int TakeShownNumber(XScreenshot& shot);
    // The numbers of the pictures the phone logged sending (MirrorStart::tracePictures).
    std::set<int> LoggedPictures();
    // Asks the automation on `sock` to save the phone's window to `path`; its answer.
    std::string SaveWindow(const std::string& sock, const std::string& path);

    TempHome home;
    vnsm_test::SimDevices sim;
    std::unique_ptr<XvfbServer> xvfb;
    SOUI::CAutoRefPtr<SOUI::CSouiRealWndHandler> handler;
    PageLog log;
    CMainDlg* main = nullptr;
    SDlgPlayWnd* play = nullptr;
    SDlgFrame* frame = nullptr;
    SCtrlControlWnd* overlay = nullptr;

private:
    int m_screenW;
    int m_screenH;
};
