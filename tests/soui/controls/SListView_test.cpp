// The list view on the headless kit: panels for the rows in view only, reused on scroll, one row
// refilled and redrawn on its notice, item events carrying the row, selection and keys.
#include "platform/soui/controls/SListView.h"
#include "tests/support/KitFixture.h"
#include "platform/win/VirtualKeys.h"
#include "platform/soui/res/SUiContext.h"

#include <gtest/gtest.h>

#include <set>

using namespace SOUI;

namespace
{
// Builds list views from layout strings, gives them an adapter of numbered rows and checks panels,
// scrolling, events and selection through window messages and direct calls. The list asks the
// adapter to fill a panel for a row in view; the adapter records the panels and rows it was asked
// for, which lets a test tell reuse from creation. Events from the list go to a second recorder,
// which can also refuse a selection. In the fixture's list, rows are 20 high, so unscrolled y 45
// is row 2.
LPARAM Pt(int x, int y)
{
    return static_cast<LPARAM>((static_cast<DWORD>(static_cast<WORD>(y)) << 16) | static_cast<WORD>(x));
}

// Rows "row N"; every getView subscribes the name's press again, as a program's adapter does.
class CountingAdapter : public SAdapterBase
{
public:
    explicit CountingAdapter(int count) : m_count(count) {}
    int getCount() override { return m_count; }
    void getView(int position, SItemPanel* pItem, SXmlNode xmlTemplate) override
    {
        // A panel without children is new and gets the template; one with children has been
        // through here before, so it is refilled without being built or counted again.
        if (pItem->Children().empty())
        {
            pItem->InitFromXml(xmlTemplate);
            ++created;
        }
        // A set of pointers, so a panel that serves many rows counts once.
        panels.insert(pItem);
        filled.push_back(position);
        SWindow* name = pItem->FindChildByName(L"txt_name");
        // Written on each call, since a reused panel still shows the row it held before.
        name->SetWindowText(L"row " + std::to_wstring(position) + suffix);
        // The row is kept on the window itself, so a press reads the row last filled in, not the
        // one at the time of the first subscription.
        name->SetUserData(static_cast<ULONG_PTR>(position));
        name->subscribeEvent(EVT_LBUTTONDOWN, Subscriber(&CountingAdapter::OnNameDown, this));
    }
    bool OnNameDown(EventArgs* e)
    {
        pressed.push_back(static_cast<int>(static_cast<SWindow*>(e->sender)->GetUserData()));
        return true;
    }

