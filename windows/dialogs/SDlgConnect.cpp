/*
 * Runs the connect question from two inputs: window messages through ProcessWindowMessage and
 * button commands through HandleEvent. WM_INITDIALOG fills in the texts, fits the window to the
 * request and starts a one-second timer; a tick lowers m_countdown and rewrites the cancel button.
 * The buttons, WM_CLOSE and the expired countdown all leave through End, which stops the timer and
 * ends the dialog with its result code.
 */
#include "windows/dialogs/SDlgConnect.h"

#include "platform/soui/res/SUiContext.h"
#include "platform/win/MessageBox.h"
#include "ui/KitTextHelpers.h"
#include "ui/ResIndex.h"

#include <algorithm>

using namespace SOUI;

namespace
{
// The language pack's formats are C formats; the kit's strings are wide, so they are filled here.
SStringW Fill(SStringW format, const wchar_t* token, const SStringW& value)
{
    // Replaces the first token only and takes it to be two characters long: "取消(%d)" with 10
    // becomes "取消(10)". A translation without the token comes back unchanged.
    const size_t at = format.find(token);
    if (at != SStringW::npos)
        format.replace(at, 2, value);
    return format;
}
} // namespace

SDlgConnect::SDlgConnect(std::wstring deviceName)
    : SDlgBase(UIRES.LAYOUT.XML_CONNECTWND), m_deviceName(std::move(deviceName))
{
}

BOOL SDlgConnect::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                       DWORD dwMsgMapID)
{
    if (dwMsgMapID == 0)
    {
        switch (uMsg)
        {
        case WM_CLOSE:
            OnClose();
            lResult = 0;
            return TRUE;
        case WM_INITDIALOG:
            OnInitDialog();
            break; // the base sets up the rest
        case WM_TIMER:
            // A timer with another id is left to the base.
            if (OnTimer(wParam))
            {
                lResult = 0;
                return TRUE;
            }
            break;
        default:
            break;
        }
    }
    return SDlgBase::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

bool SDlgConnect::HandleEvent(EventArgs* e)
{
    auto* sender = dynamic_cast<SWindow*>(e->sender);
    if (e->id == EVT_CMD && sender)
    {
        const SStringW name = sender->GetName();
        bool handled = true;
        if (name == L"btn_close")
            OnClose();
        else if (name == L"btn_ok")
            OnOk();
        else if (name == L"btn_cancel")
            OnCancel();
        else
            handled = false;
        if (handled)
        {
            e->bubbleUp = false;
            return true;
        }
    }
    return SDlgBase::HandleEvent(e);
}

void SDlgConnect::OnInitDialog()
{
    // Must be found before ShowCountdown, which does nothing while the pointer is null.
    m_btnCancel = FindChildByName(L"btn_cancel");
    SWindow* edit = FindChildByName(L"edit_devicename");
    const SStringW request = Fill(SUiContext::Get().Tr(L"【设备：%s】请求连接"), L"%s", m_deviceName);
    if (edit)
        edit->SetWindowText(request);
    ShowCountdown();

    // Wide enough for the request, never narrower than the layout's least width, around its centre.
    RECT rc{};
    GetWindowRect(m_hWnd, &rc);
    const int oldWidth = rc.right - rc.left;
    // A text 200 pixels wide gives 280; one of 100 gives 180 and is raised to 250.
    const int width = std::max<int>(CalcTextSize(edit, request).cx + kTextMargin, kMinWidth);
    // Half of the growth goes to the left: from 250 to 310 the left edge moves out by 30.
    rc.left -= (width - oldWidth) / 2;
    rc.right = rc.left + width;
    // The layout keeps this width from now on.
    GetRoot()->SetAttribute(L"width", SStringW(std::to_wstring(width)), FALSE);
    MoveWindow(m_hWnd, rc.left, rc.top, width, rc.bottom - rc.top, TRUE);

    // The first tick comes after a second, so the starting 10 is seen for a full second.
    SetTimer(m_hWnd, kCountdownTimer, 1000, nullptr);
}

void SDlgConnect::ShowCountdown()
{
    if (m_btnCancel)
        m_btnCancel->SetWindowText(Fill(SUiContext::Get().Tr(L"取消(%d)"), L"%d", std::to_wstring(m_countdown)));
}

bool SDlgConnect::OnTimer(UINT_PTR id)
{
    if (id != kCountdownTimer)
        return false;
    --m_countdown;
    ShowCountdown();
    // The tenth tick shows 0 and then refuses.
    if (m_countdown <= 0)
        OnCancel();
    return true;
}

void SDlgConnect::End(int code)
{
    // Stopped first, so the timer raises no new tick while the dialog is ending.
    KillTimer(m_hWnd, kCountdownTimer);
    EndDialog(code);
}

void SDlgConnect::OnOk()
{
    End(IDOK);
}

void SDlgConnect::OnCancel()
{
    End(IDCANCEL);
}

void SDlgConnect::OnClose()
{
    // Differs from IDOK (1) and IDCANCEL (2), so the caller can tell closing from refusing.
    End(8);
}
