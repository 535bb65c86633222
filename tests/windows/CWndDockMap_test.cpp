// Docking the paint tool window beside its mirror window: the rectangle for each side and
// alignment, and the docked windows following the anchor.
#include "windows/mirror/CWndDockMap.h"

#include "tests/support/RecordingWindow.h"

#include <gtest/gtest.h>

namespace
{
bool Same(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
} // namespace

TEST(CWndDockMap, CalcDockRectPlacesTheWindowBesideEachSide)
{
    const RECT anchor{100, 100, 500, 900};
    const RECT docked{0, 0, 200, 300}; // only its size counts
    struct Case
    {
        int side, alignment, dx, dy;
        RECT expected;
    } cases[] = {
        {3, 1, -7, 40, {493, 140, 693, 440}},   // right, tops flush: the paint window's place
        {3, 2, -7, 40, {493, 640, 693, 940}},   // right, bottoms flush
        {1, 1, 5, 10, {-95, 110, 105, 410}},    // left: the window ends at the anchor's left
        {1, 2, 0, 0, {-100, 600, 100, 900}},    //
        {2, 1, 10, 3, {110, -197, 310, 103}},   // top: the window ends at the anchor's top
        {2, 2, 0, 0, {300, -200, 500, 100}},    // top, rights flush
        {4, 1, -4, 2, {96, 902, 296, 1202}},    // below
        {4, 2, 1, 0, {301, 900, 501, 1200}},    //
    };
    for (const Case& c : cases)
    {
        const RECT r = CWndDockMap::CalcDockRect(anchor, docked, c.side, c.alignment, c.dx, c.dy);
        EXPECT_TRUE(Same(r, c.expected)) << "side " << c.side << " alignment " << c.alignment << ": (" << r.left
                                         << "," << r.top << "," << r.right << "," << r.bottom << ")";
    }
    for (int side : {0, 5, -1})
    {
        const RECT moved{7, 8, 207, 308};
        EXPECT_TRUE(Same(CWndDockMap::CalcDockRect(anchor, moved, side, 1, -7, 40), moved)) << side;
    }
}

TEST(CWndDockMap, DockedWindowsFollowTheAnchorUntilUndocked)
{
    Recorder rec;
    HWND paint = MakeStyledWindow(&rec, WS_POPUP, 0, RECT{0, 0, 44, 150});
    HWND other = MakeStyledWindow(&rec, WS_POPUP, 0, RECT{0, 0, 60, 60});
    ASSERT_TRUE(paint && other);
    CWndDockMap map;
    map.Dock(paint, CWndDockMap::SideRight, CWndDockMap::AlignStart, -7, 40);
    map.Dock(other, CWndDockMap::SideBottom, CWndDockMap::AlignEnd, 0, 0);
    map.Dock(paint, CWndDockMap::SideRight, CWndDockMap::AlignStart, -7, 30); // replaces the record
    map.Update(100, 100, 500, 900);
    RECT r{};
    ASSERT_TRUE(GetWindowRect(paint, &r));
    EXPECT_TRUE(Same(r, RECT{493, 130, 537, 280}));
    ASSERT_TRUE(GetWindowRect(other, &r));
    EXPECT_TRUE(Same(r, RECT{440, 900, 500, 960}));

    map.Undock(paint);
    EXPECT_FALSE(map.IsDocked(paint));
    map.Update(0, 0, 400, 800);
    ASSERT_TRUE(GetWindowRect(paint, &r));
    EXPECT_TRUE(Same(r, RECT{493, 130, 537, 280})) << "an undocked window stays where it was";
    ASSERT_TRUE(GetWindowRect(other, &r));
    EXPECT_TRUE(Same(r, RECT{340, 800, 400, 860}));
    DestroyWindow(paint);
    DestroyWindow(other);
}