    int m_count;
    int created = 0;
    std::set<SItemPanel*> panels;
    std::vector<int> filled;
    std::vector<int> pressed;
    std::wstring suffix;
};

struct ListEvents
{
    std::vector<std::pair<int, int>> ofPanel; // (original id, row)
    std::vector<std::pair<int, int>> changed; // (old, new)
    bool veto = false;
    bool OnPanel(EventArgs* e)
    {
        auto* p = static_cast<EventOfPanel*>(e);
        // The list wraps an event raised inside a row: pOrgEvt is the original, iItem the row it
        // came from.
        ofPanel.emplace_back(p->pOrgEvt->id, p->iItem);
        return true;
    }
    bool OnChanging(EventArgs* e)
    {
        // The answer goes back on the event itself; with the flag set, the list keeps its old
        // selection.
        static_cast<EventLVSelChanging*>(e)->bCancel = veto ? TRUE : FALSE;
        return true;
    }
    bool OnChanged(EventArgs* e)
    {
        auto* c = static_cast<EventLVSelChanged*>(e);
        changed.emplace_back(c->iOldSel, c->iNewSel);
        return true;
    }
};

class ListViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kit.Started());
        // The bar takes 10 of the 200 pixels, leaving rows 190 wide: x 0 to 100 is the name, 100
        // to 190 the cell, and the bar lies beyond.
        host = kit.Build(L"<SOUI title=\"t\" width=\"300\" height=\"200\"><root>"
                         L"<listview name=\"lv\" pos=\"0,0\" size=\"200,100\" sbWidth=\"10px\">"
                         L"<template itemHeight=\"20px\" colorSelected=\"#0000ff\">"
                         L"<window name=\"txt_name\" pos=\"0,0\" size=\"100,20\"/>"
                         L"<window name=\"cell\" pos=\"100,0\" size=\"90,20\"/>"
                         L"</template></listview></root></SOUI>");
        ASSERT_NE(host, nullptr);
        lv = host->FindChildByName<SListView>(L"lv");
        ASSERT_NE(lv, nullptr);
        adapter.Attach(new CountingAdapter(1000));
        lv->SetAdapter(adapter);
        kit.Pump();
        // Subscribed after the adapter is set and pumped, so the recorder starts empty for the
        // test.
        lv->subscribeEvent(EVT_OFPANEL, Subscriber(&ListEvents::OnPanel, &events));
        lv->subscribeEvent(EVT_LC_SELCHANGING, Subscriber(&ListEvents::OnChanging, &events));
        lv->subscribeEvent(EVT_LC_SELCHANGED, Subscriber(&ListEvents::OnChanged, &events));
    }
    void Press(int x, int y)
    {
        SendMessageW(host->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, Pt(x, y));
        SendMessageW(host->m_hWnd, WM_LBUTTONUP, 0, Pt(x, y));
        kit.Pump();
    }

    KitFixture kit;
    SHostWnd* host = nullptr;
    SListView* lv = nullptr;
    CAutoRefPtr<CountingAdapter> adapter;
    ListEvents events;
};
} // namespace

TEST_F(ListViewTest, AThousandRowsMakePanelsOnlyForTheRowsInView)
{
    EXPECT_EQ(lv->GetShownBars(), SSB_VERT);
    // 20000 pixels of rows less the 100 in view: 19900 is the last position.
    EXPECT_EQ(lv->GetScrollMaxPos(TRUE), 1000 * 20 - 100);
    EXPECT_EQ(lv->GetVisibleCount(), 5);
    EXPECT_EQ(adapter->created, 5);
    EXPECT_EQ(lv->GetItemPanel(4)->GetWindowRect(), CRect(0, 80, 190, 100));
    EXPECT_EQ(lv->GetItemPanel(5), nullptr);
    EXPECT_EQ(lv->GetItemPanel(2)->FindChildByName(L"txt_name")->GetWindowText(), L"row 2");
}

TEST_F(ListViewTest, ScrollingReusesThePanels)
{
    // Half rows show at both ends: six rows, one more panel at most.
    lv->SetScrollPos(TRUE, 10, TRUE);
    // At position 10 the view runs from 10 to 110, which cuts rows 0 and 5 in half.
    EXPECT_EQ(lv->GetVisibleCount(), 6);
    EXPECT_EQ(lv->GetItemPanel(0)->GetWindowRect().top, -10);
    // A step of 37 is no multiple of the row height, so the views start at changing offsets inside
    // a row.
    for (int pos = 10; pos <= 19900; pos += 37)
        lv->SetScrollPos(TRUE, pos, TRUE);
    lv->OnScroll(TRUE, SB_BOTTOM, 0);
    EXPECT_EQ(lv->GetFirstVisibleItem(), 995);
    EXPECT_EQ(lv->GetItemPanel(999)->FindChildByName(L"txt_name")->GetWindowText(), L"row 999");
    // Five panels from the start and one for the sixth, partly shown row; the whole scroll added
    // no more.
    EXPECT_EQ(adapter->created, 6);
    EXPECT_EQ(adapter->panels.size(), 6u);
    // The wheel too.
    SendMessageW(host->m_hWnd, WM_MOUSEWHEEL, static_cast<WPARAM>(static_cast<WORD>(WHEEL_DELTA)) << 16, Pt(50, 50));
    EXPECT_EQ(lv->GetScrollPos(TRUE), 19900 - 20);
    EXPECT_EQ(adapter->panels.size(), 6u);
    // With a row's control focused, the wheel it leaves still scrolls the list.
    host->SetFocus(lv->GetItemPanel(996)->FindChildByName(L"txt_name"));
    // At 19880 the view holds rows 994 to 998, so row 996 has a panel to focus.
    SendMessageW(host->m_hWnd, WM_MOUSEWHEEL, static_cast<WPARAM>(static_cast<WORD>(WHEEL_DELTA)) << 16, Pt(50, 50));
    EXPECT_EQ(lv->GetScrollPos(TRUE), 19900 - 40);
}

