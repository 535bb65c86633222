// The combo box, headless: selection changes fire 19000 with the new index and nothing when the
// item stays; its list opens as a pop-up below it (above when there is no room) and a choice, Esc
// or a press outside end it.
#include "platform/soui/controls/SComboBox.h"
#include "platform/soui/controls/SPopupWnd.h"
#include "tests/support/KitFixture.h"
#include "tests/support/PopupDriver.h"

#include <gtest/gtest.h>

#include <vector>

using namespace SOUI;

namespace
{
// Filled by OnChange and shared by the tests below. SetUp and the table loops clear it, so a check
// sees just the events since the last clear, in the order they came.
std::vector<int> g_changes;
bool OnChange(EventArgs* e)
{
    // An event of another type is recorded as -100. No selection has that index (-1 means nothing
    // selected), so a wrong event shows up as a mismatch in the list instead of being dropped.
    auto* cb = dynamic_cast<EventCBSelChange*>(e);
    g_changes.push_back(cb ? cb->nCurSel : -100);
    return true;
}

class ComboTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kit.Started());
        g_changes.clear();
    }

public:
    // Makes a host at screen position x, y holding a combo of three items with item 1 selected.
    // OnChange is subscribed after the layout has been read, so g_changes holds what happens from
    // here on. Returns null when the host or the combo is missing; callers assert on that before
    // using it.
    SComboBox* Build(int x = 0, int y = 0)
    {
        host = kit.Build(L"<SOUI width=\"200\" height=\"100\"><root colorBkgnd=\"#ffffff\">"
                         L"<combobox name=\"cbx\" pos=\"10,10\" size=\"120,26\" curSel=\"1\" itemHeight=\"20\">"
                         L"<items><item text=\"高\" data=\"10\"/><item text=\"标准\" data=\"20\"/>"
                         L"<item text=\"低\" data=\"30\"/></items></combobox></root></SOUI>",
                         x, y);
        auto* cbx = host ? dynamic_cast<SComboBox*>(kit.Find(L"cbx")) : nullptr;
        if (cbx)
            cbx->subscribeEvent(EVT_CB_SELCHANGE, Subscriber(&OnChange));
        return cbx;
    }
    HWND List() { return SPopupWnd::Current() ? SPopupWnd::Current()->m_hWnd : nullptr; }
    // A press on the combo box opens its list, whose loop runs the driver's steps; returns once
    // the list is closed.
    void PressCombo(std::function<void()> whileOpen)
    {
        // The point (50, 20) lies inside the combo, which covers 10..130 by 10..36 of the client
        // area.
        kit.Move(host, 50, 20);
        PopupDriver::Mouse(host->m_hWnd, SDL_MOUSEBUTTONDOWN, 50, 20);
        drive.Then(std::move(whileOpen)); // after the press, so it runs inside the list's loop
        kit.Pump();
        // The release is sent once the list's loop has ended, so the press is complete before a
        // table test opens the list again.
        PopupDriver::Mouse(host->m_hWnd, SDL_MOUSEBUTTONUP, 50, 20);
        kit.Pump();
    }
    // Client point of item i in the open list (items 20 high below a 1-pixel frame).
    POINT ItemAt(int i) { return POINT{30, 1 + i * 20 + 10}; }

    // Declared before the driver, so it is built first and destroyed last.
    KitFixture kit;
    // Set by Build and null before it. PressCombo sends its input here, so Build has to come
    // first.
    SHostWnd* host = nullptr;
    PopupDriver drive;
};
} // namespace

TEST_F(ComboTest, TheLayoutsItemsAndSelectionAreReadWithoutAnEvent)
{
    SComboBox* cbx = Build();
    ASSERT_NE(cbx, nullptr);
    EXPECT_EQ(cbx->GetCount(), 3);
    EXPECT_EQ(cbx->GetCurSel(), 1);
    EXPECT_EQ(cbx->GetItemText(2), L"低");
    EXPECT_EQ(cbx->GetItemData(0), 10);
    SStringW text;
    // The return value is the length of the text: 2 for the two characters of item 1, and -1 for
    // index 3, which is one past the last item.
    EXPECT_EQ(cbx->GetLBText(1, text), 2);
    EXPECT_EQ(text, L"标准");
    EXPECT_EQ(cbx->GetLBText(3, text), -1);
    EXPECT_TRUE(g_changes.empty());
    EXPECT_TRUE(cbx->IsClass(L"window"));
}

