/*
 * Pairs a real-window control of class "playdlg" with the play window registered for its host.
 * RegisterPlayWnd has to run before the control asks for its window, or OnRealWndCreate finds
 * nothing and returns null. The control's user data then carries the play window, and
 * OnRealWndDestroy takes empty user data as a sign that there is nothing to report.
 */
#include "windows/mirror/CSouiRealWndHandler.h"

#include "platform/soui/controls/SRealWnd.h"
#include "ui/controls/SCtrlRealWnd.h"
#include "utility/MainWindowRef.h"
#include "windows/main/AppWindowIds.h"
#include "windows/mirror/SDlgPlayWnd.h"

namespace SOUI
{
namespace
{
bool IsPlayWndControl(SRealWnd* w)
{
    return w && w->GetRealWndParam().m_strClassName == CSouiRealWndHandler::kPlayWndClass;
}
// The mirror window holding the control; the one kept at creation once the tree is torn down.
HWND HostOf(SRealWnd* w)
{
    if (auto* own = dynamic_cast<SCtrlRealWnd*>(w))
        if (own->GetKeptHost())
            return own->GetKeptHost();
    return w->GetHostHwnd();
}
} // namespace

HWND CSouiRealWndHandler::OnRealWndCreate(SRealWnd* pRealWnd)
{
    if (!IsPlayWndControl(pRealWnd))
        return nullptr;
    const HWND host = pRealWnd->GetHostHwnd();
    SDlgPlayWnd* play = PlayWndOf(host);
    // Only the main window makes mirror windows, and it registers first; anything else gets none.
    if (!play || !play->m_hWnd)
        return nullptr;
    // SDlgFrame::OnInitDialog reads the play window back from here, so this value must stay a
    // plain SDlgPlayWnd pointer.
    pRealWnd->SetUserData(reinterpret_cast<ULONG_PTR>(play));
    SendMessageW(play->m_hWnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(host), 0);
    return play->m_hWnd;
}

void CSouiRealWndHandler::OnRealWndDestroy(SRealWnd* pRealWnd)
{
    if (!IsPlayWndControl(pRealWnd) || !pRealWnd->GetUserData())
        return;
    // Posted, so the control's teardown goes on without waiting for the main window.
    PostMessageW(MainWindowRef::Get(), UM_REALWND_DESTROYED, reinterpret_cast<WPARAM>(HostOf(pRealWnd)), 0);
}

BOOL CSouiRealWndHandler::OnRealWndInit(SRealWnd*)
{
    return FALSE;
}

BOOL CSouiRealWndHandler::OnRealWndSize(SRealWnd*)
{
    return FALSE;
}

BOOL CSouiRealWndHandler::OnRealWndPosition(SRealWnd*, const CRect&)
{
    return FALSE;
}

void CSouiRealWndHandler::RegisterPlayWnd(HWND host, SDlgPlayWnd* play)
{
    // Stores the pointer without owning it: unregister the host before its play window is deleted.
    m_playWnds[host] = play;
}

void CSouiRealWndHandler::UnregisterPlayWnd(HWND host)
{
    m_playWnds.erase(host);
}

void CSouiRealWndHandler::UnregisterAll()
{
    m_playWnds.clear();
}

SDlgPlayWnd* CSouiRealWndHandler::PlayWndOf(HWND host) const
{
    auto it = m_playWnds.find(host);
    return it == m_playWnds.end() ? nullptr : it->second;
}
} // namespace SOUI
