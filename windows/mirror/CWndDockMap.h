#pragma once
// Windows that stay docked beside an anchor window (the paint tool window beside its mirror
// window): each keeps a side of the anchor, an alignment along that side and an offset, and is
// moved there whenever the anchor moves or changes size.
#include "platform/win/WinUser.h"

#include <map>

class CWndDockMap
{
public:
    // Sides of the anchor rectangle.
    static constexpr int SideLeft = 1;
    static constexpr int SideTop = 2;
    static constexpr int SideRight = 3;
    static constexpr int SideBottom = 4;
    // Along the side: start edges flush (tops or lefts), end edges flush (bottoms or rights).
    static constexpr int AlignStart = 1;
    static constexpr int AlignEnd = 2;

    struct DockInfo
    {
        int side = 0;
        int alignment = 0;
        int dx = 0;
        int dy = 0;
    };

    // Inserts or replaces the window's record.
    void Dock(HWND wnd, int side, int alignment, int dx, int dy);
    void Undock(HWND wnd);
    bool IsDocked(HWND wnd) const { return m_docked.count(wnd) != 0; }
    // Moves every docked window to its place beside the anchor rectangle.
    void Update(int left, int top, int right, int bottom);

    // Where a window of the docked rectangle's size goes beside the anchor; the docked rectangle
    // unchanged for an unknown side.
    static RECT CalcDockRect(const RECT& anchor, const RECT& docked, int side, int alignment, int dx, int dy);

private:
    std::map<HWND, DockInfo> m_docked;
};
