/*
 * Brings the main window up in steps and turns menu commands into actions. OnInit finds the child
 * controls and posts UM_PART_STARTUP to the window; OnMessage receives it and runs OnStartup,
 * which shows the window and then needs the remote configuration. If that has settled,
 * ContinueStartup follows at once; otherwise it is reached through a posted kConfigSettled message
 * or the wait timer, whichever comes first. m_waitingForConfig lets only the first of the two
 * through, and m_closingForUpdate later tells ConfirmClose not to ask.
 */
#include "ui/parts/SPartCaption.h"

#include "platform/soui/controls/SMenuEx.h"
#include "platform/soui/res/SUiContext.h"
#include "platform/win/ShellExecute.h"
#include "ui/LoadingPipe.h"
#include "ui/controls/SImageWndEx.h"
#include "ui/dialogs/CModalDlgStack.h"
#include "ui/dialogs/SDlgTipChina.h"
#include "ui/online/BLLUpdateCheck.h"
#include "utility/CopyDataPacket.h"
#include "utility/ProductService.h"

namespace SOUI
{
namespace
{
// Asked from the configuration worker: the start-up goes on on the UI thread.
constexpr WPARAM kConfigSettled = 1;

void OpenPage(HWND owner, const std::wstring& url)
{
    ShellExecuteW(owner, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}
} // namespace

SPartCaption::SPartCaption(SHostWnd* host, SCtrlPart* part) : ISCtrlPartHandler(host, part) {}

SPartCaption::~SPartCaption()
{
    // The timer can only be pending while the flag is set, because ContinueStartup clears the flag
    // and kills the timer together.
    if (m_waitingForConfig && GetHost())
        KillTimer(GetHost()->m_hWnd, kConfigWaitTimer);
}

void SPartCaption::OnInit()
{
    SHostWnd* host = GetHost();
    CModalDlgStack::GetInstance().AddOwner(host->m_hWnd, true);
    // The cast gives null when the child is missing or of another class, so each later use of
    // m_head tests it first.
    m_head = dynamic_cast<SImageWndEx*>(FindPartChild(L"img_head"));
    m_title = FindPartChild(L"text_title");
    m_menuButton = FindPartChild(L"btn_menu");
    if (m_menuButton)
        m_menuButton->subscribeEvent(EVT_CMD, Subscriber(&SPartCaption::ShowDropMenu, this));
    if (m_title)
        m_title->SetWindowText(kProductName);
    // The single-instance check finds the running program by this title.
    SetWindowTextW(host->m_hWnd, kProductName);
    CLoadingPipe& splash = CLoadingPipe::GetInstance();
    splash.SetState("The program is launching...");
    splash.SetProgress(30);
    splash.SetProgress(60);
    PostMessageW(host->m_hWnd, UM_PART_STARTUP, 0, 0);
}

LRESULT SPartCaption::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == UM_IMAGE_LOADED)
    {
        // The picture's background load finished: hand the result to it.
        if (m_head)
            SImageWndEx::DeliverImageLoaded(GetPart(), lParam);
        return 0;
    }
    if (msg != UM_PART_STARTUP)
        return 0;
    GetPart()->SetMsgHandled(TRUE);
    // The same message id serves two stages: wParam 0 from OnInit starts the sequence,
    // kConfigSettled resumes it.
    if (wParam == kConfigSettled)
    {
        // If the timer fired first, the flag is already false and a late settled message is
        // swallowed here, so the update check does not run twice.
        if (m_waitingForConfig)
            ContinueStartup();
        return 0;
    }
    OnStartup();
    return 0;
}

void SPartCaption::OnStartup()
{
    m_popups[L"UpdateApp"] = false;
    CLoadingPipe& splash = CLoadingPipe::GetInstance();
    splash.SetProgress(80);
    splash.SetProgress(100);
    splash.SendExit();
    ShowWindow(GetHost()->m_hWnd, SW_SHOWNORMAL);

    // The update check needs the remote version: wait for the configuration, at most a while.
    IProductService& service = GetProductService();
    if (service.IsRemoteConfigSettled())
    {
        m_waitingForConfig = true;
        ContinueStartup();
        return;
    }
    m_waitingForConfig = true;
    // The timer is set before the callback is registered, so ContinueStartup finds it to kill
    // however soon the settled message is posted.
    SetTimer(GetHost()->m_hWnd, kConfigWaitTimer, kConfigWaitMs, nullptr);
    const HWND host = GetHost()->m_hWnd;
    // Captures the window handle by value and not this, so a callback that runs late never touches
    // a destroyed part. Posting also moves the work from the worker to the UI thread.
    service.WhenRemoteConfigSettled([host] { PostMessageW(host, UM_PART_STARTUP, kConfigSettled, 0); });
}

void SPartCaption::OnTimer(UINT_PTR id)
{
    if (id != kConfigWaitTimer)
        return;
    GetPart()->SetMsgHandled(TRUE);
    if (m_waitingForConfig)
        ContinueStartup();
}

