// The multi-select list and its header on a headless host: the adapter hears of clicks, bands and
// drops; the band scrolls the list on timer 110; the header shares its width out by weights.
#include "ui/controls/SHeaderCtrlEx.h"
#include "ui/controls/SMCListViewEx.h"
#include "ui/startup/ProgramClasses.h"

#include "platform/soui/res/SUiContext.h"
#include "platform/win/VirtualKeys.h"
#include "tests/support/KitFixture.h"

#include <gtest/gtest.h>

#include <set>

using namespace SOUI;

namespace
{
// Writes the list's calls into one string, each as a name, a number and a semicolon, so a test
// compares order and arguments in a single check. The selection is set by the tests alone: a
// logged click doesn't change it, and IsItemSelected answers from the set. Band updates go to
// lastBox instead, which keeps just the latest row.
class LogAdapter : public SMcAdapterExBase
{
public:
    explicit LogAdapter(int count) : m_count(count) {}
    int getCount() override { return m_count; }
    void getView(int position, SItemPanel* panel, SXmlNode xmlTemplate) override
    {
        // The template is expanded once for a panel. A panel that comes back for another row
        // already has its children and merely gets a new text.
        if (panel->Children().empty())
            panel->InitFromXml(xmlTemplate);
        if (SWindow* c = panel->FindChildByName(L"col0"))
            c->SetWindowText(L"row " + std::to_wstring(position));
    }
    SStringW GetColumnName(int iCol) const override { return L"col" + std::to_wstring(iCol); }
    bool IsItemSelected(int iItem) override { return selected.count(iItem) != 0; }
    void OnCtrlClickItem(int i) override { Log(L"ctrl", i); }
    void OnShiftClickItem(int i) override { Log(L"shift", i); }
    void OnClickItem(int i) override { Log(L"click", i); }
    void OnBoxSelectTo(int i) override { lastBox = i; }
    void OnSelectEnd() override { Log(L"end", 0); }
    void OnDropItems(int p) override { Log(L"drop", p); }
    void OnPressMoveOver(int i) override { Log(L"over", i); }
    bool OnSort(int iCol, UINT* stFlags, int nCols) override
    {
        Log(L"sort", iCol);
        // The index is checked before the write because stFlags is used as an array of nCols
        // entries. A refused column leaves the flags untouched.
        if (iCol < 0 || iCol >= nCols)
            return false;
        stFlags[iCol] = ST_DOWN;
        return true;
    }

