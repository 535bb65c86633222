/*
 * Keeps a docking record for each window and, on Update, works out the place of each from the
 * anchor rectangle and the window's current size. Windows are moved but not resized.
 */
#include "windows/mirror/CWndDockMap.h"

void CWndDockMap::Dock(HWND wnd, int side, int alignment, int dx, int dy)
{
    m_docked[wnd] = DockInfo{side, alignment, dx, dy};
}

void CWndDockMap::Undock(HWND wnd)
{
    m_docked.erase(wnd);
}

void CWndDockMap::Update(int left, int top, int right, int bottom)
{
    const RECT anchor{left, top, right, bottom};
    for (const auto& [wnd, info] : m_docked)
    {
        RECT current{};
        // A window whose rectangle cannot be read is skipped but keeps its record.
        if (!GetWindowRect(wnd, &current))
            continue;
        const RECT r = CalcDockRect(anchor, current, info.side, info.alignment, info.dx, info.dy);
        MoveWindow(wnd, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    }
}

RECT CWndDockMap::CalcDockRect(const RECT& anchor, const RECT& docked, int side, int alignment, int dx, int dy)
{
    const int w = docked.right - docked.left;
    const int h = docked.bottom - docked.top;
    // Any alignment but AlignStart counts as the end. With an anchor from 100 to 900 and a height
    // of 300, the start gives y = 100 and the end 600.
    const int alongY = (alignment == AlignStart ? anchor.top : anchor.bottom - h) + dy;
    const int alongX = (alignment == AlignStart ? anchor.left : anchor.right - w) + dx;
    int x = 0, y = 0;
    switch (side)
    {
    case SideLeft:
        x = anchor.left + dx - w;
        y = alongY;
        break;
    case SideTop:
        x = alongX;
        y = anchor.top + dy - h;
        break;
    case SideRight:
        x = anchor.right + dx;
        y = alongY;
        break;
    case SideBottom:
        x = alongX;
        y = anchor.bottom + dy;
        break;
    default:
        return docked;
    }
    return RECT{x, y, x + w, y + h};
}