TEST_F(ListViewTest, AnItemNoticeRefillsAndRedrawsThatRowOnly)
{
    // Throws away the damage gathered so far, so what is taken below comes from the notice alone.
    host->GetRoot()->TakeInvalidRect();
    adapter->filled.clear();
    adapter->suffix = L" changed";
    adapter->notifyItemDataChanged(3);
    EXPECT_EQ(adapter->filled, std::vector<int>{3});
    const CRect dirty = host->GetRoot()->TakeInvalidRect();
    // Checked first, as an empty rectangle would also equal its own intersection and pass the test
    // below.
    EXPECT_FALSE(dirty.IsRectEmpty());
    CRect inRow;
    inRow.IntersectRect(dirty, CRect(0, 60, 190, 80));
    EXPECT_EQ(inRow, dirty) << "only row 3";
    EXPECT_EQ(lv->GetItemPanel(3)->FindChildByName(L"txt_name")->GetWindowText(), L"row 3 changed");
    // The adapter would now give this row the suffix too; the old text shows it was not asked.
    EXPECT_EQ(lv->GetItemPanel(2)->FindChildByName(L"txt_name")->GetWindowText(), L"row 2");

    // A row out of view: nothing to fill or draw.
    adapter->notifyItemDataChanged(500);
    // Row 500 has no panel, so getView is not called and the record still holds the earlier 3
    // alone.
    EXPECT_EQ(adapter->filled, std::vector<int>{3});
    EXPECT_TRUE(host->GetRoot()->TakeInvalidRect().IsRectEmpty());
}

TEST_F(ListViewTest, ASubscriptionRepeatedInGetViewFiresOnceAndEventsCarryTheRow)
{
    // The same handler is subscribed on the same windows again and again, yet one press must be
    // told once.
    for (int i = 0; i < 4; ++i)
        adapter->notifyDataSetChanged(); // getView again each time
    lv->SetScrollPos(TRUE, 200, TRUE);
    lv->SetScrollPos(TRUE, 0, TRUE);
    Press(10, 45); // row 2's name
    EXPECT_EQ(adapter->pressed, std::vector<int>{2});
    EXPECT_NE(std::find(events.ofPanel.begin(), events.ofPanel.end(), std::make_pair(int(EVT_LBUTTONDOWN), 2)),
              events.ofPanel.end());
    EXPECT_NE(std::find(events.ofPanel.begin(), events.ofPanel.end(), std::make_pair(int(EVT_ITEMPANEL_CLICK), 2)),
              events.ofPanel.end());
    // The pressed row's panel is reused for row 12 after a scroll: the press tells 12.
    lv->SetScrollPos(TRUE, 200, TRUE);
    adapter->pressed.clear();
    // The same point is now 200 + 45 = 245 in the content, and 245 / 20 gives row 12.
    Press(10, 45);
    EXPECT_EQ(adapter->pressed, std::vector<int>{12});
}