    std::set<int> selected;
    std::wstring log;
    // Starts at -2 because -1 already means empty space in these tests, so a band that never
    // reported can be told from one over no row.
    int lastBox = -2;

private:
    void Log(const wchar_t* what, int i) { log += std::wstring(what) + L" " + std::to_wstring(i) + L";"; }
    int m_count;
};

// Packs a point the way mouse messages carry it, x in the low 16 bits and y in the high 16: At(50,
// 95) is 0x005F0032. The masks keep a negative x from spilling into y.
LPARAM At(int x, int y)
{
    return static_cast<LPARAM>((static_cast<unsigned>(y) & 0xFFFF) << 16 | (static_cast<unsigned>(x) & 0xFFFF));
}

// The numbers here carry the expectations below: 200 px of list less a 30 px header leave 170 px
// for rows of 20 px, and the first column takes x 0 to 100. Build fills in %ATTRS% and %W%.
const wchar_t* kList =
    L"<SOUI title=\"list\" width=\"320\" height=\"300\"><root colorBkgnd=\"#ffffff\">"
    L"<mclistviewex name=\"list\" pos=\"0,0\" size=\"300,200\" headerHeight=\"30\" %ATTRS%>"
    L"<header2 name=\"hdr\"><items><item width=\"100\">名称</item><item width=\"%W%\">大小</item></items></header2>"
    L"<template itemHeight=\"20\"><window name=\"col0\"/><window name=\"col1\"/></template>"
    L"</mclistviewex></root></SOUI>";

class ListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kit.Started());
        RegisterProgramClassesBeforeWebEngine();
        RegisterProgramClassesAfterWebEngine();
    }

    // rows of 20 px below a 30 px header: row r spans y 30 + 20 r .. 50 + 20 r.
    SMCListViewEx* Build(int rows, const std::wstring& attrs = L"", int secondWidth = 100)
    {
        // The 7 and 3 passed to replace are the lengths of the two placeholders and must change
        // with them. Build returns null when the host or the list can't be made, so callers assert
        // on the result before using it.
        std::wstring xml = kList;
        xml.replace(xml.find(L"%ATTRS%"), 7, attrs);
        xml.replace(xml.find(L"%W%"), 3, std::to_wstring(secondWidth));
        host = kit.Build(xml);
        if (!host)
            return nullptr;
        auto* list = dynamic_cast<SMCListViewEx*>(kit.Find(L"list"));
        if (!list)
            return nullptr;
        // Each Build gets a new adapter, so the log and the selection start empty in every turn of
        // a table loop. Attach takes over the reference that new created, without adding another.
        adapter.Attach(new LogAdapter(rows));
        list->SetAdapter(adapter);
        kit.Pump();
        return list;
    }
    // Sends the message straight to the host window, then pumps, so that work the message left
    // queued is done before the next check.
    void Send(UINT msg, WPARAM keys, int x, int y)
    {
        SendMessageW(host->m_hWnd, msg, keys, At(x, y));
        kit.Pump();
    }
    // The static cast holds because Build puts nothing but a LogAdapter into this pointer. It must
    // not be used before Build.
    LogAdapter* Adapter() { return static_cast<LogAdapter*>(adapter.get()); }

    KitFixture kit;
    SHostWnd* host = nullptr;
    CAutoRefPtr<IMcAdapterEx> adapter;
};
} // namespace

TEST_F(ListTest, RowsSitBelowTheHeaderInTheirColumns)
{
    SMCListViewEx* list = Build(50);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(CRect(list->GetListRect()).top, 30);
    ASSERT_NE(list->GetHeaderCtrl(), nullptr);
    EXPECT_TRUE(list->GetHeaderCtrl()->IsClass(L"header2"));
    EXPECT_EQ(list->GetHeaderCtrl()->GetWindowRect().Height(), 30);
    // 170 px hold 8.5 rows of 20 px, and the row cut off at the bottom counts, which makes 9.
    EXPECT_EQ(list->GetVisibleCount(), 9) << "only the rows in view have panels";
    SItemPanel* row2 = list->GetItemPanel(2);
    ASSERT_NE(row2, nullptr);
    EXPECT_EQ(row2->GetWindowRect().top, 70);
    EXPECT_EQ(row2->FindChildByName(L"col1")->GetWindowRect().left, 100) << "the cell sits under its column";
    EXPECT_EQ(row2->FindChildByName(L"col0")->GetWindowText(), L"row 2");
    // (95 - 30) / 20 is 3.25, so y 95 lies in row 3. No scrolling has happened yet, so no offset
    // comes in.
    EXPECT_EQ(list->HitTest(POINT{10, 95}), 3);
    EXPECT_EQ(list->HitTest(POINT{10, 20}), -1) << "the header is no row";
}

