#include "ui/online/BLLUpdateCheck.h"

#include "platform/soui/res/SUiContext.h"
#include "platform/win/ShellExecute.h"
#include "ui/dialogs/CModalDlgStack.h"
#include "ui/dialogs/SDlgTipChina.h"
#include "utility/CmdLineParse.h"
#include "utility/FilePath.h"
#include "utility/ProductService.h"
#include "utility/TextConv.h"
#include "utility/TextFormat.h"
#include "utility/VersionCompare.h"
#include "utility/WindowHelpers.h"

#include <cwchar>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::wstring Tr(const wchar_t* text)
{
    return SOUI::SUiContext::Get().Tr(text).c_str();
}
} // namespace

std::wstring CBLLUpdateCheck::BuildCommandLine(const std::wstring& baseAddress, const std::wstring& verInfo,
                                               const std::wstring& appFile, unsigned long pid,
                                               const std::wstring& iniPath,
                                               const std::wstring& defaultIniPath)
{
    CCmdLineParse cmd;
    cmd.Set(L"/urlbasemain", baseAddress);
    cmd.Set(L"/verinfo", verInfo);
    cmd.Set(L"/appfile", appFile);
    cmd.Set(L"/ppid", StrFormat(L"%d", static_cast<int>(pid)));
    cmd.Set(L"/oversea", L"1");
    if (iniPath != defaultIniPath)
        cmd.Set(L"/inipath", iniPath);
    std::wstring line;
    cmd.Build(line);
    return line;
}

bool CBLLUpdateCheck::CheckUpdate(HWND parent, const std::wstring& baseAddress, bool manual)
{
    IProductService& service = GetProductService();
    // Without the remote version nothing was checked: "up to date" would report a failure as
    // success. At start-up nothing is said.
    if (service.GetRemoteVersion().empty())
    {
        if (manual)
            ShowBox({Tr(L"提示"),
                     Tr(baseAddress.empty() ? L"未配置更新地址,无法检查更新" : L"无法获取最新版本信息,本次未能检查更新"),
                     Tr(L"确认"), L"", 1, CModalDlgStack::GetInstance().GetTopParent()});
        return false;
    }
    // Numbers part by part: a plain text order would put 2.4.10 below 2.4.9 and miss the update.
    if (!IsNewerVersion(service.GetRemoteVersion(), service.GetLocalVersion()))
    {
        if (manual)
            ShowBox({Tr(L"提示"), Tr(L"当前已是最新版！"), Tr(L"确认"), L"", 1,
                     CModalDlgStack::GetInstance().GetTopParent()});
        return false;
    }
    const bool mandatory = std::wcstol(service.GetConfigValue(L"ForceUpdate").c_str(), nullptr, 10) > 0;

    const HWND owner = CModalDlgStack::GetInstance().GetTopParent();
    ActivateWindow(owner);
    const int answer = ShowBox({Tr(L"提示"), Tr(L"检测到新版本，是否关闭软件并更新？"), Tr(L"更新"),
                                mandatory ? std::wstring() : Tr(L"取消"), mandatory ? 0 : 1, owner});
    if (answer != 1 && !mandatory)
        return false;

    std::wstring appFile;
    if (!ModuleFilePath(appFile))
    {
        ShowBox({Tr(L"提示"), Tr(L"Error:无法获取本产品路径"), Tr(L"确认"), L"", 1, parent});
        return false;
    }
    const std::wstring line = BuildCommandLine(baseAddress, service.GetUpdateVersionInfo(), appFile,
                                               static_cast<unsigned long>(::getpid()),
                                               service.GetConfigIniPath(), DefaultIniPath(appFile));

    // Only the updater beside the program: a bare name would be looked up along the search path.
    std::wstring folder;
    INT_PTR result = 2; // file not found
    if (ModuleDir(folder))
        result = StartUpdater(folder + kUpdaterName, line);
    if (result > 32)
        return true;
    ShowBox({Tr(L"提示"), StrFormat(Tr(L"Error:无法启动更新器,%d").c_str(), static_cast<int>(result)),
             Tr(L"确认"), L"", 1, parent});
    return false;
}

int CBLLUpdateCheck::ShowBox(const Box& box)
{
    SOUI::SDlgTipChina dlg(box.title.c_str(), box.okText.c_str(), box.noText.c_str());
    dlg.AddText(box.text.c_str());
    dlg.SetCloseFlag(box.closeFlag);
    return dlg.DoModal(box.owner);
}

bool CBLLUpdateCheck::ModuleFilePath(std::wstring& path)
{
    return GetModuleFilePath(path);
}

bool CBLLUpdateCheck::ModuleDir(std::wstring& folder)
{
    return GetModuleDir(folder);
}

INT_PTR CBLLUpdateCheck::StartUpdater(const std::wstring& file, const std::wstring& parameters)
{
    // Started as a program or not at all: the shell would hand anything else to the desktop's
    // opener, which reports success, and the program would close for an update that never runs.
    const std::string path = WideToUtf8(file);
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0)
        return 2; // file not found
    return reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", file.c_str(), parameters.c_str(), nullptr, SW_SHOW));
}
