/*
 * Checks window search, raising, centring and text helpers on windows the tests make, and the
 * plain arithmetic and list helpers on bare values and small fakes. The window tests share a
 * fixture that gives them a namespace of their own and virtual time, so a wait's length can be
 * compared to the millisecond. The other tests need neither: they pass values in, or a fake list
 * that keeps what the helper set.
 */
#include "utility/WindowHelpers.h"

#include "platform/win/ServiceClock.h"
#include "platform/win/WindowDirectory.h"
#include "tests/support/RecordingWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace
{
// Waits run on the virtual clock: a sleep only moves it on.
class WindowHelpersTest : public ::testing::Test
{
protected:
    // The process id in the namespace keeps test processes that run side by side from finding each
    // other's windows, so it is set before a window is made.
    void SetUp() override
    {
        ::setenv("VNSM_WINDOWS_NAMESPACE", ("vnsm-helpers-test-" + std::to_string(::getpid())).c_str(), 1);
        ServiceClock::SetVirtual(true);
    }
    // The clock is switched for the whole process, so it must be turned back for tests that run
    // later.
    void TearDown() override { ServiceClock::SetVirtual(false); }
    Recorder rec;
};

struct WaitCase
{
    DWORD timeout;
    bool windowExists;
    DWORD elapsed; // virtual milliseconds the wait takes
};

TEST_F(WindowHelpersTest, WaitForWindowLooksEvery100MsUntilTheTimeOut)
{
    // Time is compared only at a look: with 250 the looks fall at 0, 100, 200 and 300, and the
    // last one ends the wait 50 ms late. With 3000 the limit falls on a look, so nothing is added.
    // A zero timeout still looks once, which is how the last case finds its window without
    // waiting.
    const WaitCase cases[] = {
        {0, false, 0}, {3000, false, 3000}, {250, false, 300}, {3000, true, 0}, {0, true, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "timeout " << c.timeout << " exists " << c.windowExists);
        HWND w = c.windowExists ? MakeWindow(&rec, nullptr, L"wait target") : nullptr;
        const DWORD start = GetTickCount();
        HWND found = WaitForWindow(L"", L"wait target", c.timeout);
        EXPECT_EQ(GetTickCount() - start, c.elapsed);
        EXPECT_EQ(found, w);
        // A window left over from this case could be found by the next one, which searches for the
        // same title.
        if (w)
            DestroyWindow(w);
    }
}

TEST_F(WindowHelpersTest, FindByClassAloneOrTitleAlone)
{
    HWND w = MakeWindow(&rec, nullptr, L"by title");
    const std::wstring cls = GetWindowClassName(w);
    ASSERT_FALSE(cls.empty());
    EXPECT_EQ(FindWindowByClassTitle(cls, L""), w);
    EXPECT_EQ(FindWindowByClassTitle(L"", L"by title"), w);
    // When both are given both must match: the right class does not make up for a wrong title.
    EXPECT_EQ(FindWindowByClassTitle(cls, L"other title"), nullptr);
    EXPECT_EQ(GetWindowTitle(w), L"by title");
    EXPECT_EQ(GetWindowTitleAnsi(w), "by title");
    EXPECT_EQ(GetWindowTextTimeout(w, 100), L"by title");
    EXPECT_EQ(GetWindowTitle(nullptr), L"");
    EXPECT_EQ(GetWindowClassName(nullptr), L"");
    DestroyWindow(w);
    EXPECT_EQ(GetWindowTextTimeout(w, 100), L"");
}

TEST_F(WindowHelpersTest, RaisingRestoresShowsAndFocuses)
{
    HWND a = MakeStyledWindow(&rec, WS_POPUP, 0, RECT{0, 0, 100, 100});
    HWND b = MakeStyledWindow(&rec, WS_POPUP, 0, RECT{0, 0, 100, 100});
    ShowWindow(a, SW_SHOW);
    ShowWindow(a, SW_MINIMIZE);
    ShowWindow(b, SW_SHOW);
    SetForegroundWindow(b);
    RaiseWindow(a, nullptr);
    EXPECT_FALSE(IsIconic(a));
    EXPECT_TRUE(IsWindowVisible(a));
    EXPECT_EQ(GetForegroundWindow(), a);
    EXPECT_EQ(GetWindow(b, GW_HWNDFIRST), a);

    // A made-up handle still gets 1, so the result does not tell whether a window came to the
    // front.
    EXPECT_EQ(ActivateWindow(reinterpret_cast<HWND>(0x12345)), 1);
    MinimizeAndHide(a);
    EXPECT_FALSE(IsWindowVisible(a));
    EXPECT_TRUE(BringToFrontAndWait(a, nullptr, 0));
    EXPECT_TRUE(IsWindowVisible(a));
    DestroyWindow(a);
    DestroyWindow(b);
}

TEST_F(WindowHelpersTest, BringToFrontAndWaitStopsOnTheStopByteOrTheTimeOut)
{
    HWND gone = MakeWindow(&rec);
    DestroyWindow(gone);
    const DWORD start = GetTickCount();
    EXPECT_FALSE(BringToFrontAndWait(gone, nullptr, 500));
    EXPECT_EQ(GetTickCount() - start, 500u); // 10 ms steps, not a busy loop
    // A byte that is already set ends the call before its first sleep, so the clock has not moved
    // at all.
    volatile char stop = 1;
    const DWORD again = GetTickCount();
    EXPECT_FALSE(BringToFrontAndWait(gone, nullptr, 500, &stop));
    EXPECT_EQ(GetTickCount(), again);
}

TEST_F(WindowHelpersTest, CentringKeepsTheSizeAndHonoursForce)
{
    HWND w = MakeStyledWindow(&rec, WS_POPUP, 0, RECT{0, 0, 100, 50});
    const RECT area{0, 0, 301, 201};
    EXPECT_TRUE(CenterWindowInRect(w, area, false, false));
    RECT r{};
    GetWindowRect(w, &r);
    EXPECT_EQ(r.left, 100); // 0 - 50 + 150
    EXPECT_EQ(r.top, 75);   // 0 - 25 + 100
    EXPECT_EQ(r.right - r.left, 100);
    // The window is already in place, so without force the call reports false; with force the same
    // call reports true.
    EXPECT_FALSE(CenterWindowInRect(w, area, false, false));
    EXPECT_TRUE(CenterWindowInRect(w, area, false, true));

    HWND other = MakeStyledWindow(&rec, WS_POPUP, 0, RECT{1000, 1000, 1200, 1100});
    EXPECT_TRUE(CenterWindowOnWindow(w, other, true, false));
    GetWindowRect(w, &r);
    EXPECT_EQ(r.left, 1050);
    EXPECT_EQ(r.top, 1025);
    EXPECT_TRUE(CenterWindowOnMonitor(w, false, false));
    DestroyWindow(other);
    DestroyWindow(w);
}

TEST(WindowHelpers, ScaleByPercentRoundsHalfUp)
{
    // A half goes towards the larger number, also below zero: -3 at 50 is -1.5 and becomes -1, not
    // -2. 15 at 125 is 18.75 and becomes 19.
    const struct
    {
        int value, percent, expected;
    } cases[] = {{15, 125, 19}, {10, 150, 15},         {1, 50, 1},  {3, 50, 2},
                 {0, 300, 0},   {123456, 100, 123456}, {-3, 50, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(ScaleByPercent(c.value, c.percent), c.expected) << c.value << " at " << c.percent;
}

TEST(WindowHelpers, ClampRectIntoMovesInsideOrRefuses)
{
    const RECT bounds{0, 0, 100, 100};
    RECT r{90, -10, 120, 20};
    EXPECT_TRUE(ClampRectInto(&r, &bounds));
    EXPECT_EQ(r.left, 70);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 100);
    EXPECT_EQ(r.bottom, 30);
    // A width of 150 cannot fit into 100, so the call refuses and must leave the rectangle as it
    // was.
    RECT wide{0, 0, 150, 10};
    EXPECT_FALSE(ClampRectInto(&wide, &bounds));
    EXPECT_EQ(wide.right, 150);
    EXPECT_FALSE(ClampRectInto(nullptr, &bounds));
    EXPECT_FALSE(ClampRectInto(&r, nullptr));
}

class Items : public IComboItemList
{
public:
    int GetCount() const override { return 3; }
    std::wstring GetItemText(int i) const override
    {
        return std::wstring(L"abc").substr(static_cast<size_t>(i), 1);
    }
    bool SetCurSel(int i) override
    {
        selected = i;
        return true;
    }
    int selected = -1;
};

TEST(WindowHelpers, SelectComboItemByText)
{
    Items items;
    EXPECT_TRUE(SelectComboItemByText(&items, L"b"));
    EXPECT_EQ(items.selected, 1);
    EXPECT_FALSE(SelectComboItemByText(&items, L"z"));
    EXPECT_EQ(items.selected, 1);
    EXPECT_FALSE(SelectComboItemByText(nullptr, L"a"));
}

// Rows of 20 with a divider of 1, a view of 100.
class Rows : public IListItemScroll
{
public:
    // The top of 30 matters: the view is 130 - 30 = 100 high, and taking the bottom edge for the
    // height would scroll item 10 to 101 instead of 131.
    RECT GetListRect() const override { return RECT{0, 30, 200, 130}; }
    int GetItemOffset(int index, bool) const override { return index * 21; }
    int GetItemExtent(int, bool) const override { return 20; }
    int GetDividerSize() const override { return 1; }
    int GetScrollPos(bool) const override { return pos; }
    // Keeps the position as given, without a lower limit, so the expected 0 for a negative result
    // shows that the helper itself stops at zero.
    void SetScrollPos(bool, int p, bool) override
    {
        pos = p;
        ++sets;
    }
    int pos = 0;
    // Tells a list left alone from one set to the position it already had.
    int sets = 0;
};

TEST(WindowHelpers, EnsureListItemVisibleScrollsOnlyWhenNeeded)
{
    const struct
    {
        int start, index;
        bool alignTop;
        int expected, sets;
    } cases[] = {
        {0, 2, false, 0, 0},                           // visible
        {0, 10, false, 131, 1},                        // 210 + 20 + 1 - 100
        {0, 10, true, 210, 1},  {200, 1, false, 0, 1}, // above the view: 21 + 20 + 1 - 100 < 0
        {200, 1, true, 21, 1},
    };
    for (const auto& c : cases)
    {
        Rows rows;
        rows.pos = c.start;
        EXPECT_TRUE(EnsureListItemVisible(&rows, c.index, true, c.alignTop));
        EXPECT_EQ(rows.pos, c.expected) << c.start << " " << c.index;
        EXPECT_EQ(rows.sets, c.sets);
    }
    Rows rows;
    EXPECT_FALSE(EnsureListItemVisible(&rows, -1, true, false));
    EXPECT_FALSE(EnsureListItemVisible(nullptr, 0, true, false));
}
} // namespace
