// The program's entry: product identity, sockets, crash catcher, the UI kit application, the
// single-instance check, the splash, then (until the main window is built) a placeholder main
// window, and the release in reverse.
#include "platform/soui/base/SUnits.h"
#include "platform/soui/core/SAutomation.h"
#include "platform/soui/sdl/SdlWindowSystem.h"
#include "platform/win/DebugOutput.h"
#include "platform/win/MessageBox.h"
#include "platform/win/WindowDirectory.h"
#include "ui/LoadingPipe.h"
#include "ui/startup/UiStartup.h"
#include "utility/CrashtrapDll.h"
#include "utility/ProductService.h"
#include "utility/SingleExe.h"
#include "utility/TcpSocket.h"
#include "utility/TextConv.h"
#include "utility/WindowHelpers.h"
#include "utility/winutil/WinUtil.h"
#include "windows/PlaceholderMainWnd.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace
{
// Stands in for the crash-report upload until it is built: it only reports the dump.
class CDumpCatchLog : public CDumpCatchObserverBase
{
public:
    void OnDumpCatched(const char* dumpPath) override
    {
        OutputDebugStringA((std::string("crash dump of an earlier run: ") + dumpPath + "\n").c_str());
    }
};

void HandProductIdentity()
{
    IProductService::Identity id;
    id[IProductService::kAppName] = L"VNScreenMirroring";
    id[IProductService::kConfigIni] = WinUtil::GetConfigIniPath();
    id[IProductService::kProductLine] = L"242";
    id[IProductService::kChannel] = L"001";
    id[IProductService::kProductGroup] = L"550";
    id[IProductService::kProductId] = L"550242000";
    // The maker's key and server addresses are not ours: they stay empty, nothing is sent.
    GetProductService().SetProductInfo(id);
}
} // namespace

int main()
{
    HandProductIdentity();
    SOUI::SetDefaultUnit(SOUI::SUnit::dp);
    SocketStartup();
    CCrashtrapDll crashtrap;
    CDumpCatchLog dumpLog;
    // The loader and its manager may be missing: test both before use.
    if (IBLLDumpCatchMgrExport* trap = crashtrap.GetInterface())
        if (IDumpCatchMgr* mgr = trap->GetDumpCatchMgr())
            mgr->RegisterObserver(&dumpLog);

    if (!SOUI::SdlWindowSystem::Instance().Start())
    {
        std::fprintf(stderr, "VNScreenMirroring: no display to show windows on\n");
        return 1;
    }
    CUiStartup ui;
    if (!ui.Start(nullptr))
    {
        // Without these components no window could be drawn: say so and stop.
        std::fprintf(stderr, "VNScreenMirroring: %s\n", WideToUtf8(ui.Error()).c_str());
        MessageBoxW(nullptr, ui.Error().c_str(), L"VNScreenMirroring", MB_OK | MB_ICONERROR | MB_SYSTEMMODAL);
        ui.Shutdown();
        SOUI::SdlWindowSystem::Instance().Stop();
        SocketCleanup();
        return 1;
    }

    CSingleExe guard(L"MUTEX_VNAppleMirrorOvs", CPlaceholderMainWnd::kClassName, CPlaceholderMainWnd::kTitle);
    guard.SetWaitTime(3000);
    if (!guard.Check())
    {
        ui.Shutdown();
        SOUI::SdlWindowSystem::Instance().Stop();
        SocketCleanup();
        return 0;
    }
    WindowDirectory::Serve();
    // Only now: a second start must never delete the running instance's files.
    WinUtil::ClearTempDir();

    CLoadingPipe& splash = CLoadingPipe::GetInstance();
    splash.LaunchSplash(L"loading_uires");

    CPlaceholderMainWnd mainWnd;
    HWND hwnd = mainWnd.Create();
    // The caption bar's start-up steps, until it exists.
    splash.SetState("The program is launching...");
    splash.SetProgress(30);
    splash.SetProgress(60);
    splash.SetProgress(80);
    splash.SetProgress(100);
    splash.SendExit();
    CenterWindowOnMonitor(hwnd, false, true);
    ShowWindow(hwnd, SW_SHOWNORMAL);

    // Tests inspect and drive the program through this socket when VNSM_AUTOMATION names one.
    SOUI::SAutomation::StartFromEnvironment();
    const int code = ui.App()->Run(hwnd);
    SOUI::SAutomation::Stop();
    WindowDirectory::StopServing();
    ui.Shutdown();
    SOUI::SdlWindowSystem::Instance().Stop();
    SocketCleanup();
    return code;
}