TEST_F(ListTest, ReleasingADragDropsAboveOrBelowTheRow)
{
    // Row 3 spans y 90 to 110 with its middle at 100. A release at 105 gives the position after
    // it, 4, and one at 92 gives its own, 3. Five rows end at y 130, so 150 is past them and gives
    // -1.
    const struct
    {
        int releaseY;
        int position;
    } cases[] = {{105, 4}, {92, 3}, {150, -1}}; // row 3 lower half, upper half, below the rows
    for (const auto& c : cases)
    {
        SMCListViewEx* list = Build(5);
        ASSERT_NE(list, nullptr);
        // The pressed row has to be selected beforehand: a press on a selected row arms a drag,
        // while one on an unselected row starts a band.
        Adapter()->selected = {3};
        Send(WM_LBUTTONDOWN, MK_LBUTTON, 50, 95);
        EXPECT_FALSE(list->IsDragActive()) << "armed, not active";
        // The hold must be longer than 100 ms, and it is the next mouse move that turns the armed
        // press into a drag.
        kit.Advance(101);
        Send(WM_MOUSEMOVE, MK_LBUTTON, 50, c.releaseY);
        EXPECT_TRUE(list->IsDragActive());
        // Has to be read before the button goes up, while the drag is still active. Row 3 ends at
        // y 110, so 109 is its last pixel line.
        if (c.position == 4) // the drop line: the swap-line colour along the row's bottom
            EXPECT_EQ(host->GetCanvas()->GetCurrentBitmap()->GetPixel(50, 109), RGBA(0, 0, 0, 255));
        Send(WM_LBUTTONUP, 0, 50, c.releaseY);
        EXPECT_FALSE(list->IsDragActive());
        // The log holds the drop and nothing else, so a press that becomes a drag reports neither
        // a click nor a selection end.
        EXPECT_EQ(Adapter()->log, L"drop " + std::to_wstring(c.position) + L";") << c.releaseY;
        EXPECT_EQ(Adapter()->selected, std::set<int>{3}) << "the press left the selection alone";
    }
}

TEST_F(ListTest, AShortHoldIsAClickNotADrag)
{
    SMCListViewEx* list = Build(5);
    ASSERT_NE(list, nullptr);
    Adapter()->selected = {3};
    Send(WM_LBUTTONDOWN, MK_LBUTTON, 50, 95);
    // Exactly at the limit, one millisecond less than in the drag test, and with the same move to
    // 105 afterwards.
    kit.Advance(100);
    Send(WM_MOUSEMOVE, MK_LBUTTON, 50, 105);
    EXPECT_FALSE(list->IsDragActive()) << "100 ms is not more than 100 ms";
    Send(WM_LBUTTONUP, 0, 50, 105);
    // The row becomes current through the list itself. The adapter hears neither a click nor a
    // drop, unlike a press on an unselected row.
    EXPECT_EQ(Adapter()->log, L"");
    EXPECT_EQ(list->GetSel(), 3) << "the row got its click";
}

TEST_F(ListTest, PressesReachTheAdapter)
{
    // With five rows ending at y 130, y 95 is row 3, y 55 is row 1 ((55 - 30) / 20 = 1.25) and y
    // 180 is no row, reported as -1. Nothing is selected, so none of the presses arms a drag.
    const struct
    {
        WPARAM keys;
        int y;
        const wchar_t* log;
    } cases[] = {
        {MK_LBUTTON, 95, L"click 3;end 0;"},            // band from an unselected row; ends at release
        {MK_LBUTTON, 180, L"click -1;end 0;"},          // empty space
        {MK_LBUTTON | MK_CONTROL, 95, L"ctrl 3;end 0;"},
        {MK_LBUTTON | MK_SHIFT, 55, L"shift 1;end 0;"},
    };
    for (const auto& c : cases)
    {
        SMCListViewEx* list = Build(5);
        ASSERT_NE(list, nullptr);
        Send(WM_LBUTTONDOWN, c.keys, 50, c.y);
        // The release carries the modifier keys but no longer the button, as Windows reports the
        // state after the change.
        Send(WM_LBUTTONUP, c.keys & ~MK_LBUTTON, 50, c.y);
        EXPECT_EQ(Adapter()->log, c.log) << c.y;
        EXPECT_FALSE(list->IsBandActive());
    }
}

