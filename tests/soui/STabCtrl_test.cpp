// Tabs, headless: one page shown at a time, filling the tab control; the shown page takes the
// clicks and the hidden ones neither draw nor take input.
#include "platform/soui/controls/STabCtrl.h"
#include "tests/support/KitFixture.h"

#include <gtest/gtest.h>

using namespace SOUI;

namespace
{
// Holds the sender of the latest press. OnPress is a free function with no object to write to, so
// the result has to live at file scope.
SStringW g_pressed;
bool OnPress(EventArgs* e)
{
    g_pressed = e->nameFrom;
    return true;
}

class TabTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kit.Started());
        g_pressed.clear();
    }
    // A null curSel leaves the attribute out altogether, which is a different case from an empty
    // one. The result is null both when no host came up and when "tab" is not an STabCtrl.
    STabCtrl* Build(const wchar_t* curSel)
    {
        std::wstring xml = L"<SOUI width=\"200\" height=\"150\"><root>"
                           L"<tabctrl name=\"tab\" pos=\"10,20,-10,-10\"";
        if (curSel)
            xml += std::wstring(L" curSel=\"") + curSel + L"\"";
        xml += L"><page name=\"p0\" title=\"一\"><window name=\"w0\" pos=\"0,0,-0,-0\"/></page>"
               L"<page name=\"p1\"><window name=\"w1\" pos=\"0,0,-0,-0\"/></page>"
               L"<page name=\"p2\"><window name=\"w2\" pos=\"0,0,-0,-0\"/></page>"
               L"</tabctrl></root></SOUI>";
        host = kit.Build(xml);
        return host ? dynamic_cast<STabCtrl*>(kit.Find(L"tab")) : nullptr;
    }
    // The index of the one visible page; -1 when none or more than one is.
    static int Shown(STabCtrl* tab)
    {
        int shown = -1, count = 0;
        for (int i = 0; i < tab->GetItemCount(); ++i)
            if (tab->GetItem(i)->IsVisible(TRUE))
            {
                shown = i;
                ++count;
            }
        return count == 1 ? shown : -1;
    }

    KitFixture kit;
    SHostWnd* host = nullptr;
};
} // namespace

TEST_F(TabTest, TheLayoutsSelectionShowsOnePage)
{
    const struct
    {
        const wchar_t* curSel;
        // Three pages make 0 to 2 the valid range: a missing attribute selects 0, and 9 ends on
        // the last page, 2.
        int shown;
    } rows[] = {{nullptr, 0}, {L"2", 2}, {L"9", 2}};
    for (const auto& r : rows)
    {
        STabCtrl* tab = Build(r.curSel);
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->GetItemCount(), 3);
        EXPECT_EQ(tab->GetCurSel(), r.shown);
        EXPECT_EQ(Shown(tab), r.shown);
        // The host is 200x150 and negative positions count from the far edge: 200-10=190 and
        // 150-10=140.
        EXPECT_TRUE(tab->GetItem(r.shown)->GetWindowRect() == CRect(10, 20, 190, 140)) << "the page fills the tab";
        EXPECT_EQ(tab->GetItem(0)->GetTitle(), L"一");
        host->DestroyWindow();
    }
}

TEST_F(TabTest, SelectingShowsThatPageAloneAndRedrawsTheTab)
{
    STabCtrl* tab = Build(nullptr);
    ASSERT_NE(tab, nullptr);
    // The steps run in order on one tab, so the refused indexes 3 and -1 must leave page 2, chosen
    // just before them, in place.
    const struct
    {
        int select;
        BOOL result;
        int shown;
        const wchar_t* clicked;
    } steps[] = {
        {1, TRUE, 1, L"w1"}, {2, TRUE, 2, L"w2"}, {3, FALSE, 2, L"w2"}, {-1, FALSE, 2, L"w2"}, {0, TRUE, 0, L"w0"},
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.select);
        kit.Pump();
        // Takes away whatever is still waiting to be redrawn, so that the rectangle read after
        // SetCurSel comes from the selection alone.
        host->GetRoot()->TakeInvalidRect();
        EXPECT_EQ(tab->SetCurSel(s.select), s.result);
        EXPECT_EQ(tab->GetCurSel(), s.shown);
        EXPECT_EQ(Shown(tab), s.shown);
        if (s.result)
        {
            CRect dirty = host->GetRoot()->TakeInvalidRect();
            CRect both;
            // The dirty area may be larger than the tab; the intersection equals the tab only if
            // all of it is covered.
            both.IntersectRect(dirty, tab->GetWindowRect());
            EXPECT_TRUE(both == tab->GetWindowRect()) << "the whole tab is drawn again";
        }
        EXPECT_TRUE(tab->GetItem(s.shown)->GetWindowRect() == tab->GetWindowRect());
        // The root hears a press on a page because events bubble up, and nameFrom still names the
        // window that was hit.
        host->GetRoot()->subscribeEvent(EVT_LBUTTONDOWN, Subscriber(&OnPress));
        kit.Click(host, 100, 80);
        EXPECT_EQ(g_pressed, s.clicked) << "the click reaches the shown page";
    }
    EXPECT_TRUE(tab->SetCurSel(L"p1"));
    EXPECT_EQ(Shown(tab), 1);
    EXPECT_FALSE(tab->SetCurSel(L"nope"));
    EXPECT_EQ(tab->GetPageIndex(L"p2"), 2);
}

TEST_F(TabTest, APageMovedInOrOutIsCountedAfterUpdatePages)
{
    STabCtrl* tab = Build(L"2");
    ASSERT_NE(tab, nullptr);
    SWindow* last = tab->GetItem(2);
    // RemoveChild only detaches the page. The pointer stays usable and is inserted again below.
    ASSERT_TRUE(tab->RemoveChild(last));
    tab->UpdatePages();
    EXPECT_EQ(tab->GetItemCount(), 2);
    EXPECT_EQ(tab->GetCurSel(), 1) << "the selection stays inside the pages";
    EXPECT_EQ(Shown(tab), 1);
    tab->InsertChild(last);
    tab->UpdatePages();
    // The returning page stays hidden and does not take the selection back; only SetCurSel(2)
    // shows it.
    EXPECT_EQ(Shown(tab), 1);
    EXPECT_TRUE(tab->SetCurSel(2));
    EXPECT_EQ(Shown(tab), 2);
}
