// The program's entry: product identity, sockets, crash catcher, the UI kit application, the
// single-instance check, the splash, the main window and its message loop, then the release in
// reverse.
#include "mirror/media/FFmpegLog.h"
#include "platform/soui/base/SUnits.h"
#include "platform/soui/core/SAutomation.h"
#include "platform/soui/sdl/SdlWindowSystem.h"
#include "platform/win/DebugOutput.h"
#include "platform/win/MessageBox.h"
#include "platform/win/WindowDirectory.h"
#include "ui/LoadingPipe.h"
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
#include "windows/mirror/CSouiRealWndHandler.h"

#include <cstdio>
#include <cstdlib>
#include <string>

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

int main()
{
    // FFmpeg's messages are diagnostics here (VNSM_DEBUG=1 shows them), not the user's terminal's.
    FFmpegLog::RouteToDebugOutput();
    HandProductIdentity();
    // The firewall search prints what the setup agent prints; here those lines are diagnostics.
    CFirewallPolicy::SetOutputToDebug(true);
    SOUI::SetDefaultUnit(SOUI::SUnit::dp);
    SocketStartup();
    CCrashtrapDll crashtrap;
    // Kept to the very end: an upload of an earlier run's dump may still be running.
    CBLLDumpCatchUpload dumpUpload;
    // A missing library has shown its box; its interface is then null and no observer is set.
    if (IBLLDumpCatchMgrExport* trap = crashtrap.GetInterface())
        if (IDumpCatchMgr* mgr = trap->GetDumpCatchMgr())
            mgr->RegisterObserver(&dumpUpload);

    if (!SOUI::SdlWindowSystem::Instance().Start())
    {
        std::fprintf(stderr, "VNScreenMirroring: no display to show windows on\n");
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
        std::fprintf(stderr, "VNScreenMirroring: %s\n", WideToUtf8(ui.Error()).c_str());
        MessageBoxW(nullptr, ui.Error().c_str(), L"VNScreenMirroring", MB_OK | MB_ICONERROR | MB_SYSTEMMODAL);
        ui.Shutdown();
        SOUI::SdlWindowSystem::Instance().Stop();
        SocketCleanup();
        return 1;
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
