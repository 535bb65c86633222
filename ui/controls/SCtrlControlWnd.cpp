/*
 * Turns window input into calls on a device's input interface. Messages enter through
 * ProcessSwndMessage; those with a point pass through MapToDevice, which undoes the view's turn
 * and scales to the device picture, and the interface gets the result along with the picture's
 * size. The pressed flag ties button messages to leave and focus loss, so a touch begun here is
 * also ended. The size and rotation must be set before points map usefully.
 */
#include "ui/controls/SCtrlControlWnd.h"

#include "platform/soui/base/SMsgPoint.h"

SCtrlControlWnd::SCtrlControlWnd()
{
    SetFocusable(TRUE);
}

BOOL SCtrlControlWnd::IsClass(const wchar_t* name) const
{
    return name && SOUI::StrEqualNoCase(name, GetClassName()) ? TRUE : SWindow::IsClass(name);
}

HRESULT SCtrlControlWnd::OnAttribute(const SOUI::SStringW& name, const SOUI::SStringW& value, BOOL bLoading)
{
    // The overlay draws nothing, a focus frame neither.
    if (SOUI::StrEqualNoCase(name, L"drawFocusRect"))
        return S_FALSE;
    return SWindow::OnAttribute(name, value, bLoading);
}

void SCtrlControlWnd::SetDeviceSize(const SOUI::CRect&, int width, int height)
{
    // Until this is called both sizes are 0 and points map to (0, 0).
    m_width = width;
    m_height = height;
}

bool SCtrlControlWnd::MapToDevice(POINT host, POINT& device) const
{
    const SOUI::CRect rc = GetWindowRect();
    // 64-bit values keep the products below from overflowing before they are divided.
    const long long wc = rc.Width(), hc = rc.Height();
    if (wc <= 0 || hc <= 0)
        return false;
    const long long px = host.x - rc.left, py = host.y - rc.top;
    const long long w = m_width, h = m_height;
    long long x = 0, y = 0;
    switch (m_rotation)
    {
    case 1:
    {
        // The view is on its side here, so its width spans the device's height. For a 1080 x 1920
        // picture in a 960 x 540 view, the point (240, 135) gives xs = 480 and ys = 270, hence
        // (270, 1440) on the device.
        const long long xs = px * h / wc, ys = py * w / hc;
        x = ys;
        y = h - xs;
        break;
    }
    case 2:
        x = w - px * w / wc;
        y = h - py * h / hc;
        break;
    case 3:
    {
        const long long xs = px * h / wc, ys = py * w / hc;
        x = w - ys;
        y = xs;
        break;
    }
    default:
        x = px * w / wc;
        y = py * h / hc;
        break;
    }
    device = POINT{static_cast<LONG>(x), static_cast<LONG>(y)};
    return true;
}

void SCtrlControlWnd::OnLButtonDown(WPARAM keys, POINT pt)
{
    // Keyboard messages go to the window with the focus, so a press takes it before the touch is
    // sent.
    if (!IsFocused())
        SetFocus();
    m_pressed = true;
    POINT d;
    if (m_control && MapToDevice(pt, d))
        m_control->OnTouchDown(static_cast<int>(keys), d.x, d.y, m_width, m_height);
}

void SCtrlControlWnd::OnLButtonUp(WPARAM keys, POINT pt)
{
    // Cleared even when nothing can be sent, so a leave followed by a focus loss ends the touch
    // only once.
    m_pressed = false;
    POINT d;
    if (m_control && MapToDevice(pt, d))
        m_control->OnTouchUp(static_cast<int>(keys), d.x, d.y, m_width, m_height);
}

void SCtrlControlWnd::OnMouseLeave()
{
    // A drag that leaves the picture ends its touch.
    if (m_pressed)
    {
        // Neither leaving nor losing focus supplies a usable point, so the release is reported at
        // the overlay's top left corner.
        const SOUI::CRect rc = GetWindowRect();
        OnLButtonUp(0, POINT{rc.left, rc.top});
    }
}

BOOL SCtrlControlWnd::ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    result = 0;
    const POINT pt = SOUI::PointOf(lParam);
    POINT d;
    switch (msg)
    {
    case WM_LBUTTONDOWN:
    // The second press of a double click arrives as this message instead of WM_LBUTTONDOWN;
    // without it the device would miss that touch.
    case WM_LBUTTONDBLCLK:
        OnLButtonDown(wParam, pt);
        return TRUE;
    case WM_LBUTTONUP:
        OnLButtonUp(wParam, pt);
        return TRUE;
    case WM_RBUTTONDOWN:
        if (m_control && MapToDevice(pt, d))
            m_control->OnBack(static_cast<int>(wParam), d.x, d.y, m_width, m_height);
        return TRUE;
    case WM_MOUSEMOVE:
        // Moves are passed on whether or not a button is down; wParam carries the button flags.
        if (m_control && MapToDevice(pt, d))
            m_control->OnTouchMove(static_cast<int>(wParam), d.x, d.y, m_width, m_height);
        return TRUE;
    case WM_MOUSEHOVER:
        return TRUE;
    case WM_MOUSELEAVE:
        OnMouseLeave();
        return TRUE;
    case WM_MOUSEWHEEL:
    {
        // The wheel's point is on the screen, the overlay's rectangle in its host.
        POINT client = pt;
        if (HWND host = GetHostHwnd())
            ScreenToClient(host, &client);
        // The interface takes the delta signed (wheel backward is negative).
        const int delta = static_cast<short>((wParam >> 16) & 0xFFFF);
        if (m_control && MapToDevice(client, d))
            m_control->OnScroll(static_cast<int>(wParam & 0xFFFF), delta, d.x, d.y, m_width, m_height);
        result = 1;
        return TRUE;
    }
    case WM_KEYDOWN:
        // The low word of lParam is the repeat count, the high word the scan code with its flags.
        if (m_control)
            m_control->OnKeyDown(static_cast<int>(wParam & 0xFFFF), static_cast<unsigned>(lParam & 0xFFFF),
                                 static_cast<int>((lParam >> 16) & 0xFFFF));
        return TRUE;
    case WM_KILLFOCUS:
        // The base handles the focus change first; the touch still held, if there is one, is
        // released afterwards.
        SWindow::ProcessSwndMessage(msg, wParam, lParam, result);
        OnMouseLeave();
        return TRUE;
    case WM_KEYUP:
        if (m_control)
            m_control->OnKeyUp(static_cast<int>(wParam & 0xFFFF), static_cast<unsigned>(lParam & 0xFFFF),
                               static_cast<int>((lParam >> 16) & 0xFFFF));
        return TRUE;
    case WM_CHAR:
        if (m_control)
            m_control->OnReserved(static_cast<int>(wParam & 0xFFFF), static_cast<unsigned>(lParam & 0xFFFF),
                                  static_cast<int>((lParam >> 16) & 0xFFFF));
        return TRUE;
    default:
        return SWindow::ProcessSwndMessage(msg, wParam, lParam, result);
    }
}
