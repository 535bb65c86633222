// Magnetic docking over real windows of the message core: a drop near the host's edge snaps, a
// docked window follows its host, and a window is docked once.
#include "windows/docking/WndDocker.h"

#include "tests/support/RecordingWindow.h"

#include <gtest/gtest.h>

namespace
{
RECT RectOf(HWND hwnd)
{
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
}

struct Windows
{
    Recorder hostRec, dockRec;
    HWND host = MakeStyledWindow(&hostRec, 0, 0, RECT{100, 100, 500, 400}); // 400 x 300
    HWND docked = MakeStyledWindow(&dockRec, 0, 0, RECT{700, 500, 900, 700}); // 200 x 200: 100 shorter
    ~Windows()
    {
        DestroyWindow(docked);
        DestroyWindow(host);
    }
};
} // namespace

TEST(WndDocker, ADropNearAnEdgeSnapsAndADockedWindowFollowsItsHost)
{
    struct Case
    {
        const char* what;
        POINT drop; // the window's top left as the user leaves it
        CWndDocker::DockPosition expected;
        POINT snapped;
        POINT afterHostMove; // the host then moves by (+30, +20)
    } cases[] = {
        {"6 px right of the right edge, 3 px below the top: tops flush", {506, 103}, {3, 1, 0}, {500, 100}, {530, 120}},
        {"against the left edge, 40 px below the top: kept 40 px down", {-100, 140}, {1, 0, 40}, {-100, 140}, {-70, 160}},
        {"bottom 5 px above the host's bottom on the right: bottoms flush", {498, 195}, {3, 2, 0}, {500, 200}, {530, 220}},
        {"4 px below the host, 7 px right of its left: lefts flush", {107, 404}, {4, 1, 0}, {100, 400}, {130, 420}},
        {"away from every edge: not docked and not moved", {700, 500}, {0, 0, 0}, {700, 500}, {700, 500}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Windows w;
        CWndDocker docker;
        docker.SetHost(w.host);
        ASSERT_EQ(docker.Dock(w.docked, 0, 0, 0), 1);

        MoveWindow(w.docked, c.drop.x, c.drop.y, 200, 200, TRUE);
        const CWndDocker::DockPosition p = docker.GetPosition(w.docked);
        EXPECT_EQ(p.side, c.expected.side);
        EXPECT_EQ(p.alignment, c.expected.alignment);
        EXPECT_EQ(p.offset, c.expected.offset);
        RECT r = RectOf(w.docked);
        EXPECT_EQ(r.left, c.snapped.x);
        EXPECT_EQ(r.top, c.snapped.y);
        EXPECT_EQ(r.right - r.left, 200);

        MoveWindow(w.host, 130, 120, 400, 300, TRUE);
        r = RectOf(w.docked);
        EXPECT_EQ(r.left, c.afterHostMove.x);
        EXPECT_EQ(r.top, c.afterHostMove.y);
    }
}

TEST(WndDocker, AWindowIsDockedOnceAndUndockingGivesItsProcedureBack)
{
    Windows w;
    const LONG_PTR own = GetWindowLongPtrW(w.docked, GWLP_WNDPROC);
    {
        CWndDocker docker;
        docker.SetHost(w.host);
        ASSERT_EQ(docker.Dock(w.docked, 2, 2, 0), 1);
        // Placed above the host, rights flush, at once.
        RECT r = RectOf(w.docked);
        EXPECT_EQ(r.left, 300);
        EXPECT_EQ(r.top, -100);
        EXPECT_EQ(docker.Dock(w.docked, 4, 1, 0), 0);
        EXPECT_EQ(docker.GetPosition(w.docked).side, 2) << "the second dock changed the first";

        EXPECT_EQ(docker.Undock(w.docked), 1);
        EXPECT_EQ(docker.Undock(w.docked), 0);
        EXPECT_EQ(GetWindowLongPtrW(w.docked, GWLP_WNDPROC), own);
        // No longer watched: the host moves alone.
        MoveWindow(w.host, 0, 0, 400, 300, TRUE);
        r = RectOf(w.docked);
        EXPECT_EQ(r.left, 300);
        EXPECT_EQ(r.top, -100);
        EXPECT_EQ(docker.Dock(w.docked, 0, 0, 0), 1);
    }
    // The docker's end gives the procedures back.
    EXPECT_EQ(GetWindowLongPtrW(w.docked, GWLP_WNDPROC), own);
}