TEST_F(ListTest, TheBandHeldBelowScrollsOneLineEveryTenMilliseconds)
{
    SMCListViewEx* list = Build(50);
    ASSERT_NE(list, nullptr);
    // Row 1 is not selected, so the press starts a band at once, with no hold needed.
    Send(WM_LBUTTONDOWN, MK_LBUTTON, 50, 55);
    ASSERT_TRUE(list->IsBandActive());
    Send(WM_MOUSEMOVE, MK_LBUTTON, 120, 250); // below the list, still inside the host
    EXPECT_TRUE(list->IsBandTimerRunning());
    // The move alone scrolls nothing. The clock has not been advanced yet, so the timer has had no
    // tick.
    EXPECT_EQ(list->GetScrollPos(true), 0);
    // The band is filled with its colour (blue) at its own alpha over the white rows.
    const COLORREF inBand = host->GetCanvas()->GetCurrentBitmap()->GetPixel(80, 120);
    // (80, 120) lies between the press at x 50 and the pointer at x 120, and (140, 120) lies to
    // the right of it. The blend is checked by its tint, with a margin of 40, rather than by an
    // exact colour.
    EXPECT_GT(static_cast<int>(GetBValue(inBand)), static_cast<int>(GetRValue(inBand)) + 40);
    EXPECT_EQ(host->GetCanvas()->GetCurrentBitmap()->GetPixel(140, 120), RGBA(255, 255, 255, 255)) << "outside the band";
    kit.Advance(10);
    EXPECT_EQ(list->GetScrollPos(true), 20);
    kit.Advance(10);
    EXPECT_EQ(list->GetScrollPos(true), 40);
    // After 40 px of scrolling the bottom of the list shows content at 170 + 40 = 210, and 210 /
    // 20 is 10.5, hence row 10. The press at y 55 has moved up to 15, above the header's lower
    // edge, so the band is cut to 30 at the top and to 200 at the bottom.
    EXPECT_EQ(Adapter()->lastBox, 10) << "the band reaches the last row shown";
    // The start moved up with its row, out of view: the band covers the whole list height.
    EXPECT_EQ(list->GetBandRect(), CRect(50, 30, 120, 200));
    Send(WM_MOUSEMOVE, MK_LBUTTON, 50, 100); // back inside: no more scrolling
    // Thirty milliseconds would be three more ticks, or 60 px, if the timer still scrolled.
    kit.Advance(30);
    EXPECT_EQ(list->GetScrollPos(true), 40);
    Send(WM_LBUTTONUP, 0, 50, 100);
    EXPECT_FALSE(list->IsBandTimerRunning());
    EXPECT_FALSE(list->IsBandActive());
}

TEST_F(ListTest, BarsFollowTheSwitches)
{
    // Five rows need 100 px and fit into 170, while fifty need 1000. Columns of 100 + 900 are
    // wider than the list's 300. In the last two rows both directions overflow, so the missing bar
    // is missing because of its switch.
    const struct
    {
        const wchar_t* attrs;
        int rows, secondWidth, bars;
    } cases[] = {
        {L"", 5, 100, SSB_NULL},
        {L"", 50, 100, SSB_VERT},
        {L"", 5, 900, SSB_HORZ},
        {L"hscrollshow=\"0\"", 50, 900, SSB_VERT},
        {L"vscrollshow=\"false\"", 50, 900, SSB_HORZ},
    };
    for (const auto& c : cases)
    {
        SMCListViewEx* list = Build(c.rows, c.attrs, c.secondWidth);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->GetShownBars(), c.bars) << S_CW2A(c.attrs) << " " << c.rows << " " << c.secondWidth;
    }
}