TEST_F(ComboTest, SetCurSelFiresOnlyOnAChange)
{
    SComboBox* cbx = Build();
    ASSERT_NE(cbx, nullptr);
    // The rows run in order on one combo, and each starts from the selection the row before it
    // left. The refused rows (3 and -2) therefore still expect item 2, while -1 is accepted and
    // means no selection.
    const struct
    {
        int select;
        BOOL result;
        int cur;
        std::vector<int> events;
        bool redraw;
    } steps[] = {
        {2, TRUE, 2, {2}, true},
        {2, TRUE, 2, {}, false},    // the same item again
        {3, FALSE, 2, {}, false},   // past the items
        {-2, FALSE, 2, {}, false},  // before them
        {0, TRUE, 0, {0}, true},
        {-1, TRUE, -1, {-1}, true}, // cleared: the handler's check puts item 0 back
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.select);
        // Painting what is pending and then taking the invalid rectangle leaves nothing dirty, so
        // the area read after SetCurSel comes from that call alone.
        kit.Pump();
        host->GetRoot()->TakeInvalidRect();
        g_changes.clear();
        EXPECT_EQ(cbx->SetCurSel(s.select), s.result);
        EXPECT_EQ(cbx->GetCurSel(), s.cur);
        EXPECT_EQ(g_changes, s.events);
        const CRect dirty = host->GetRoot()->TakeInvalidRect();
        EXPECT_EQ(!dirty.IsRectEmpty(), s.redraw);
        if (s.redraw)
            EXPECT_TRUE(dirty == cbx->GetWindowRect());
    }
}

// The selection follows its item, not its index. Item 1 is selected at first; inserting before it
// makes it 2, appending (position -1, which lands at index 4) leaves it, deleting item 0 brings it
// back to 1, and deleting item 1 itself gives -1. Index 9 is past the end and is refused.
TEST_F(ComboTest, ItemsAddedAndRemovedKeepTheSelectedItem)
{
    SComboBox* cbx = Build();
    ASSERT_NE(cbx, nullptr);
    EXPECT_EQ(cbx->InsertItem(0, L"first", 5), 0);
    EXPECT_EQ(cbx->GetCurSel(), 2) << "still 标准";
    EXPECT_EQ(cbx->InsertItem(-1, L"last"), 4);
    EXPECT_TRUE(cbx->DeleteString(0));
    EXPECT_EQ(cbx->GetCurSel(), 1);
    EXPECT_TRUE(cbx->DeleteString(1));
    EXPECT_EQ(cbx->GetCurSel(), -1) << "the selected item went away";
    EXPECT_FALSE(cbx->DeleteString(9));
    cbx->ResetContent();
    EXPECT_EQ(cbx->GetCount(), 0);
    EXPECT_TRUE(g_changes.empty()) << "changes of the list are not selection changes";
}

