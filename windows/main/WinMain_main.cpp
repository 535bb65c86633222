// The program's entry: product identity, sockets, crash catcher, the UI kit application, the
// single-instance check, the splash, the main window and its message loop, then the release in
// reverse.
#include "mirror/media/FFmpegLog.h"
#include "platform/soui/base/SUnits.h"
#include "platform/soui/core/SAutomation.h"
#include "platform/soui/sdl/SdlWindowSystem.h"
#include "platform/win/DebugOutput.h"
#include "platform/win/MessageBox.h"
#include "platform/win/StandardStreams.h"
#include "platform/win/WindowDirectory.h"
#include "ui/LoadingPipe.h"
#include "ui/controls/IconCore.h"
#include "ui/parts/SPartCaption.h"
#include "ui/startup/UiStartup.h"
#include "utility/CrashtrapDll.h"
#include "utility/DumpCatchUpload.h"
#include "utility/FirewallPolicy.h"
#include "utility/ProductService.h"
#include "utility/SingleExe.h"
#include "utility/TcpSocket.h"
#include "utility/TextConv.h"
#include "windows/main/MainDlg.h"
#include "windows/main/ProgramFiles.h"
#include "windows/main/ProgramOptions.h"
#include "windows/mirror/CSouiRealWndHandler.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
void HandProductIdentity()
{
    IProductService::Identity id;
    id[IProductService::kAppName] = L"VNScreenMirroring";
    id[IProductService::kConfigIni] = ProgramFiles::ConfigIniPath();
    id[IProductService::kProductLine] = L"242";
    id[IProductService::kChannel] = L"001";
    id[IProductService::kProductGroup] = L"550";
    id[IProductService::kProductId] = L"550242000";
    // The maker's key and servers are not ours: the server rows stay empty, so nothing is
    // contacted unless [SERVICES] in config.ini or VNSM_ variables name servers.
    GetProductService().SetProductInfo(id);
}
} // namespace

int main(int argc, char** argv)
{
    // Before anything opens a descriptor: a stream closed at the start must not become a file.
    StandardStreams::OpenClosedOnes();
    // Named as it was started (the launcher on PATH is a link with a name of its own).
    std::string self = argc > 0 && argv[0] && *argv[0] ? argv[0] : "VNScreenMirroring";
    self = self.substr(self.rfind('/') + 1);
    std::string refused;
    switch (ProgramOptions::Parse(argc, argv, refused))
    {
    case ProgramOptions::Action::Help:
        std::fputs(ProgramOptions::Usage(self).c_str(), stdout);
        return 0;
    case ProgramOptions::Action::Version:
        std::fputs(ProgramOptions::Version().c_str(), stdout);
        return 0;
    case ProgramOptions::Action::Refused:
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", self.c_str(), refused.c_str(),
                     self.c_str());
        return 2;
    case ProgramOptions::Action::Run:
        break;
    }
    // Libraries' chatter and the setup agent's lines are diagnostics (VNSM_DEBUG=1 shows them),
    // not the user's terminal's; the program's own errors below still reach the terminal.
    DebugOutput::CaptureStandardStreams();
    // FFmpeg's messages are diagnostics here (VNSM_DEBUG=1 shows them), not the user's terminal's.
    FFmpegLog::RouteToDebugOutput();
    HandProductIdentity();
    // The firewall search prints what the setup agent prints; here those lines are diagnostics.
    CFirewallPolicy::SetOutputToDebug(true);
    SOUI::SetDefaultUnit(SOUI::SUnit::dp);
    SocketStartup();
    CCrashtrapDll crashtrap;
    // After the crash catcher, which replaces any handler before it: a crash's last words reach
    // the terminal, then the catcher writes its dump.
    DebugOutput::ReportFatalEnds();
    // Kept to the very end: an upload of an earlier run's dump may still be running.
    CBLLDumpCatchUpload dumpUpload;
    // A missing library has shown its box; its interface is then null and no observer is set.
    if (IBLLDumpCatchMgrExport* trap = crashtrap.GetInterface())
        if (IDumpCatchMgr* mgr = trap->GetDumpCatchMgr())
            mgr->RegisterObserver(&dumpUpload);

    if (!SOUI::SdlWindowSystem::Instance().Start())
    {
        DebugOutput::ToTerminal("VNScreenMirroring: no display to show windows on\n");
        return 1;
    }
    CUiStartup ui;
    // The application keeps the only reference; the main window keeps a plain pointer.
    auto* realWndHandler = new SOUI::CSouiRealWndHandler;
    const bool started = ui.Start(nullptr, nullptr, realWndHandler);
    realWndHandler->Release();
    if (!started)
    {
        // Without these components no window could be drawn: say so and stop.
        DebugOutput::ToTerminal("VNScreenMirroring: " + WideToUtf8(ui.Error()) + "\n");
        MessageBoxW(nullptr, ui.Error().c_str(), L"VNScreenMirroring", MB_OK | MB_ICONERROR | MB_SYSTEMMODAL);
        ui.Shutdown();
        SOUI::SdlWindowSystem::Instance().Stop();
        SocketCleanup();
        return 1;
    }

    // One X class for all windows, the one the desktop entry names (StartupWMClass), and the
    // logo as their picture.
    SOUI::SdlWindowSystem::Instance().SetProgramClass("vnscreenmirroring", "VNScreenMirroring");
    if (auto logo = IconCore::LoadIcon(L"ICON_LOGO", 64, 64))
    {
        std::vector<uint32_t> argb;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
            {
                const COLORREF c = logo->GetPixel(x, y);
                argb.push_back(static_cast<uint32_t>(SOUI::GetAValue(c)) << 24 | static_cast<uint32_t>(GetRValue(c)) << 16 |
                               static_cast<uint32_t>(GetGValue(c)) << 8 | GetBValue(c));
            }
        SOUI::SdlWindowSystem::Instance().SetProgramIcon(std::move(argb), 64, 64);
    }

    CSingleExe guard(L"MUTEX_VNAppleMirrorOvs", CUiStartup::kHostClassName, SOUI::SPartCaption::kProductName);
    guard.SetWaitTime(3000);
    int code = 0;
    if (guard.Check())
    {
        WindowDirectory::Serve();
        // Only now: a second start must never delete the running instance's files.
        ProgramFiles::ClearTempDir();
        // The splash's start is a wait of its own (the start-up bench reports it apart).
        OutputDebugStringA("splash: launching\n");
        CLoadingPipe::GetInstance().LaunchSplash(L"loading_uires");
        OutputDebugStringA("splash: up\n");

        CMainDlg* main = CMainDlg::GetInstance();
        main->SetRealWndHandler(realWndHandler);
        // SIGTERM closes as the close button does (pages stopped, settings saved), unasked.
        SOUI::SdlWindowSystem::Instance().SetQuitHandler([main] { main->CloseWithoutAsking(); });
        // Tests inspect and drive the program through this socket when VNSM_AUTOMATION names one;
        // from before the set-up, so they can answer a question the set-up asks.
        SOUI::SAutomation::StartFromEnvironment();
        // The whole set-up runs before the send returns; the caption bar shows the window from
        // the loop.
        SendMessageW(main->m_hWnd, WM_INITDIALOG, 0, 0);
        code = ui.App()->Run(main->m_hWnd);
        SOUI::SdlWindowSystem::Instance().SetQuitHandler(nullptr);
        SOUI::SAutomation::Stop();
        CMainDlg::ReleaseInstance(); // saves the settings
        WindowDirectory::StopServing();
    }
    ui.Shutdown();
    SOUI::SdlWindowSystem::Instance().Stop();
    SocketCleanup();
    return code;
}
