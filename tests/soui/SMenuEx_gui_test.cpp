// The pop-up menu on a private Xvfb, as X shows it: opened near the screen's corner it is kept on
// the screen, drawn over its owner with its items' texts, and the item under the pointer is lit.
// The screenshot stays in build/gui-shots/ for a person to see.
#include "platform/soui/controls/SComboBox.h"
#include "platform/soui/controls/SMenuEx.h"
#include "platform/soui/controls/SPopupWnd.h"
#include "tests/support/KitFixture.h"
#include "tests/support/PopupDriver.h"
#include "tests/support/XScreenshot.h"
#include "tests/support/XvfbServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace SOUI;

namespace
{
struct Look
{
    std::string display;
    std::chrono::steady_clock::time_point deadline;
    CRect menu;  // screen
    CPoint lit;  // a point of the hot item, not on its text
    CPoint plain; // a point of another item
    XScreenshot shot;
    bool seen = false;
} g_look;

bool Showing(const XScreenshot& s)
{
    return s.At(g_look.lit.x, g_look.lit.y) == 0xE5F1FB && s.At(g_look.plain.x, g_look.plain.y) == 0xFFFFFF;
}

// Looks at the screen every 100 ms while the menu runs, until X shows it lit (bounded).
void Watch(HWND hwnd, UINT, UINT_PTR id, DWORD)
{
    XScreenshot s;
    if (s.Take(g_look.display))
    {
        g_look.shot = s;
        g_look.seen = Showing(s);
    }
    if (g_look.seen || std::chrono::steady_clock::now() > g_look.deadline)
    {
        KillTimer(hwnd, id);
        if (SPopupWnd* popup = SPopupWnd::Current())
            popup->EndPopup(0);
    }
}

int DarkPixels(const XScreenshot& s, const CRect& r)
{
    int dark = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
        {
            const std::uint32_t c = s.At(x, y);
            dark += ((c >> 16) + ((c >> 8) & 0xFF) + (c & 0xFF)) / 3 < 160; // ink, blue or grey
        }
    return dark;
}

// A 400x300 Xvfb with the kit on the real clock, and a window whose timer runs the watcher.
class MenuGui : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x.Ok()) << "Xvfb did not start";
        kit = std::make_unique<KitFixture>(false);
        ASSERT_TRUE(kit->Started());
        timerWnd = MakeWindow(&rec);
        g_look = Look{};
        g_look.display = x.Display();
    }
    void TearDown() override
    {
        if (timerWnd)
            DestroyWindow(timerWnd);
    }
    // Looks at the screen from now on until X shows the lit item (bounded).
    void StartWatching()
    {
        g_look.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        SetTimer(timerWnd, 1, 100, Watch);
    }

    XvfbServer x{400, 300};
    std::unique_ptr<KitFixture> kit;
    Recorder rec;
    HWND timerWnd = nullptr;
};
} // namespace

