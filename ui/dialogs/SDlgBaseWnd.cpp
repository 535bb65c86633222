/*
 * Runs a modeless popup whose messages pass through one switch before the kit's host sees them.
 * Creation and destruction swap the program's tooltip in and out, display changes and main-thread
 * tasks are served on the spot, and part windows are asked before the host about the messages they
 * take. DPI scaling comes last.
 */
#include "ui/dialogs/SDlgBaseWnd.h"

#include "platform/soui/core/SDpi.h"
#include "ui/startup/UiTheme.h"
#include "ui/dialogs/SMgrTooltip.h"
#include "utility/MainThreadDispatcher.h"

namespace SOUI
{
SDlgBaseWnd::SDlgBaseWnd(const SStringW& layoutName) : SHostWnd(layoutName), m_styleName(GetUiStyleName())
{
}

SDlgBaseWnd::~SDlgBaseWnd()
{
    // Destroyed here, while this class still handles its messages: the tooltip goes with it.
    if (m_hWnd && IsWindow(m_hWnd))
        ::DestroyWindow(m_hWnd);
}

HWND SDlgBaseWnd::Create(HWND parent, const wchar_t* title)
{
    HWND hwnd = CreateEx(parent, WS_POPUP | WS_CLIPCHILDREN, 0, 0, 0, 0, 0);
    if (hwnd && title)
        SetWindowTextW(hwnd, title);
    return hwnd;
}

SMgrTooltip* SDlgBaseWnd::GetMgrTooltip() const
{
    return dynamic_cast<SMgrTooltip*>(GetToolTip());
}

BOOL SDlgBaseWnd::InitFromXml(SXmlNode node)
{
    // Before the host reads the node: the widgets it builds look their classes up in the pools
    // loaded here.
    m_shared.LoadThemeStyle(node, m_styleName);
    return SHostWnd::InitFromXml(node);
}

BOOL SDlgBaseWnd::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                       DWORD dwMsgMapID)
{
    lResult = 0;
    // Tasks queued before the main window existed run once a window starts.
    if (uMsg == WM_INITDIALOG)
        CMainThreadDispatcher::GetInstance().FlushPending();
    switch (uMsg)
    {
    case WM_CREATE:
        // The host goes first, since ReplaceToolTip swaps out the tooltip the host has by then.
        SHostWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
        if (m_useMgrTooltip)
            SDlgShared::ReplaceToolTip(this);
        return TRUE;
    case WM_DESTROY:
        // The reverse order of WM_CREATE: the program's tooltip leaves the host and its loop
        // before the host tears itself down.
        if (m_useMgrTooltip)
            SDlgShared::CleanUpToolTip(this);
        SHostWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
        return TRUE;
    case WM_DISPLAYCHANGE:
        SDlgShared::RepairSize(hWnd, lParam);
        return TRUE;
    case UM_MAIN_THREAD_TASK:
        CMainThreadDispatcher::GetInstance().OnHostMessage(hWnd, uMsg, wParam, lParam);
        return TRUE;
    default:
        if (m_shared.RouteToParts(uMsg, wParam, lParam))
            return TRUE;
        break;
    }
    if (SHostWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID))
        return TRUE;
    // Reached only by messages the host left unhandled. FALSE still goes back, as the scaling
    // never consumes a message.
    if (GetDpiAwareness() == 1)
        ProcessDpiMessage(hWnd, uMsg, wParam, lParam, lResult);
    return FALSE;
}
} // namespace SOUI