void SPartCaption::ContinueStartup()
{
    // Cleared before the check runs: a timer or settled message dispatched meanwhile then finds
    // nothing left to continue.
    m_waitingForConfig = false;
    KillTimer(GetHost()->m_hWnd, kConfigWaitTimer);
    if (RunUpdateCheck(false))
    {
        // Must be set before WM_CLOSE is handled, as ConfirmClose reads it to let the window close
        // without a question.
        m_closingForUpdate = true;
        PostMessageW(GetHost()->m_hWnd, WM_CLOSE, 0, 0);
    }
    else
    {
        m_popups[L"UpdateApp"] = true;
        CheckPendingPopups();
    }
    CModalDlgStack::GetInstance().SetAllTopmost();
}

bool SPartCaption::RunUpdateCheck(bool manual)
{
    const std::wstring base = GetProductService().GetAppServerBase();
    // A check put in through SetUpdateCheck replaces the real one for both the automatic and the
    // manual run.
    if (m_updateCheck)
        return m_updateCheck(GetDesktopWindow(), base, manual);
    CBLLUpdateCheck check;
    return check.CheckUpdate(GetDesktopWindow(), base, manual);
}

// True when no entry is still false, which includes an empty map. After OnStartup the "UpdateApp"
// entry is false, so the answer is false until ContinueStartup sets it.
bool SPartCaption::CheckPendingPopups() const
{
    for (const auto& [name, done] : m_popups)
        if (!done)
            return false;
    return true;
}

void SPartCaption::OnCommand(UINT notifyCode, int id, HWND)
{
    // Only menu and accelerator commands: a control's notice may carry any id.
    if (notifyCode != 0)
        return;
    IProductService& service = GetProductService();
    switch (id)
    {
    case 1:
    {
        const std::wstring url = service.GetConfigValue(L"jcurl");
        OpenPage(nullptr, url.empty() ? kHelpPage : url);
        break;
    }
    case 2:
        service.ReportClick(kProductName, L"pc_menu", L"", service.GetAppServerBase());
        break;
    case 3:
        OpenCommunity();
        break;
    case 4:
        CheckUpdateManual();
        break;
    case 6:
        // The About page needs the web dialog, which this build does not have yet.
        break;
    // Returns before SetMsgHandled, so ids not listed here stay unhandled.
    default:
        return;
    }
    GetPart()->SetMsgHandled(TRUE);
}

void SPartCaption::CheckUpdateManual()
{
    if (RunUpdateCheck(true))
    {
        m_closingForUpdate = true;
        PostMessageW(GetHost()->m_hWnd, WM_CLOSE, 0, 0);
    }
}

void SPartCaption::OpenCommunity()
{
    const std::wstring url = GetProductService().GetConfigValue(L"squrl");
    OpenPage(GetHost()->m_hWnd, url.empty() ? kCommunityPage : url);
}

bool SPartCaption::ShowDropMenu(EventArgs* e)
{
    // Opens under the control that sent the event; a null event or a sender that is no window
    // falls back to the button found in OnInit.
    SWindow* button = e ? dynamic_cast<SWindow*>(e->sender) : nullptr;
    if (!button)
        button = m_menuButton;
    if (!button)
        return true;
    const CRect rc = button->GetWindowRect();
    POINT pt{rc.left, rc.bottom};
    ClientToScreen(GetHost()->m_hWnd, &pt);
    const int scale = button->GetScale();
    // Ten units of gap below the button, scaled by percent and rounded to the nearest pixel: a
    // scale of 125 gives 12.5 + 0.5, so 13.
    pt.y += static_cast<int>(10.0f * static_cast<float>(scale) / 100.0f + 0.5f);
    SMenuEx menu;
    if (menu.LoadMenu(m_menuName))
        menu.TrackPopupMenu(TPM_LEFTALIGN, pt.x, pt.y, GetHost()->m_hWnd, scale);
    return true;
}

// Answers 1 without a dialog when an update is closing the program or ask is false; otherwise the
// dialog's own result is passed on.
int SPartCaption::ConfirmClose(bool ask)
{
    if (m_closingForUpdate || !ask)
        return 1;
    const SUiContext& ui = SUiContext::Get();
    SDlgTipChina box(ui.Tr(L"提示"), ui.Tr(L"确定"), ui.Tr(L"取消"));
    box.AddText(ui.Tr(L"是否关闭客户端?"));
    return box.DoModal(CModalDlgStack::GetInstance().GetTopParent());
}

LRESULT SPartCaption::OnCopyData(WPARAM, LPARAM lParam)
{
    const CopyDataPacket* packet = CopyDataPacketFrom(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
    if (!packet || packet->command != CD_WEB_SCRIPT)
        return 0;
    // A script packet counts as handled even when no target is set or its text is null; other
    // packets return above unmarked.
    GetPart()->SetMsgHandled(TRUE);
    if (m_webScript && packet->text)
        m_webScript(packet->text);
    return 0;
}
} // namespace SOUI