TEST_F(ListViewTest, AButtonInARowClicksWithItsRow)
{
    SHostWnd* rows = kit.Build(L"<SOUI title=\"b\" width=\"200\" height=\"100\"><root>"
                               L"<listview name=\"blv\" pos=\"0,0\" size=\"200,100\">"
                               L"<template itemHeight=\"25px\"><window name=\"txt_name\" pos=\"0,0\" size=\"100,25\"/>"
                               L"<button name=\"btn_go\" pos=\"120,0\" size=\"60,25\" text=\"go\"/>"
                               L"</template></listview></root></SOUI>");
    ASSERT_NE(rows, nullptr);
    auto* list = rows->FindChildByName<SListView>(L"blv");
    CAutoRefPtr<CountingAdapter> source;
    source.Attach(new CountingAdapter(10));
    list->SetAdapter(source);
    ListEvents seen;
    list->subscribeEvent(EVT_OFPANEL, Subscriber(&ListEvents::OnPanel, &seen));
    SendMessageW(rows->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, Pt(150, 60)); // row 2's button
    SWindow* button = list->GetItemPanel(2)->FindChildByName(L"btn_go");
    EXPECT_TRUE(button->GetState() & WndFlag_PushDown);
    // Held, the pointer leaves the button: it no longer looks pushed, and a release there is no click.
    SendMessageW(rows->m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, Pt(150, 90));
    EXPECT_FALSE(button->GetState() & WndFlag_PushDown);
    // y 90 falls in row 3, so the release lands in another row than the press.
    SendMessageW(rows->m_hWnd, WM_LBUTTONUP, 0, Pt(150, 90));
    auto clicks = [&]
    { return std::count(seen.ofPanel.begin(), seen.ofPanel.end(), std::make_pair(int(EVT_CMD), 2)); };
    EXPECT_EQ(clicks(), 0);
    EXPECT_EQ(rows->GetCapture(), nullptr);
    SendMessageW(rows->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, Pt(150, 60));
    SendMessageW(rows->m_hWnd, WM_LBUTTONUP, 0, Pt(150, 60));
    EXPECT_EQ(clicks(), 1);
    EXPECT_EQ(rows->GetCapture(), nullptr);
    EXPECT_EQ(list->GetSel(), 2);
}

TEST_F(ListViewTest, AButtonDisabledWhileHeldLetsTheMouseGoAtItsRelease)
{
    SHostWnd* rows = kit.Build(L"<SOUI title=\"d\" width=\"300\" height=\"100\"><root>"
                               L"<listview name=\"dlv\" pos=\"0,0\" size=\"200,100\">"
                               L"<template itemHeight=\"25px\"><window name=\"txt_name\" pos=\"0,0\" size=\"100,25\"/>"
                               L"<button name=\"btn_go\" pos=\"120,0\" size=\"60,25\" text=\"go\"/>"
                               L"</template></listview>"
                               L"<window name=\"outside\" pos=\"220,0\" size=\"60,60\"/></root></SOUI>");
    ASSERT_NE(rows, nullptr);
    auto* list = rows->FindChildByName<SListView>(L"dlv");
    CAutoRefPtr<CountingAdapter> source;
    source.Attach(new CountingAdapter(3));
    list->SetAdapter(source);
    // As a connect button does: its press starts work that disables it until the work is done.
    struct Presses
    {
        SWindow* button = nullptr;
        int onButton = 0, outside = 0;
        bool OnButton(EventArgs*)
        {
            ++onButton;
            // Disabled inside its own press, so the release arrives when the button can no longer
            // take input.
            button->EnableWindow(FALSE);
            return true;
        }
        bool OnOutside(EventArgs*) { return ++outside, true; }
    } p;
    p.button = list->GetItemPanel(1)->FindChildByName(L"btn_go");
    p.button->subscribeEvent(EVT_LBUTTONDOWN, Subscriber(&Presses::OnButton, &p));
    rows->FindChildByName(L"outside")->subscribeEvent(EVT_LBUTTONDOWN, Subscriber(&Presses::OnOutside, &p));
    SendMessageW(rows->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, Pt(150, 35));
    SendMessageW(rows->m_hWnd, WM_LBUTTONUP, 0, Pt(150, 35));
    EXPECT_EQ(p.onButton, 1);
    EXPECT_EQ(rows->GetCapture(), nullptr) << "the row keeps the mouse";

    // The work is done and the button enabled again: a press elsewhere reaches what it is on.
    p.button->EnableWindow(TRUE);
    // x 250 is right of the list, which ends at 200, and on the window named outside; a capture
    // left on the row would take this press instead.
    SendMessageW(rows->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, Pt(250, 30));
    SendMessageW(rows->m_hWnd, WM_LBUTTONUP, 0, Pt(250, 30));
    EXPECT_EQ(p.outside, 1);
    EXPECT_EQ(p.onButton, 1) << "the press went to the row's button";
}

