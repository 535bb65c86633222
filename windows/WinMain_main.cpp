// The program's entry, a stand-in until the main window is built: it runs the start-up in its
// order as far as it stands (crash catcher, single instance, temporary folder, splash) and shows
// a placeholder main window.
#include "platform/soui/core/SMessageLoop.h"
#include "platform/soui/sdl/SdlWindowSystem.h"
#include "platform/win/DebugOutput.h"
#include "platform/win/WindowDirectory.h"
#include "ui/LoadingPipe.h"
#include "utility/CrashtrapDll.h"
#include "utility/SingleExe.h"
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

void ToProgramFolder()
{
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return;
    std::string path(buf, static_cast<size_t>(n));
    if (::chdir(path.substr(0, path.rfind('/') + 1).c_str()) != 0)
        OutputDebugStringA("Err: cannot enter the program's folder\n");
}
} // namespace

int main()
{
    CCrashtrapDll crashtrap;
    CDumpCatchLog dumpLog;
    // The loader and its manager may be missing: test both before use.
    if (IBLLDumpCatchMgrExport* trap = crashtrap.GetInterface())
        if (IDumpCatchMgr* mgr = trap->GetDumpCatchMgr())
            mgr->RegisterObserver(&dumpLog);

    ToProgramFolder();
    if (!SOUI::SdlWindowSystem::Instance().Start())
    {
        std::fprintf(stderr, "VNScreenMirroring: no display to show windows on\n");
        return 1;
    }

    CSingleExe guard(L"MUTEX_VNAppleMirrorOvs", CPlaceholderMainWnd::kClassName, CPlaceholderMainWnd::kTitle);
    guard.SetWaitTime(3000);
    if (!guard.Check())
    {
        SOUI::SdlWindowSystem::Instance().Stop();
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

    SOUI::SMessageLoop loop;
    const int code = loop.Run();
    WindowDirectory::StopServing();
    SOUI::SdlWindowSystem::Instance().Stop();
    return code;
}
