// The headless fixture later UI tests stand on: its clock runs by hand and its input arrives.
#include "tests/support/KitFixture.h"

#include <gtest/gtest.h>

using namespace SOUI;

namespace
{
// The timer and event callbacks are plain functions, so they leave what they saw in these globals,
// and each test resets the one it uses before acting. The tests then drive the fixture by hand and
// read the globals back.
int g_ticks = 0;
SStringW g_clicked;
bool OnDown(EventArgs* e)
{
    g_clicked = e->nameFrom;
    return true;
}
void Tick(HWND, UINT, UINT_PTR, DWORD)
{
    ++g_ticks;
}
} // namespace

TEST(KitFixtureTest, TimersFireOnlyWhenTheClockIsAdvanced)
{
    KitFixture kit;
    ASSERT_TRUE(kit.Started());
    SHostWnd* host = kit.Build(L"<SOUI title=\"t\" width=\"50\" height=\"50\"><root/></SOUI>");
    ASSERT_NE(host, nullptr);
    g_ticks = 0;
    SetTimer(host->m_hWnd, 1, 100, Tick);
    // Pumping handles messages but does not move the clock; the timer fires only when 99 + 1
    // reaches its 100 ms.
    kit.Pump();
    EXPECT_EQ(g_ticks, 0);
    kit.Advance(99);
    EXPECT_EQ(g_ticks, 0);
    kit.Advance(1);
    EXPECT_EQ(g_ticks, 1);
    KillTimer(host->m_hWnd, 1);
}

TEST(KitFixtureTest, AClickReachesTheControlAndPumpKeepsItsBound)
{
    KitFixture kit;
    ASSERT_TRUE(kit.Started());
    SHostWnd* host = kit.Build(L"<SOUI title=\"t\" width=\"100\" height=\"50\"><root>"
                               L"<window name=\"left\" pos=\"0,0\" size=\"50,50\"/>"
                               L"<window name=\"right\" pos=\"50,0\" size=\"50,50\"/></root></SOUI>");
    ASSERT_NE(host, nullptr);
    g_clicked.clear();
    host->GetRoot()->subscribeEvent(EVT_LBUTTONDOWN, Subscriber(&OnDown));
    // The point 75, 25 lies in the right window, while the handler sits on the root, so the event
    // must name the child it came from.
    kit.Click(host, 75, 25);
    EXPECT_EQ(g_clicked, L"right");
    EXPECT_FALSE(kit.Pump([] { return false; }, 5)) << "a condition that never holds ends at the bound";
}
