// The header on the headless kit: items from the layout, their rectangles, dragging a divider,
// clicks with the sort flag, and moving an item to another place.
#include "platform/soui/controls/SHeaderCtrl.h"
#include "tests/support/KitFixture.h"

#include <gtest/gtest.h>

using namespace SOUI;

namespace
{
// Sends mouse messages to a headless host window and checks what the header in it makes of them:
// widths, rectangles, order, sort flags and the events it fires. The fixture builds the host from
// a layout string, finds the header by name and subscribes one recorder, which casts an event by
// its id and stores its numbers in firing order. Points and item rectangles are both in the host
// window's coordinates, so a test can aim a press straight from an expected rectangle.
LPARAM Pt(int x, int y)
{
    return static_cast<LPARAM>((static_cast<DWORD>(static_cast<WORD>(y)) << 16) | static_cast<WORD>(x));
}

struct HeaderEvents
{
    std::vector<std::pair<int, int>> changing, changed, swapped; // (item, width) / (old, new)
    std::vector<int> clicked;
    bool On(EventArgs* e)
    {
        switch (e->id)
        {
        case EVT_HEADER_ITEMCHANGING:
        {
            auto* c = static_cast<EventHeaderItemChanging*>(e);
            changing.emplace_back(c->iItem, c->nWidth);
            break;
        }
        case EVT_HEADER_ITEMCHANGED:
        {
            auto* c = static_cast<EventHeaderItemChanged*>(e);
            changed.emplace_back(c->iItem, c->nWidth);
            break;
        }
        case EVT_HEADER_ITEMSWAP:
        {
            auto* s = static_cast<EventHeaderItemSwap*>(e);
            swapped.emplace_back(s->iOldIndex, s->iNewIndex);
            break;
        }
        case EVT_HEADER_CLICK:
            clicked.push_back(static_cast<EventHeaderClick*>(e)->iItem);
            break;
        default:
            break;
        }
        return true;
    }
};

class HeaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kit.Started());
        // The header starts at x 10 and the middle item gives no width, so 100, the default 50 and
        // 80 put the right edges at 110, 160 and 240.
        host = kit.Build(L"<SOUI title=\"t\" width=\"400\" height=\"100\"><root>"
                         L"<header name=\"hd\" pos=\"10,10\" size=\"380,30\" itemSwapEnable=\"1\">"
                         L"<items><item width=\"100\"> 名称 </item><item>Size</item><item width=\"80\">Date</item>"
                         L"</items></header></root></SOUI>");
        ASSERT_NE(host, nullptr);
        hd = host->FindChildByName<SHeaderCtrl>(L"hd");
        ASSERT_NE(hd, nullptr);
        for (int id : {EVT_HEADER_ITEMCHANGING, EVT_HEADER_ITEMCHANGED, EVT_HEADER_ITEMSWAP, EVT_HEADER_CLICK})
            hd->subscribeEvent(id, Subscriber(&HeaderEvents::On, &events));
    }
    void Mouse(UINT msg, int x, int y)
    {
        SendMessageW(host->m_hWnd, msg, msg == WM_LBUTTONUP ? 0 : MK_LBUTTON, Pt(x, y));
        kit.Pump();
    }
    void Drag(int x0, int x1)
    {
        Mouse(WM_LBUTTONDOWN, x0, 20);
        // Two moves, to the midpoint and then the end, so a drag shows its progress before the
        // release.
        Mouse(WM_MOUSEMOVE, (x0 + x1) / 2, 20);
        Mouse(WM_MOUSEMOVE, x1, 20);
        Mouse(WM_LBUTTONUP, x1, 20);
    }

    KitFixture kit;
    SHostWnd* host = nullptr;
    SHeaderCtrl* hd = nullptr;
    HeaderEvents events;
};
} // namespace

TEST_F(HeaderTest, ItemsComeFromTheLayout)
{
    ASSERT_EQ(hd->GetItemCount(), 3);
    SHDITEM item;
    ASSERT_TRUE(hd->GetItem(0, &item));
    // The layout has spaces around the name; they are trimmed.
    EXPECT_EQ(item.strText, L"名称");
    EXPECT_EQ(hd->GetItemWidth(1), 50) << "the default width";
    EXPECT_EQ(hd->GetTotalWidth(), 230);
    EXPECT_EQ(hd->GetItemRect(0), CRect(10, 10, 110, 40));
    EXPECT_EQ(hd->GetItemRect(2), CRect(160, 10, 240, 40));
    hd->SetItemVisible(1, FALSE);
    // A hidden item takes no room: item 2 moves left by 50, from 160 to 110.
    EXPECT_EQ(hd->GetItemRect(2), CRect(110, 10, 190, 40));
    EXPECT_TRUE(hd->GetItemRect(1).IsRectEmpty());
    EXPECT_EQ(hd->GetTotalWidth(), 180);
    EXPECT_EQ(hd->InsertItem(1, L"New", 30), 1);
    EXPECT_EQ(hd->GetItemCount(), 4);
    // Index 1 is not the place on screen: the two visible old items fill 100 + 80 from x 10, so
    // the new one starts at 190.
    EXPECT_EQ(hd->GetItemRect(1), CRect(190, 10, 220, 40)) << "a new item is shown last";
}

