/*
 * Runs a window as a modal dialog on a message loop of its own. DoModal disables the parent,
 * creates the window, sends it WM_INITDIALOG and stays in the loop until m_result leaves RC_INIT.
 * Buttons, keys, WM_CLOSE and destruction all lead to EndDialog, which records the code and stops
 * the loop. DoModal then hides the window, restores the parent and destroys the window.
 */
#include "ui/dialogs/SHostDialog.h"

#include "platform/soui/sdl/SdlWindowSystem.h"
#include "platform/win/VirtualKeys.h"
#include "utility/WindowHelpers.h"

namespace SOUI
{
namespace
{
constexpr UINT kHideFlags = SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE;
}

SHostDialog::SHostDialog(const SStringW& layoutName) : SHostWnd(layoutName), m_loop(std::make_unique<SMessageLoop>())
{
    GetRoot()->subscribeEvent(EVT_CMD, Subscriber(&SHostDialog::OnRootEvent, this));
}

SHostDialog::~SHostDialog() = default;

int SHostDialog::DoModal(HWND parent)
{
    HWND active = GetActiveWindow();
    if (!parent)
        parent = active;
    bool disabledParent = false;
    // Only a parent that was enabled is disabled, and only then enabled again at the end. A parent
    // already disabled by an outer dialog thus stays disabled when this one closes.
    if (parent && parent != GetDesktopWindow() && IsWindowEnabled(parent))
    {
        EnableWindow(parent, FALSE);
        disabledParent = true;
    }
    HWND hwnd = CreateEx(parent == GetDesktopWindow() ? nullptr : parent, WS_POPUP | WS_CLIPCHILDREN, 0, 0, 0, 0, 0);
    m_createFailed = hwnd == nullptr;
    if (!hwnd)
    {
        if (disabledParent)
            EnableWindow(parent, TRUE);
        return 0;
    }
    CenterWindowOnWindow(hwnd, parent ? parent : GetDesktopWindow(), false, true);
    // Sent, not posted, so the content is ready before the window shows. A handler may already
    // call EndDialog here; the window is then never shown and the loop never runs.
    SendMessageW(hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(hwnd), 0);
    if (m_result == RC_INIT)
    {
        SdlWindowSystem::Instance().SetModal(hwnd);
        SetActiveWindow(hwnd);
        const bool toolWindow = (GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0;
        ShowWindow(hwnd, toolWindow ? SW_SHOWNOACTIVATE : SW_SHOWNORMAL);
        const int exitCode = m_loop->Run();
        // A WM_QUIT ended the loop, not EndDialog: the loops outside must end too.
        if (m_result == RC_INIT)
            PostQuitMessage(exitCode);
        if (IsWindow(hwnd))
            SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, kHideFlags);
        if (active && IsWindow(active))
            SetActiveWindow(active);
    }
    if (disabledParent && IsWindow(parent))
        EnableWindow(parent, TRUE);
    // The code of the run: destroying the window below ends a run that a quit message left open.
    const int result = m_result;
    if (IsWindow(hwnd))
        ::DestroyWindow(hwnd);
    return result;
}

void SHostDialog::EndDialog(int code)
{
    // Later calls change nothing: after EndDialog(1), the WM_DESTROY that follows cannot turn the
    // result into 8.
    if (m_result != RC_INIT)
        return;
    m_result = code;
    m_loop->Quit(code);
    if (m_hWnd)
    {
        SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, kHideFlags);
        // The loop may be waiting for input; an empty message wakes it so that it notices the
        // quit.
        PostMessageW(m_hWnd, WM_NULL, 0, 0);
    }
}

bool SHostDialog::HandleEvent(EventArgs* e)
{
    if (e->id != EVT_CMD)
        return false;
    auto* sender = dynamic_cast<SWindow*>(e->sender);
    const int id = sender ? sender->GetID() : e->idFrom;
    switch (id)
    {
    case 8:
        OnClose();
        break;
    case 1:
        OnOK();
        break;
    case 2:
        OnCancel();
        break;
    default:
        return false;
    }
    e->bubbleUp = false;
    return true;
}

BOOL SHostDialog::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                       DWORD dwMsgMapID)
{
    lResult = 0;
    switch (uMsg)
    {
    case WM_DESTROY:
        if (m_result == RC_INIT)
            EndDialog(8);
        break;
    case WM_CLOSE:
        OnCancel();
        // Consumed here, so default handling does not destroy the window while DoModal still has
        // its cleanup to do.
        return TRUE;
    case WM_KEYDOWN:
    {
        // The focused control and the accelerators come first.
        if (SHostWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID))
            return TRUE;
        // The key goes through the widget with that id, so a derived dialog treats it like a
        // click. Without such a widget the key does nothing.
        const int id = wParam == VK_ESCAPE ? 2 : wParam == VK_RETURN ? 1 : 0;
        if (id)
            if (SWindow* w = GetRoot()->FindChildByID(id))
                w->FireCommand();
        return TRUE;
    }
    default:
        break;
    }
    return SHostWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}
} // namespace SOUI
