/*
 * Turns presses on a title area into moving, maximising or restoring the host window. Both mouse
 * messages are consumed even when there is no host.
 */
#include "platform/soui/controls/SCaption.h"

#include "platform/soui/core/SHostWnd.h"

namespace SOUI
{
BOOL SCaption::IsClass(const wchar_t* name) const
{
    return name && StrEqualNoCase(name, GetClassName()) ? TRUE : SWindow::IsClass(name);
}

BOOL SCaption::ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    SHostWnd* host = SHostWnd::FromWindow(this);
    if (msg == WM_LBUTTONDOWN)
    {
        result = 0;
        if (host)
            host->BeginMove();
        return TRUE;
    }
    if (msg == WM_LBUTTONDBLCLK)
    {
        result = 0;
        HWND hwnd = host ? host->m_hWnd : nullptr;
        // Either permission is enough, and the window's present state decides between the two
        // commands, so the same double click toggles.
        if (hwnd && (host->IsResizable() || (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_MAXIMIZEBOX)))
            SendMessageW(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, 0);
        return TRUE;
    }
    return SWindow::ProcessSwndMessage(msg, wParam, lParam, result);
}
} // namespace SOUI