TEST_F(ComboTest, TheDropDownListChoosesOrCancels)
{
    SComboBox* cbx = Build(100, 100);
    ASSERT_NE(cbx, nullptr);
    // One combo serves all the cases in this order: the first click moves the selection from 1 to
    // 2, the next three leave it at 2, and the Up key then takes it to 1. Moving or removing a
    // case changes what the later ones must expect. The outside press at (190, 90) misses both the
    // combo and its list.
    const struct
    {
        const char* what;
        std::function<void(ComboTest&)> act;
        int cur;
        std::vector<int> events;
    } cases[] = {
        {"click on another item",
         [](ComboTest& t) { PopupDriver::Click(t.List(), t.ItemAt(2).x, t.ItemAt(2).y); }, 2, {2}},
        {"click on the item already selected",
         [](ComboTest& t) { PopupDriver::Click(t.List(), t.ItemAt(2).x, t.ItemAt(2).y); }, 2, {}},
        {"Esc", [](ComboTest&) { PopupDriver::Key(SDLK_ESCAPE); }, 2, {}},
        {"press outside", [](ComboTest& t) { PopupDriver::Click(t.host->m_hWnd, 190, 90); }, 2, {}},
        {"keys up and Enter",
         [](ComboTest&)
         {
             PopupDriver::Key(SDLK_UP);
             PopupDriver::Key(SDLK_RETURN);
         },
         1, {1}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        g_changes.clear();
        // Noted inside the list's loop, because the list is already gone when PressCombo returns.
        bool opened = false;
        PressCombo(
            [&]
            {
                opened = cbx->GetDroppedState() && List() != nullptr;
                // Each act has to end the list, or its loop goes on and PressCombo does not
                // return.
                c.act(*this);
            });
        EXPECT_TRUE(opened);
        EXPECT_FALSE(cbx->GetDroppedState());
        EXPECT_EQ(List(), nullptr);
        EXPECT_EQ(cbx->GetCurSel(), c.cur);
        EXPECT_EQ(g_changes, c.events);
    }
}

TEST_F(ComboTest, TheListOpensBelowOrAboveAndStaysOnTheMonitor)
{
    RECT work{};
    ASSERT_TRUE(PopupDriver::PrimaryWorkArea(&work));
    // The combo's lower edge is 36 pixels below the host's top. A host placed 60 above the bottom
    // of the work area leaves 24 pixels under the combo, too few for a list of 62, so that list
    // must open upwards.
    const struct
    {
        const char* where;
        POINT host;
        bool above;
    } places[] = {
        {"room below", {work.left + 20, work.top + 20}, false},
        {"at the bottom of the screen", {work.left + 20, work.bottom - 60}, true},
    };
    for (const auto& p : places)
    {
        SCOPED_TRACE(p.where);
        SComboBox* cbx = Build(p.host.x, p.host.y);
        ASSERT_NE(cbx, nullptr);
        RECT list{0, 0, 0, 0};
        PressCombo(
            [&]
            {
                ::GetWindowRect(List(), &list);
                PopupDriver::Key(SDLK_ESCAPE);
            });
        // The control's rectangle is relative to the host, the list's to the screen. Adding the
        // host's position makes the two comparable.
        CRect box = cbx->GetWindowRect();
        box.OffsetRect(p.host.x, p.host.y);
        EXPECT_EQ(list.left, box.left);
        EXPECT_EQ(list.right - list.left, box.Width());
        EXPECT_EQ(list.bottom - list.top, 3 * 20 + 2) << "every item, and the frame";
        if (p.above)
            EXPECT_EQ(list.bottom, box.top);
        else
            EXPECT_EQ(list.top, box.bottom);
        EXPECT_LE(list.bottom, work.bottom);
        EXPECT_GE(list.top, work.top);
        host->DestroyWindow();
    }
}

TEST_F(ComboTest, PopupPlacementTable)
{
    RECT work{};
    ASSERT_TRUE(PopupDriver::PrimaryWorkArea(&work));
    const CRect w(work);
    const struct
    {
        POINT at;
        CSize size;
        // The screen y on which the pop-up's bottom edge rests when there is no room below "at".
        int flip;
        CRect want;
    } rows[] = {
        {{w.left + 10, w.top + 10}, {50, 40}, w.top + 10, CRect(w.left + 10, w.top + 10, w.left + 60, w.top + 50)},
        {{w.right - 10, w.top + 10}, {50, 40}, w.top + 10, CRect(w.right - 50, w.top + 10, w.right, w.top + 50)},
        {{w.left, w.bottom - 10}, {50, 40}, w.bottom - 30, CRect(w.left, w.bottom - 70, w.left + 50, w.bottom - 30)},
        {{w.left, w.top + 5}, {50, 40000}, w.top + 5, CRect(w.left, w.top, w.left + 50, w.bottom)},
    };
    // Row 2 would pass the right edge by 40 and is moved left to end on it. Row 3 would pass the
    // bottom by 30, so its bottom goes to flip (bottom - 30) and its top to bottom - 70. Row 4 is
    // too tall for either side and is cut to the height of the work area.
    for (const auto& r : rows)
    {
        const CRect got = SPopupWnd::Place(r.at, r.size, r.flip);
        EXPECT_TRUE(got == r.want) << got.left << "," << got.top << "," << got.right << "," << got.bottom;
    }
}

TEST_F(ComboTest, ACombosListEndsWhenTheComboGoesAwayWhileItIsOpen)
{
    SComboBox* cbx = Build();
    ASSERT_NE(cbx, nullptr);
    PressCombo(
        [&]
        {
            // The handle is taken while the list is surely open; after DestroyChild, List() may
            // give null.
            HWND list = List();
            host->GetRoot()->DestroyChild(cbx);
            // Gives the list's loop an event to handle after its combo has gone. The loop must end
            // without touching the combo, and from here on the test uses the name and not the cbx
            // pointer.
            PopupDriver::Mouse(list, SDL_MOUSEMOTION, ItemAt(0).x, ItemAt(0).y);
        });
    EXPECT_EQ(List(), nullptr);
    EXPECT_EQ(kit.Find(L"cbx"), nullptr);
    EXPECT_TRUE(g_changes.empty());
}