TEST_F(HeaderTest, DraggingADividerChangesTheWidth)
{
    Drag(110, 140); // item 0's right edge
    EXPECT_EQ(hd->GetItemWidth(0), 130);
    EXPECT_EQ(hd->GetItemRect(1).left, 140);
    // From the edge at 110, the moves to 125 and 140 add 15 and 30 to the width of 100; the
    // changed event comes once, with the last width.
    EXPECT_EQ(events.changing, (std::vector<std::pair<int, int>>{{0, 115}, {0, 130}}));
    EXPECT_EQ(events.changed, (std::vector<std::pair<int, int>>{{0, 130}}));
    EXPECT_TRUE(events.clicked.empty());
    EXPECT_EQ(host->GetCapture(), nullptr);

    Drag(190, 20); // item 1 (50 wide, from 140) dragged far left: not below 0
    // The drag asks for 50 - 170 = -120, which is cut to 0.
    EXPECT_EQ(hd->GetItemWidth(1), 0);
}

TEST_F(HeaderTest, AFixedWidthHeaderIsNotResizedAndAClickTurnsTheSort)
{
    ASSERT_EQ(hd->SetAttribute(L"fixWidth", L"1"), S_FALSE);
    // One pixel left of the divider at 110; with fixed widths this is a click on item 0.
    Mouse(WM_LBUTTONDOWN, 109, 20);
    Mouse(WM_LBUTTONUP, 109, 20);
    EXPECT_EQ(hd->GetItemWidth(0), 100);
    EXPECT_TRUE(events.changed.empty());
    EXPECT_EQ(events.clicked, std::vector<int>{0});
    EXPECT_EQ(hd->GetItemSort(0), UINT(ST_UP));
    Mouse(WM_LBUTTONDOWN, 50, 20);
    Mouse(WM_LBUTTONUP, 50, 20);
    EXPECT_EQ(hd->GetItemSort(0), UINT(ST_DOWN));
    Mouse(WM_LBUTTONDOWN, 200, 20);
    Mouse(WM_LBUTTONUP, 200, 20);
    EXPECT_EQ(events.clicked, (std::vector<int>{0, 0, 2}));
    EXPECT_EQ(hd->GetItemSort(0), UINT(ST_NULL)) << "one sorted column";
    EXPECT_EQ(hd->GetItemSort(2), UINT(ST_UP));
    // Released off the item: no click.
    Mouse(WM_LBUTTONDOWN, 50, 20);
    // y 80 is below the header, which ends at 40, so the count stays at three.
    Mouse(WM_LBUTTONUP, 50, 80);
    EXPECT_EQ(events.clicked.size(), 3u);
}

TEST_F(HeaderTest, AnItemDraggedOntoAnotherTakesItsPlace)
{
    Drag(40, 200); // item 0 onto item 2
    EXPECT_EQ(events.swapped, (std::vector<std::pair<int, int>>{{0, 2}}));
    EXPECT_TRUE(events.clicked.empty());
    EXPECT_EQ(hd->GetItemByOrder(0), 1);
    EXPECT_EQ(hd->GetItemByOrder(1), 2);
    EXPECT_EQ(hd->GetItemByOrder(2), 0);
    // Indices stay with their items while the order changes: 1 takes 10 to 60, 2 takes 60 to 140
    // and 0 ends up at 140 to 240.
    EXPECT_EQ(hd->GetItemRect(0), CRect(140, 10, 240, 40));
    EXPECT_EQ(hd->GetItemRect(1), CRect(10, 10, 60, 40));

    ASSERT_EQ(hd->SetAttribute(L"itemSwapEnable", L"0"), S_FALSE);
    Drag(20, 200);
    EXPECT_EQ(events.swapped.size(), 1u);
    EXPECT_EQ(hd->GetItemByOrder(0), 1);
}

TEST_F(HeaderTest, AttributesTable)
{
    // The loop leaves the last two flags at 0 on the header, and the click after it relies on
    // sortHeader being off.
    struct Case
    {
        const wchar_t* name;
        const wchar_t* value;
        HRESULT hr;
    } cases[] = {
        {L"itemSkin", L"no_such_skin", E_FAIL}, {L"sortSkin", L"no_such_skin", E_FAIL},
        {L"fixWidth", L"0", S_FALSE},           {L"sortHeader", L"0", S_FALSE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hd->SetAttribute(c.name, c.value), c.hr) << c.name;
    EXPECT_FALSE(hd->IsSortHeader());
    Mouse(WM_LBUTTONDOWN, 50, 20);
    Mouse(WM_LBUTTONUP, 50, 20);
    EXPECT_EQ(events.clicked, std::vector<int>{0});
    EXPECT_EQ(hd->GetItemSort(0), UINT(ST_NULL)) << "no sorting header";
}