TEST_F(ListViewTest, AClickSelectsTheRowUnlessRefused)
{
    Press(150, 25); // row 1, outside the name
    EXPECT_EQ(lv->GetSel(), 1);
    ASSERT_EQ(events.changed.size(), 1u);
    EXPECT_EQ(events.changed[0], std::make_pair(-1, 1));
    EXPECT_TRUE(lv->GetItemPanel(1)->GetItemState() & WndState_ItemCheck);

    events.veto = true;
    // y 65 is row 3. The refusal stops the change before it happens, so no changed event is added
    // and row 3 stays unmarked.
    Press(150, 65);
    EXPECT_EQ(lv->GetSel(), 1);
    EXPECT_EQ(events.changed.size(), 1u);
    EXPECT_FALSE(lv->GetItemPanel(3)->GetItemState() & WndState_ItemCheck);

    events.veto = false;
    Press(150, 65);
    EXPECT_EQ(lv->GetSel(), 3);
    EXPECT_FALSE(lv->GetItemPanel(1)->GetItemState() & WndState_ItemCheck);
    // A press on the bar selects nothing.
    Press(195, 50);
    // x 195 is on the bar; at y 50 a press inside the rows would have chosen row 2.
    EXPECT_EQ(lv->GetSel(), 3);
}

TEST_F(ListViewTest, KeysMoveTheSelectionAndKeepItInView)
{
    host->SetFocus(lv);
    lv->SetSel(3);
    // The cases run in order, each from the state the last one left. Rows 0 to 4 fill the view, so
    // 4 still fits, 5 pushes the first row to 1, and 999 makes it 999 - 4 = 995; Down on the last
    // row and Up on the first stay put.
    struct Case
    {
        int key;
        int sel;
        int first;
    } cases[] = {
        {VK_DOWN, 4, 0}, {VK_DOWN, 5, 1}, {VK_END, 999, 995}, {VK_DOWN, 999, 995}, {VK_HOME, 0, 0}, {VK_UP, 0, 0},
    };
    for (const Case& c : cases)
    {
        SendMessageW(host->m_hWnd, WM_KEYDOWN, static_cast<WPARAM>(c.key), 0);
        EXPECT_EQ(lv->GetSel(), c.sel) << c.key;
        EXPECT_EQ(lv->GetFirstVisibleItem(), c.first) << c.key;
    }
}

TEST_F(ListViewTest, AShorterListDropsTheSelectionAndTheBar)
{
    // Both the selected row 7 and the position 300 lie beyond the new end at 3 x 20 = 60 pixels.
    lv->SetSel(7);
    lv->SetScrollPos(TRUE, 300, TRUE);
    adapter->m_count = 3;
    adapter->notifyDataSetChanged();
    EXPECT_EQ(lv->GetSel(), -1);
    EXPECT_EQ(lv->GetShownBars(), SSB_NULL);
    EXPECT_EQ(lv->GetScrollPos(TRUE), 0);
    EXPECT_EQ(lv->GetVisibleCount(), 3);
    EXPECT_EQ(lv->GetItemPanel(0)->GetWindowRect(), CRect(0, 0, 200, 20));
    lv->SetAdapter(nullptr);
    EXPECT_EQ(lv->GetVisibleCount(), 0);
}

