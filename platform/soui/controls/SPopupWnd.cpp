/*
 * Runs a pop-up window as a modal call. RunModal creates the window, takes the mouse capture and
 * pumps messages through a loop filtered by FilterMessage. The filter turns Esc, a press outside
 * or a vanished window into EndPopup(0) and offers other keys to OnPopupKey. EndPopup stores the
 * code and quits the loop; RunModal then destroys the window and returns the code. Running pop-ups
 * are listed per thread, innermost last.
 */
#include "platform/soui/controls/SPopupWnd.h"

#include "platform/soui/base/SMsgPoint.h"
#include "platform/win/VirtualKeys.h"

#include <algorithm>
#include <vector>

namespace SOUI
{
namespace
{
thread_local std::vector<SPopupWnd*> t_running;

bool IsPress(UINT msg)
{
    return msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDOWN || msg == WM_RBUTTONDBLCLK ||
           msg == WM_MBUTTONDOWN || msg == WM_MBUTTONDBLCLK;
}
} // namespace

SPopupWnd::~SPopupWnd()
{
    std::erase(t_running, this);
}

SPopupWnd* SPopupWnd::Current()
{
    return t_running.empty() ? nullptr : t_running.back();
}

CRect SPopupWnd::Place(POINT at, CSize size, int flipBottom)
{
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    RECT work{0, 0, 1 << 15, 1 << 15};
    if (GetMonitorInfoW(MonitorFromPoint(at, MONITOR_DEFAULTTONEAREST), &mi))
        work = mi.rcWork;
    const LONG workW = work.right - work.left, workH = work.bottom - work.top;
    // Cutting the size to the work area also keeps the position clamps below valid: their upper
    // bound cannot fall under the lower one.
    size.cx = std::clamp<LONG>(size.cx, 1, std::max<LONG>(1, workW));
    size.cy = std::clamp<LONG>(size.cy, 1, std::max<LONG>(1, workH));
    LONG x = at.x, y = at.y;
    // With a work area of 0 to 1040, y 1000, height 200 and flipBottom 980, 1200 overshoots and
    // 780 fits, so y becomes 780. With flipBottom 150 the top would be -50, so there is no flip
    // and the clamp gives 840.
    if (y + size.cy > work.bottom && flipBottom - size.cy >= work.top)
        y = flipBottom - size.cy;
    x = std::clamp<LONG>(x, work.left, work.right - size.cx);
    y = std::clamp<LONG>(y, work.top, work.bottom - size.cy);
    return CRect(x, y, x + size.cx, y + size.cy);
}

int SPopupWnd::RunModal(HWND owner, const CRect& rc)
{
    if (m_loop || m_hWnd)
        return 0;
    if (!CreateEx(owner, WS_POPUP, WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, rc.left, rc.top,
                  rc.Width(), rc.Height()))
        return 0;
    m_owner = owner;
    m_ended = false;
    m_code = 0;
    ShowWindow(m_hWnd, SW_SHOWNOACTIVATE);
    // Every press comes here while it runs, so one outside it can end it.
    ::SetCapture(m_hWnd);
    SMessageLoop loop;
    struct Filter filter(this);
    loop.AddMessageFilter(&filter);
    m_loop = &loop;
    t_running.push_back(this);
    const int quitCode = loop.Run();
    std::erase(t_running, this);
    m_loop = nullptr;
    if (!m_ended)
    {
        // The thread's WM_QUIT ended it: the loops outside end too.
        m_code = 0;
        PostQuitMessage(quitCode);
    }
    if (m_hWnd && ::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    DestroyWindow();
    m_owner = nullptr;
    return m_code;
}

void SPopupWnd::EndPopup(int code)
{
    // The first call wins: a later one, before the loop has returned, cannot replace the code.
    if (!m_loop || m_ended)
        return;
    m_ended = true;
    m_code = code;
    m_loop->Quit(code);
}

BOOL SPopupWnd::FilterMessage(const MSG& msg)
{
    if (m_ended)
        return FALSE;
    if ((m_owner && !IsWindow(m_owner)) || !m_hWnd)
    {
        EndPopup(0);
        return FALSE;
    }
    if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN || msg.message == WM_KEYUP ||
        msg.message == WM_SYSKEYUP || msg.message == WM_CHAR)
    {
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE)
        {
            EndPopup(0);
            return TRUE;
        }
        return OnPopupKey(msg);
    }
    if (IsPress(msg.message))
    {
        RECT client{0, 0, 0, 0};
        GetClientRect(m_hWnd, &client);
        const POINT p = PointOf(msg.lParam);
        // Under the capture, presses elsewhere also arrive with this window's handle, with client
        // coordinates that may be negative or past the edge, so the handle alone does not decide.
        const bool inside =
            msg.hwnd == m_hWnd && p.x >= 0 && p.y >= 0 && p.x < client.right && p.y < client.bottom;
        if (!inside)
        {
            EndPopup(0);
            return TRUE; // the press that closes it opens nothing else
        }
    }
    return FALSE;
}
} // namespace SOUI
