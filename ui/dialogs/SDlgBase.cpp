/*
 * Runs a modal dialog, with a mask window laid over its owner when the option asks for it. DoModal
 * puts the dialog on the modal stack, makes the mask the parent, runs the loop and then undoes
 * both. EndDialog takes the dialog off the stack before the loop ends. While the dialog is open, a
 * timer moves the mask after its owner, and messages are offered to the part controls before the
 * base.
 */
#include "ui/dialogs/SDlgBase.h"

#include "platform/soui/core/SDpi.h"
#include "ui/startup/UiTheme.h"
#include "ui/dialogs/CModalDlgStack.h"
#include "ui/dialogs/DialogIds.h"
#include "ui/dialogs/SMgrTooltip.h"
#include "utility/TextFormat.h"

namespace SOUI
{
namespace
{
constexpr int kDefaultShadow = 7;
constexpr UINT kMaskPeriodMs = 500;
} // namespace

SDlgBase::SDlgBase(const SStringW& layoutName) : SHostDialog(layoutName), m_styleName(GetUiStyleName())
{
}

SDlgBase::~SDlgBase()
{
    // The dialog's window goes before the mask, which may be its parent.
    if (m_hWnd && IsWindow(m_hWnd))
        ::DestroyWindow(m_hWnd);
    if (m_mask)
        m_mask->DestroyWindow();
}

SMessageLoop* SDlgBase::GetMsgLoop()
{
    // m_modal is true only while DoModal runs, so the dialog's own loop is returned just for that
    // time.
    return m_modal ? DialogLoop() : SHostDialog::GetMsgLoop();
}

SMgrTooltip* SDlgBase::GetMgrTooltip() const
{
    return dynamic_cast<SMgrTooltip*>(GetToolTip());
}

BOOL SDlgBase::InitFromXml(SXmlNode node)
{
    m_shared.LoadThemeStyle(node, m_styleName);
    return SHostDialog::InitFromXml(node);
}

void SDlgBase::GetOwnerRect(RECT& rc, SIZE& corner) const
{
    const bool layered = (GetWindowLongPtrW(m_owner, GWL_EXSTYLE) & WS_EX_LAYERED) != 0;
    bool answered = false;
    SHADOW_RECT_INFO info;
    // SendMessageW returns after the owner has dealt with the message, so pointers to these locals
    // stay valid throughout. An owner that ignores it leaves answered false and the corners at -1.
    SendMessageW(m_owner, UM_GET_SHADOW_RECT, reinterpret_cast<WPARAM>(&answered), reinterpret_cast<LPARAM>(&info));
    corner = SIZE{info.cornerWidth, info.cornerHeight};
    GetWindowRect(m_owner, &rc);
    if (info.valid)
    {
        rc.left -= info.left;
        rc.top -= info.top;
        rc.right += info.right;
        rc.bottom += info.bottom;
    }
    else if (!layered && !answered)
    {
        rc.left -= kDefaultShadow;
        rc.top -= kDefaultShadow;
        rc.right += kDefaultShadow;
        rc.bottom += kDefaultShadow;
    }
}

int SDlgBase::DoModal(HWND owner)
{
    CModalDlgStack& stack = CModalDlgStack::GetInstance();
    stack.Push(this);
    // Read before the run, because the dialog moves the focus.
    const bool ownerHadFocus = owner && ::GetFocus() == owner;
    HWND parent = owner;
    if (m_maskOption && owner && owner != GetDesktopWindow() && IsWindowVisible(owner))
    {
        m_owner = owner;
        RECT rc;
        SIZE corner;
        GetOwnerRect(rc, corner);
        auto mask = std::make_shared<SDlgBaseWnd>(L"LAYOUTGLOBAL:dlg_mask");
        // If the mask cannot be made, parent is still the owner and the dialog runs without a
        // mask.
        if (mask->CreateEx(owner, WS_POPUP, 0, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top))
        {
            m_mask = mask;
            if (corner.cx != -1 || corner.cy != -1)
                if (SWindow* bg = m_mask->FindChildByName(L"bg_mask"))
                    bg->SetAttribute(L"round", StrFormat(L"%d,%d", corner.cx, corner.cy), FALSE);
            // Shown without activation, so the mask does not take the focus meant for the dialog.
            ShowWindow(m_mask->m_hWnd, SW_SHOWNOACTIVATE);
            EnableWindow(owner, FALSE);
            EnableWindow(m_mask->m_hWnd, FALSE);
            // Windows keeps an owned window above its owner, so the dialog stays over the mask.
            parent = m_mask->m_hWnd;
        }
    }
    m_modal = true;
    const int result = SHostDialog::DoModal(parent);
    m_modal = false;
    // A run that ended without EndDialog (no window could be made, or a quit message) must not
    // leave this object on the stack, where it would keep the owners disabled.
    if (stack.Contains(this))
        stack.Remove(this);
    if (m_mask)
    {
        ShowWindow(m_mask->m_hWnd, SW_HIDE);
        m_mask->DestroyWindow();
        m_mask.reset();
        SetForegroundWindow(m_owner);
        // An owner under an older open dialog stays disabled with the others.
        if (stack.IsEmpty() || !stack.IsOwner(m_owner))
            EnableWindow(m_owner, TRUE);
        if (ownerHadFocus)
            ::SetFocus(m_owner);
    }
    return result;
}

void SDlgBase::EndDialog(int code)
{
    if (m_mask && m_hWnd)
        ::KillTimer(m_hWnd, TIMER_DLG_MASK);
    // In the stack's default mode this also closes the dialogs opened after this one. If none is
    // left, the owners are enabled before the base ends the dialog.
    CModalDlgStack::GetInstance().Remove(this);
    SHostDialog::EndDialog(code);
}

int SDlgBase::DoModalAuto()
{
    CModalDlgStack& stack = CModalDlgStack::GetInstance();
    HWND parent = stack.GetTopParent();
    // The desktop means that no usable window was found; the latest owner is then preferred, even
    // if hidden or minimised.
    if (parent == GetDesktopWindow() && !stack.GetOwners().empty())
        parent = stack.GetOwners().back();
    return DoModal(parent);
}

int SDlgBase::CloseDlg()
{
    EndDialog(100);
    return 100;
}

// Needs a live m_mask, which the timer case checks. The owner is asked for its shadow each time,
// so a changed shadow is followed too.
void SDlgBase::UpdateMask()
{
    RECT want, now;
    SIZE corner;
    GetOwnerRect(want, corner);
    GetWindowRect(m_mask->m_hWnd, &now);
    // The window is touched only when an edge differs; the flags keep the stacking order and the
    // activation as they are.
    if (want.left != now.left || want.top != now.top || want.right != now.right || want.bottom != now.bottom)
        SetWindowPos(m_mask->m_hWnd, nullptr, want.left, want.top, want.right - want.left, want.bottom - want.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL SDlgBase::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                    DWORD dwMsgMapID)
{
    lResult = 0;
    switch (uMsg)
    {
    case WM_CREATE:
        // The base handles creation first, so that its tooltip exists when it is replaced.
        SHostDialog::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
        if (m_useMgrTooltip)
            SDlgShared::ReplaceToolTip(this);
        return TRUE;
    case WM_DESTROY:
        // Cleaned up ahead of the base's own WM_DESTROY work, which follows after the break.
        if (m_useMgrTooltip)
            SDlgShared::CleanUpToolTip(this);
        break;
    case WM_INITDIALOG:
    {
        // Only a mask has to follow its owner: a box without one leaves its loop asleep.
        if (m_mask)
            ::SetTimer(hWnd, TIMER_DLG_MASK, kMaskPeriodMs, nullptr);
        // The registered handler's return value is not used, and the base gets the message in any
        // case. Parts are not sent it from here; they get theirs from SetPartHandler.
        auto it = m_handlers.find(WM_INITDIALOG);
        if (it != m_handlers.end() && it->second)
            it->second(this, wParam, lParam);
        break;
    }
    case WM_DISPLAYCHANGE:
        SDlgShared::RepairSize(hWnd, lParam);
        return TRUE;
    case WM_TIMER:
        if (wParam == TIMER_DLG_MASK && m_mask)
        {
            UpdateMask();
            return TRUE;
        }
        [[fallthrough]];
    default:
        // A message that a part marks as handled stops here and does not reach the base.
        if (m_shared.RouteToParts(uMsg, wParam, lParam))
            return TRUE;
        break;
    }
    if (SHostDialog::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID))
        return TRUE;
    // Reached only when the base did not handle the message; FALSE is returned even if the DPI
    // step acted on it.
    if (GetDpiAwareness() == 1)
        ProcessDpiMessage(hWnd, uMsg, wParam, lParam, lResult);
    return FALSE;
}
} // namespace SOUI