TEST_F(ListViewTest, RowsOfAFlexibleTemplateAreAsHighAsTheirPanelsWant)
{
    // No itemHeight here, so a row takes the 30 pixels of its panel plus a divider of 2, a step of
    // 32.
    SHostWnd* flex = kit.Build(L"<SOUI title=\"f\" width=\"200\" height=\"100\"><root>"
                               L"<listview name=\"flex\" pos=\"0,0\" size=\"200,100\" dividerSize=\"2px\">"
                               L"<template defHeight=\"10px\" size=\"-2,30px\">"
                               L"<window name=\"txt_name\" pos=\"0,0\" size=\"100,20\"/>"
                               L"</template></listview></root></SOUI>");
    ASSERT_NE(flex, nullptr);
    auto* list = flex->FindChildByName<SListView>(L"flex");
    CAutoRefPtr<CountingAdapter> rows;
    rows.Attach(new CountingAdapter(10));
    list->SetAdapter(rows);
    EXPECT_FALSE(list->GetItemLocator()->IsFixHeight());
    EXPECT_EQ(list->GetItemPanel(1)->GetWindowRect(), CRect(0, 32, 188, 62));
    // Rows start at 0, 32, 64 and 96; the fourth shows its top 4 pixels.
    EXPECT_EQ(list->GetVisibleCount(), 4);
    // Rows not yet seen count at the default height until they are measured in view.
    list->OnScroll(TRUE, SB_BOTTOM, 0);
    // Measuring the rows at the first end makes the content longer, so a second jump is made to
    // reach the true end.
    list->OnScroll(TRUE, SB_BOTTOM, 0);
    EXPECT_EQ(list->GetScrollMaxPos(TRUE), 10 * 32 - 100);
    // Row 9 starts at 9 x 32 = 288, less the position 220 is 68; the 2 pixels below it are its
    // divider.
    EXPECT_EQ(list->GetItemPanel(9)->GetWindowRect(), CRect(0, 68, 188, 98));
}

TEST_F(ListViewTest, TextsInRowsAreTranslatedInTheirHostsContext)
{
    CAutoRefPtr<ITranslator> t;
    ASSERT_EQ(SUiContext::Get().Translators().CreateTranslator(&t), S_OK);
    SXmlDoc lang;
    ASSERT_TRUE(lang.LoadString(L"<language name=\"en\"><context name=\"text\"><item src=\"连接\">Connect</item>"
                                L"</context></language>"));
    ASSERT_TRUE(t->Load(lang.Root()));
    // Installed before the host is built, so the translator is there when the texts are first
    // looked up.
    SUiContext::Get().Translators().InstallTranslator(t);
    // trCtx stands on the host alone; the button in the template names no context and must get it
    // from there.
    SHostWnd* rows = kit.Build(L"<SOUI title=\"b\" trCtx=\"text\" width=\"200\" height=\"100\"><root>"
                               L"<listview name=\"blv\" pos=\"0,0\" size=\"200,100\">"
                               L"<template itemHeight=\"25px\"><window name=\"txt_name\" pos=\"0,0\" size=\"100,25\"/>"
                               L"<button name=\"btn_go\" pos=\"120,0\" size=\"60,25\" text=\"连接\" tip=\"连接\"/>"
                               L"</template></listview></root></SOUI>");
    ASSERT_NE(rows, nullptr);
    auto* list = rows->FindChildByName<SListView>(L"blv");
    CAutoRefPtr<CountingAdapter> source;
    source.Attach(new CountingAdapter(3));
    list->SetAdapter(source);
    kit.Pump();
    SWindow* button = list->GetItemPanel(1)->FindChildByName(L"btn_go");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->GetWindowText(), L"Connect");
    EXPECT_EQ(button->GetToolTipText(), L"Connect");
    EXPECT_EQ(button->TrText(L"连接"), L"Connect");
    // TRUE asks for the source text, which the translation leaves in place.
    EXPECT_EQ(button->GetWindowText(TRUE), L"连接");
}