TEST_F(MenuGui, AMenuNearTheCornerIsKeptOnTheScreenAndDrawn)
{
    SHostWnd* owner =
        kit->Build(L"<SOUI width=\"300\" height=\"200\"><root colorBkgnd=\"#3060C0\"/></SOUI>", 80, 80);
    ASSERT_NE(owner, nullptr);
    SMenuEx menu;
    SXmlDoc doc;
    ASSERT_TRUE(doc.LoadString(L"<menu itemHeight=\"32\" minWidth=\"100\">"
                               L"<menuItem id=\"888\" text=\"设置\"/><sep/>"
                               L"<menuItem id=\"1\" text=\"软件教程\"/><menuItem id=\"4\" text=\"Check for Updates\"/>"
                               L"</menu>"));
    ASSERT_TRUE(menu.LoadMenu(doc.Root()));

    PopupDriver drive;
    RECT shown{0, 0, 0, 0};
    drive.Then(
        [&]
        {
            HWND popup = menu.GetHost()->m_hWnd;
            ::GetWindowRect(popup, &shown);
            g_look.menu = CRect(shown);
            const CRect one = menu.GetMenuItem(1)->GetWindowRect();
            const CRect other = menu.GetMenuItem(888)->GetWindowRect();
            PopupDriver::Mouse(popup, SDL_MOUSEMOTION, one.left + 4, one.CenterPoint().y);
            g_look.lit = CPoint(shown.left + one.left + 4, shown.top + one.CenterPoint().y);
            g_look.plain = CPoint(shown.left + other.left + 4, shown.top + other.CenterPoint().y);
            StartWatching();
        });
    EXPECT_EQ(menu.TrackPopupMenu(0, 390, 290, owner->m_hWnd), 0u);

    ASSERT_GT(g_look.shot.width, 0) << "no screenshot";
    EXPECT_TRUE(g_look.shot.SavePng(XScreenshot::KeptPath("SMenuEx_gui.png")));
    EXPECT_TRUE(g_look.seen) << "X did not show the menu with its lit item";
    // Kept on the 400x300 screen, though asked for at (390, 290).
    EXPECT_GE(shown.left, 0);
    EXPECT_GE(shown.top, 0);
    EXPECT_EQ(shown.right, 400);
    EXPECT_LE(shown.bottom, 300);
    EXPECT_LT(shown.top, 290) << "above the point: no room below it";
    // Its texts are drawn, in Chinese and Latin, and the owner shows beside it.
    for (int id : {888, 1, 4})
    {
        CRect r = menu.GetMenuItem(id)->GetWindowRect();
        r.OffsetRect(shown.left, shown.top);
        EXPECT_GT(DarkPixels(g_look.shot, r), 20) << "text of item " << id;
    }
    EXPECT_EQ(g_look.shot.At(shown.left - 5, 100), 0x3060C0u) << "the owner, left of the menu";
}

TEST_F(MenuGui, AComboBoxsListAtTheScreensBottomOpensAboveIt)
{
    SHostWnd* host =
        kit->Build(L"<SOUI width=\"240\" height=\"60\"><root colorBkgnd=\"#3060C0\">"
                   L"<combobox name=\"cbx\" pos=\"20,20\" size=\"160,26\" curSel=\"1\" itemHeight=\"24\">"
                   L"<items><item text=\"1080P    1920*1080\"/><item text=\"720P     1280*720\"/>"
                   L"<item text=\"无限制\"/></items></combobox></root></SOUI>",
                   60, 230);
    ASSERT_NE(host, nullptr);
    auto* cbx = dynamic_cast<SComboBox*>(kit->Find(L"cbx"));
    ASSERT_NE(cbx, nullptr);
    PopupDriver drive;
    RECT shown{0, 0, 0, 0};
    kit->Move(host, 40, 30);
    PopupDriver::Mouse(host->m_hWnd, SDL_MOUSEBUTTONDOWN, 40, 30);
    drive.Then(
        [&]
        {
            ::GetWindowRect(SPopupWnd::Current()->m_hWnd, &shown);
            // The selected item (1) is lit; item 0 is not.
            g_look.lit = CPoint(shown.left + 3, shown.top + 1 + 24 + 12);
            g_look.plain = CPoint(shown.left + 3, shown.top + 1 + 12);
            StartWatching();
        });
    kit->Pump();
    PopupDriver::Mouse(host->m_hWnd, SDL_MOUSEBUTTONUP, 40, 30);
    kit->Pump();

    ASSERT_GT(g_look.shot.width, 0) << "no screenshot";
    EXPECT_TRUE(g_look.shot.SavePng(XScreenshot::KeptPath("SComboBox_gui.png")));
    EXPECT_TRUE(g_look.seen) << "X did not show the list with its lit item";
    EXPECT_EQ(shown.bottom, 230 + 20) << "above the combo box: no room below it";
    EXPECT_EQ(shown.left, 60 + 20);
    EXPECT_EQ(shown.bottom - shown.top, 3 * 24 + 2);
    for (int i = 0; i < 3; ++i)
        EXPECT_GT(DarkPixels(g_look.shot, CRect(shown.left + 4, shown.top + 1 + i * 24, shown.right - 4,
                                                shown.top + 1 + (i + 1) * 24)),
                  10)
            << "text of item " << i;
    EXPECT_EQ(cbx->GetCurSel(), 1) << "closed by the watcher: nothing chosen";
}