TEST_F(ListTest, KeysMoveTheCurrentRowIntoView)
{
    SMCListViewEx* list = Build(50);
    ASSERT_NE(list, nullptr);
    // The keys build on one another. The first Down goes from no current row to row 0, the second
    // Up at row 0 stays there, and End goes to the last of 50 rows, 49.
    const struct
    {
        int key, sel;
    } keys[] = {{VK_DOWN, 0}, {VK_DOWN, 1}, {VK_UP, 0}, {VK_UP, 0}, {VK_END, 49}, {VK_HOME, 0}};
    for (const auto& k : keys)
    {
        list->SendSwndMessage(WM_KEYDOWN, k.key, 0);
        EXPECT_EQ(list->GetSel(), k.sel) << k.key;
        EXPECT_NE(list->GetItemPanel(k.sel), nullptr) << "scrolled into view";
    }
    // Starts as TRUE so that the check below proves the list cleared it.
    BOOL handled = TRUE;
    list->SendSwndMessage(WM_KEYDOWN, VK_ESCAPE, 0, &handled);
    EXPECT_FALSE(handled) << "Esc is left to the window";
    EXPECT_EQ(list->GetSel(), 0);
}

TEST_F(ListTest, AttributesAndALayoutWithoutHeader)
{
    SMCListViewEx* list = Build(5);
    ASSERT_NE(list, nullptr);
    // S_FALSE is no refusal here: the colour has been taken, as the next line reads back. Callers
    // must not test for S_OK alone.
    EXPECT_EQ(list->SetAttribute(L"colorSwapLine", L"#ff0000"), S_FALSE);
    EXPECT_EQ(list->GetSwapLineColor(), RGBA(255, 0, 0, 255));
    EXPECT_EQ(list->SetAttribute(L"colorSwapLine", L""), E_FAIL);
    EXPECT_EQ(list->GetSwapLineColor(), RGBA(255, 0, 0, 255)) << "an empty colour is refused";
    EXPECT_EQ(list->SetAttribute(L"droplineheight", L"2"), S_OK);
    EXPECT_EQ(list->SetAttribute(L"CanSwapItem", L"0"), S_FALSE);
    EXPECT_FALSE(list->CanSwapItem());

    SXmlDoc doc;
    ASSERT_TRUE(doc.LoadString(L"<mclistviewex><template itemHeight=\"20\"/></mclistviewex>"));
    // Built on the stack without a host, since the missing header makes InitFromXml fail.
    SMCListViewEx bare;
    EXPECT_FALSE(bare.InitFromXml(doc.Root())) << "no header child";
}

TEST_F(ListTest, EnsureListItemVisibleReadsTheList)
{
    SMCListViewEx* list = Build(50);
    ASSERT_NE(list, nullptr);
    list->EnsureVisible(30, true, true);
    // The row is brought to the top of the view, not just into it: 30 rows of 20 px lie above it.
    EXPECT_EQ(list->GetScrollPos(true), 30 * 20);
    EXPECT_NE(list->GetItemPanel(30), nullptr);
}

TEST(HeaderEx, WeightsShareTheWidthOut)
{
    KitFixture kit;
    ASSERT_TRUE(kit.Started());
    RegisterProgramClassesBeforeWebEngine();
    // The 300 px are shared by weight: 100 + 0 + 50 is 150, so the columns get 100 * 300 / 150 =
    // 200, 0 and 50 * 300 / 150 = 100. A sum of 0 offers nothing to divide by, so no sharing takes
    // place, the -50 reads back as 0 and the width still counts as fixed.
    const struct
    {
        const wchar_t* match;
        const wchar_t* widths[3];
        int after[3];
        bool fixed;
    } cases[] = {
        {L"1", {L"100", L"0", L"50"}, {200, 0, 100}, true},
        {L"2", {L"100", L"0", L"50"}, {100, 0, 50}, false}, // only 1 turns it on
        {L"1", {L"50", L"-50", L"0"}, {50, 0, 0}, true},    // a total of 0: left alone
    };
    for (const auto& c : cases)
    {
        std::wstring xml = L"<SOUI title=\"h\" width=\"300\" height=\"40\"><root><header2 name=\"h\" pos=\"0,0,-0,-0\" matchParent=\"";
        xml += c.match;
        xml += L"\"><items>";
        for (const wchar_t* w : c.widths)
            xml += L"<item width=\"" + std::wstring(w) + L"\">x</item>";
        xml += L"</items></header2></root></SOUI>";
        ASSERT_NE(kit.Build(xml), nullptr);
        auto* h = dynamic_cast<SHeaderCtrlEx*>(kit.Find(L"h"));
        ASSERT_NE(h, nullptr);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(h->GetItemWidth(i), c.after[i]) << S_CW2A(c.match) << " column " << i;
        EXPECT_EQ(h->IsFixWidth() != FALSE, c.fixed);
    }
    SXmlDoc doc;
    ASSERT_TRUE(doc.LoadString(L"<header2 matchParent=\"1\"/>"));
    SHeaderCtrlEx bare;
    EXPECT_FALSE(bare.InitFromXml(doc.Root())) << "no items";
}

