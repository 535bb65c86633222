#include "ui/parts/SPartCaption.h"

#include "platform/soui/res/SUiContext.h"
#include "ui/LoadingPipe.h"
#include "ui/dialogs/CModalDlgStack.h"
#include "ui/dialogs/SDlgTipChina.h"

namespace SOUI
{
void SPartCaption::OnInit()
{
    SHostWnd* host = GetHost();
    CModalDlgStack::GetInstance().AddOwner(host->m_hWnd, true);
    if (SWindow* title = FindPartChild(L"text_title"))
        title->SetWindowText(kProductName);
    // The single-instance check finds the running program by this title.
    SetWindowTextW(host->m_hWnd, kProductName);
    CLoadingPipe& splash = CLoadingPipe::GetInstance();
    splash.SetState("The program is launching...");
    splash.SetProgress(30);
    splash.SetProgress(60);
    PostMessageW(host->m_hWnd, UM_PART_STARTUP, 0, 0);
}

LRESULT SPartCaption::OnMessage(UINT msg, WPARAM, LPARAM)
{
    if (msg != UM_PART_STARTUP)
        return 0;
    GetPart()->SetMsgHandled(TRUE);
    OnStartup();
    return 0;
}

void SPartCaption::OnStartup()
{
    CLoadingPipe& splash = CLoadingPipe::GetInstance();
    splash.SetProgress(80);
    splash.SetProgress(100);
    splash.SendExit();
    ShowWindow(GetHost()->m_hWnd, SW_SHOWNORMAL);
    CModalDlgStack::GetInstance().SetAllTopmost();
}

int SPartCaption::ConfirmClose(bool ask)
{
    if (m_closingForUpdate || !ask)
        return 1;
    const SUiContext& ui = SUiContext::Get();
    SDlgTipChina box(ui.Tr(L"提示"), ui.Tr(L"确定"), ui.Tr(L"取消"));
    box.AddText(ui.Tr(L"是否关闭客户端?"));
    return box.DoModal(CModalDlgStack::GetInstance().GetTopParent());
}
} // namespace SOUI
