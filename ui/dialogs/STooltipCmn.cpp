/*
 * Shows one text at a time in a popup window, driven by mouse messages and two timers. UpdateTip
 * stores the target rectangle and the text; RelayEvent then places the hidden window near the
 * cursor and starts the show timer. When that timer fires, the text is measured, the window shown
 * and the hide timer started. Each way of hiding goes through SetVisibleTip(false), which also
 * wipes text and rectangle, so nothing appears again until the next UpdateTip.
 */
#include "ui/dialogs/STooltipCmn.h"

#include "platform/soui/base/SMsgPoint.h"
#include "ui/KitTextHelpers.h"
#include "utility/TextFormat.h"

namespace SOUI
{
namespace
{
constexpr const wchar_t* kTemplateTitle = L"template_stooltipcmn";
constexpr int kPadding = 4; // "padding" of the text class
constexpr int kFrame = 1;   // the grey frame around it

bool Contains(const CRect& r, POINT p)
{
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}
} // namespace

STooltipCmn::STooltipCmn() : SDlgBaseWnd(L"LAYOUTGLOBAL:dlg_tooltip")
{
    m_useMgrTooltip = false;
}

STooltipCmn* STooltipCmn::CreateCommon()
{
    auto* tip = new STooltipCmn();
    HWND hwnd = tip->CreateEx(nullptr, static_cast<DWORD>(0x82000003u), WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST,
                              0, 0, 0, 0);
    if (!hwnd)
    {
        delete tip;
        return nullptr;
    }
    // Sent synchronously, so m_textCtrl is looked up before the caller gets the object.
    SendMessageW(hwnd, WM_INITDIALOG, 0, 0);
    ShowWindow(hwnd, SW_HIDE);
    return tip;
}

BOOL STooltipCmn::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                       DWORD dwMsgMapID)
{
    switch (uMsg)
    {
    case WM_CREATE:
        // The factory gives a window of this title no tooltip of its own.
        SetWindowTextW(hWnd, kTemplateTitle);
        break;
    case WM_INITDIALOG:
        m_textCtrl = FindChildByName(L"txt_tip");
        break;
    case WM_TIMER:
        // A window timer repeats until it is killed, so each of the two is killed when it fires
        // and acts once.
        if (wParam == kTimerShow)
        {
            ::KillTimer(hWnd, kTimerShow);
            // Shows nothing if the tip was cleared after the timer started: the text is empty by
            // then.
            SetVisibleTip(true);
            ::SetTimer(hWnd, kTimerHide, m_showMs, nullptr);
        }
        else if (wParam == kTimerHide)
        {
            SetVisibleTip(false);
            ::KillTimer(hWnd, kTimerHide);
        }
        // WM_TIMER ends here whatever its id; the base class doesn't see it.
        lResult = 0;
        return TRUE;
    default:
        break;
    }
    return SDlgBaseWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

BOOL STooltipCmn::PreTranslateMessage(MSG* pMsg)
{
    if (m_hWnd && IsWindow(m_hWnd) && (!m_host || pMsg->hwnd == m_host))
        RelayEvent(pMsg);
    // The tip only watches: FALSE lets the message go on to the other tips and to its window.
    return FALSE;
}

void STooltipCmn::UpdateTip(const TIPID&, CRect rc, const SStringW& text, int)
{
    m_rcTarget = rc;
    m_text = text;
    // A tip already on screen changes at once; a hidden one waits for the show timer that a mouse
    // move starts.
    if (m_hWnd && IsWindowVisible(m_hWnd))
        SetVisibleTip(true);
}

void STooltipCmn::ClearTip()
{
    SetVisibleTip(false);
}

void STooltipCmn::RelayEvent(const MSG* pMsg)
{
    if (!m_hWnd)
        return;
    switch (pMsg->message)
    {
    case WM_MOUSEMOVE:
    {
        POINT pt = PointOf(pMsg->lParam);
        // The point and the rectangle are both compared in client coordinates. An empty rectangle
        // means no target is known, so it doesn't hide the tip.
        if (!m_rcTarget.IsRectEmpty() && m_rcTarget.Height() > 0 && !Contains(m_rcTarget, pt))
        {
            SetVisibleTip(false);
            ::KillTimer(m_hWnd, kTimerHide);
            return;
        }
        // A visible tip stays where it is while the mouse moves inside the target. For a hidden
        // one, setting the same timer id again restarts the count, so the delay runs from the last
        // move.
        if (IsWindowVisible(m_hWnd) || m_text.empty())
            return;
        ::SetTimer(m_hWnd, kTimerShow, m_delayMs, nullptr);
        // The window is placed in screen coordinates: with the client area at (100, 100), a move
        // at (10, 10) puts the tip at (110, 134).
        ClientToScreen(pMsg->hwnd, &pt);
        SetWindowPos(m_hWnd, nullptr, pt.x, pt.y + kCursorGap, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSENDCHANGING);
        return;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        SetVisibleTip(false);
        ::KillTimer(m_hWnd, kTimerHide);
        return;
    default:
        return;
    }
}

CSize STooltipCmn::FitText() const
{
    // The text wraps inside the widest tip; the padding and the frame go around it.
    const int inner = kMaxWidth - 2 * kPadding - 2 * kFrame;
    SWindow* measure = m_textCtrl ? m_textCtrl : const_cast<STooltipCmn*>(this)->GetRoot();
    // The wrap width is 600 - 8 - 2 = 590. A text measured as 590 x 20 gives a window of 600 x 30,
    // as padding and frame add 5 on each side.
    const CSize text = CalcTextSizeWrapped(measure, m_text, inner);
    return CSize(text.cx + 2 * (kPadding + kFrame), text.cy + 2 * (kPadding + kFrame));
}

void STooltipCmn::SetVisibleTip(bool show)
{
    if (!m_hWnd)
        return;
    if (!show)
    {
        ShowWindow(m_hWnd, SW_HIDE);
        m_rcTarget = CRect();
        m_text.clear();
        return;
    }
    if (m_text.empty())
        return;
    const CSize size = FitText();
    if (m_textCtrl)
    {
        // The text takes the room it was measured for; the frame and the window wrap it.
        m_textCtrl->SetWindowText(m_text);
        // The control includes the padding but not the frame: a window of 600 x 30 gives "598,28".
        m_textCtrl->SetAttribute(L"size", StrFormat(L"%d,%d", static_cast<int>(size.cx - 2 * kFrame),
                                                    static_cast<int>(size.cy - 2 * kFrame)),
                                 FALSE);
    }
    GetRoot()->UpdateLayout();
    RECT rc;
    GetWindowRect(m_hWnd, &rc);
    // Only the position comes from the window, where RelayEvent put it; the size is the one just
    // measured.
    rc.right = rc.left + size.cx;
    rc.bottom = rc.top + size.cy;
    // Kept on the monitor it is on: pushed back from the right and the bottom edge.
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    if (GetMonitorInfoW(MonitorFromRect(&rc, MONITOR_DEFAULTTONEAREST), &mi))
    {
        // Both edges move by the overshoot, so the size stays: on a monitor ending at 1920, a tip
        // from 1800 to 2000 moves by 80 to 1720..1920.
        if (rc.right > mi.rcMonitor.right)
        {
            const LONG dx = rc.right - mi.rcMonitor.right;
            rc.left -= dx;
            rc.right -= dx;
        }
        if (rc.bottom > mi.rcMonitor.bottom)
        {
            const LONG dy = rc.bottom - mi.rcMonitor.bottom;
            rc.top -= dy;
            rc.bottom -= dy;
        }
    }
    // Moves, sizes and shows in one call, and SWP_NOACTIVATE leaves the activation with the
    // program's window.
    SetWindowPos(m_hWnd, HWND_TOPMOST, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                 SWP_NOOWNERZORDER | SWP_SHOWWINDOW | SWP_NOACTIVATE);
}
} // namespace SOUI