TEST_F(ListTest, AScaleChangeReachesTheRowsAndTheHeader)
{
    SMCListViewEx* list = Build(50);
    ASSERT_NE(list, nullptr);
    // The scale goes to the root alone and has to reach the list and its header from there. At 150
    // percent a header of 30 becomes 45 and a row of 20 becomes 30, so row 1 starts at 75. The
    // scroll line grows with the rows.
    host->GetRoot()->SendSwndMessage(UM_SET_SCALE, 150);
    kit.Pump();
    EXPECT_EQ(CRect(list->GetListRect()).top, 45) << "header 30 dp";
    SItemPanel* row1 = list->GetItemPanel(1);
    ASSERT_NE(row1, nullptr);
    EXPECT_EQ(row1->GetWindowRect().top, 45 + 30) << "rows 20 dp";
    EXPECT_EQ(row1->GetWindowRect().Height(), 30);
    EXPECT_EQ(list->GetScrollLineSize(TRUE), 30);
}

TEST_F(ListTest, LosingFocusEndsTheBandAndAHeaderClickSortsThroughTheAdapter)
{
    SMCListViewEx* list = Build(50);
    ASSERT_NE(list, nullptr);
    Send(WM_LBUTTONDOWN, MK_LBUTTON, 50, 55);
    Send(WM_MOUSEMOVE, MK_LBUTTON, 120, 250);
    ASSERT_TRUE(list->IsBandTimerRunning());
    list->SendSwndMessage(WM_KILLFOCUS, 0, 0);
    EXPECT_FALSE(list->IsBandActive());
    EXPECT_FALSE(list->IsBandTimerRunning());
    // Losing the focus reports the selection end just as a release does, so the adapter sees a
    // complete pair of calls.
    EXPECT_EQ(Adapter()->log, L"click 1;end 0;");
    const int pos = list->GetScrollPos(true);
    // Fifty milliseconds would be five ticks, or 100 px of scrolling.
    kit.Advance(50);
    EXPECT_EQ(list->GetScrollPos(true), pos) << "the timer is gone";

    Adapter()->log.clear();
    // Lets go of the button still held from the band. The band has already ended, so this must not
    // log a second end, which the comparison below would show.
    Send(WM_LBUTTONUP, 0, 120, 250);
    // The second column spans x 100 to 200 and the header y 0 to 30, so (150, 15) is in the middle
    // of its title.
    Send(WM_LBUTTONDOWN, MK_LBUTTON, 150, 15); // the second column's title
    Send(WM_LBUTTONUP, 0, 150, 15);
    EXPECT_EQ(Adapter()->log, L"sort 1;");
    // LogAdapter::OnSort wrote ST_DOWN into the flags it was handed and returned true. The header
    // showing it proves that the array found its way back.
    EXPECT_EQ(list->GetHeaderCtrl()->GetItemSort(1), static_cast<UINT>(ST_DOWN)) << "the adapter's flags taken";
}
