/*
 * Turns the left button and mouse moves into dragging, of the host window or of the region itself,
 * as m_dragMode says. Messages of other kinds go to SWindow untouched. In mode 0 a press stores
 * the point and takes the capture, moves shift the region, and the release ends both.
 */
#include "ui/dialogs/SCaptionEx.h"

#include "platform/soui/base/SMsgPoint.h"
#include "platform/soui/core/SHostWnd.h"

namespace SOUI
{
BOOL SCaptionEx::IsClass(const wchar_t* name) const
{
    return StrEqualNoCase(name, GetClassName()) || StrEqualNoCase(name, L"caption") || SWindow::IsClass(name);
}

BOOL SCaptionEx::ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (msg != WM_LBUTTONDOWN && msg != WM_LBUTTONDBLCLK && msg != WM_MOUSEMOVE && msg != WM_LBUTTONUP)
        return SWindow::ProcessSwndMessage(msg, wParam, lParam, result);
    result = 0;
    const POINT pt = PointOf(lParam);
    if (m_dragMode == 1)
    {
        // The caption's own behaviour: the host moves with the mouse through the kit's move loop.
        SHostWnd* host = SHostWnd::FromWindow(this);
        // Without a host window there is nothing to move, and the message is reported as not
        // handled.
        if (!host || !host->m_hWnd)
            return FALSE;
        if (msg == WM_LBUTTONDOWN)
            host->BeginMove();
        else if (msg == WM_LBUTTONDBLCLK)
            ShowWindow(host->m_hWnd, IsZoomed(host->m_hWnd) ? SW_RESTORE : SW_MAXIMIZE);
        return TRUE;
    }
    if (m_dragMode != 0)
        return TRUE;
    switch (msg)
    {
    case WM_LBUTTONDOWN:
        m_dragging = true;
        m_last = pt;
        // With the capture the region keeps getting moves when a fast pointer leaves it.
        if (SHostWnd* host = SHostWnd::FromWindow(this))
            host->SetCapture(this);
        break;
    case WM_MOUSEMOVE:
        if (m_dragging)
        {
            CRect rc = GetWindowRect();
            rc.OffsetRect(pt.x - m_last.x, pt.y - m_last.y);
            Move(rc);
            // The next move is measured from here: from (10,10) to (15,12) shifts by 5 and 2, and
            // the following move adds only its own distance.
            m_last = pt;
            if (GetParent())
                GetParent()->Invalidate();
        }
        break;
    case WM_LBUTTONUP:
        m_dragging = false;
        if (SHostWnd* host = SHostWnd::FromWindow(this))
            host->ReleaseCapture();
        break;
    default:
        break;
    }
    return TRUE;
}
} // namespace SOUI
