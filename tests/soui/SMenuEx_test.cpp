// The pop-up menu, headless: what is chosen comes back and reaches the owner as WM_COMMAND (id, 0);
// Esc, a press outside and EndMenu(0) choose nothing; item events reach the owner's handlers; a
// worker's send is served while the menu is open; the menu stays on its monitor.
#include "platform/soui/controls/SMenuEx.h"
#include "platform/soui/res/SSkinPool.h"
#include "platform/soui/res/SUiContext.h"
#include "platform/soui/sdl/SdlWindowSystem.h"
#include "tests/support/KitFixture.h"
#include "tests/support/PopupDriver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace SOUI;

namespace
{
constexpr UINT kAsk = WM_USER + 5;

// The item with id 888 carries data 7, which OnItemPress reads back, and item 4 is disabled. Three
// items of 30 and a separator set the height that the size test expects.
const wchar_t* const kMenu = L"<menu itemHeight=\"30\" width=\"120\" trCtx=\"menu\">"
                             L"<menuItem id=\"888\" name=\"m_settings\" text=\"设置\" data=\"7\"/>"
                             L"<sep/>"
                             L"<menuItem id=\"1\" name=\"m_guide\" text=\"软件教程\"/>"
                             L"<menuItem id=\"4\" name=\"m_off\" text=\"检查更新\" enable=\"0\"/>"
                             L"</menu>";

// The owner: records its WM_COMMANDs and answers a worker's kAsk while a menu runs.
class Owner : public SHostWnd
{
public:
    std::vector<std::pair<WPARAM, LPARAM>> commands;
    std::atomic<bool> askedDuringMenu{false};
    // A WM_COMMAND is only noted and still goes on to SHostWnd, while kAsk is answered here in
    // full.
    BOOL ProcessWindowMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res, DWORD id) override
    {
        if (msg == WM_COMMAND)
            commands.emplace_back(wp, lp);
        if (msg == kAsk)
        {
            askedDuringMenu = SMenuEx::IsMenuRunning();
            // Ends the menu as if item 888 had been chosen: TrackPopupMenu then returns 888 and
            // the owner gets a WM_COMMAND with 888.
            SMenuEx::EndMenu(888);
            res = 42;
            return TRUE;
        }
        return SHostWnd::ProcessWindowMessage(h, msg, wp, lp, res, id);
    }
};

SStringW g_pressedName;
ULONG_PTR g_pressedData = 0;
int g_ownerPresses = 0;
bool OnItemPress(EventArgs* e)
{
    g_pressedName = e->nameFrom;
    // A sender that is no SWindow leaves the data as it was. For m_settings the value is the 7 of
    // its data attribute.
    if (auto* w = dynamic_cast<SWindow*>(e->sender))
        g_pressedData = w->GetUserData();
    if (e->nameFrom == L"m_settings")
        SMenuEx::EndMenu(0); // a colour pick ends the menu itself
    return true;
}
// Subscribed on the root, where presses on child windows arrive too, so the name tells whether
// owner_button was hit.
bool OnOwnerPress(EventArgs* e)
{
    if (e->nameFrom == L"owner_button")
        ++g_ownerPresses;
    return true;
}

class MenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kit.Started());
        SXmlDoc doc;
        ASSERT_TRUE(doc.LoadString(L"<SOUI width=\"300\" height=\"200\"><root colorBkgnd=\"#ffffff\">"
                                   L"<window name=\"owner_button\" pos=\"0,0\" size=\"300,200\"/></root></SOUI>"));
        ASSERT_TRUE(owner.InitFromXml(doc.Root()));
        ASSERT_TRUE(owner.CreateEx(nullptr, WS_POPUP, 0, 100, 100, 0, 0));
        ShowWindow(owner.m_hWnd, SW_SHOWNORMAL);
        kit.Pump();
        g_pressedName.clear();
        g_pressedData = 0;
        g_ownerPresses = 0;
        owner.GetRoot()->subscribeEvent(EVT_LBUTTONDOWN, Subscriber(&OnOwnerPress));
        SXmlDoc menuDoc;
        ASSERT_TRUE(menuDoc.LoadString(kMenu));
        ASSERT_TRUE(menu.LoadMenu(menuDoc.Root()));
    }
    void TearDown() override { owner.DestroyWindow(); }

public:

    // Null once the menu has closed, so call it from a drive step, while the menu is open.
    HWND Popup() { return menu.GetHost()->m_hWnd; }
    CPoint ItemCentre(int id) { return menu.GetMenuItem(id)->GetWindowRect().CenterPoint(); }

    // Declared first so that it is destroyed last, after the owner, the menu and the driver that
    // work on top of it.
    KitFixture kit;
    Owner owner;
    SMenuEx menu;
    PopupDriver drive;
};
} // namespace

TEST_F(MenuTest, WhatEndsTheMenuAndWhatTheOwnerGets)
{
    struct Case
    {
        const char* what;
        UINT flags;
        // Runs from a drive step inside the menu's own loop. The press outside is at (150,150) of
        // an owner placed at (100,100), so at (250,250) on the screen, while a menu opened at
        // (120,120) ends at (244,219).
        std::function<void(MenuTest&)> act;
        UINT returned;
        // Empty also for TPM_RETURNCMD, where the id is only returned and no WM_COMMAND is sent.
        std::vector<WPARAM> commands;
    } cases[] = {
        {"click on an item", 0,
         [](MenuTest& t) { PopupDriver::Click(t.Popup(), t.ItemCentre(1).x, t.ItemCentre(1).y); }, 1, {1}},
        {"click with TPM_RETURNCMD", TPM_RETURNCMD,
         [](MenuTest& t) { PopupDriver::Click(t.Popup(), t.ItemCentre(1).x, t.ItemCentre(1).y); }, 1, {}},
        {"Esc", 0, [](MenuTest&) { PopupDriver::Key(SDLK_ESCAPE); }, 0, {}},
        {"press outside, on the owner", 0,
         [](MenuTest& t) { PopupDriver::Click(t.owner.m_hWnd, 150, 150); }, 0, {}},
        {"EndMenu(4) from code", 0, [](MenuTest&) { SMenuEx::EndMenu(4); }, 4, {4}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        owner.commands.clear();
        // Queued first, because TrackPopupMenu does not return until the menu has ended; a step
        // added after it would come too late.
        drive.Then([&] { c.act(*this); });
        const UINT id = menu.TrackPopupMenu(c.flags, 120, 120, owner.m_hWnd);
        EXPECT_EQ(id, c.returned);
        std::vector<WPARAM> got;
        for (const auto& [wp, lp] : owner.commands)
        {
            got.push_back(wp);
            EXPECT_EQ(lp, 0);
        }
        EXPECT_EQ(got, c.commands);
        EXPECT_FALSE(SMenuEx::IsMenuRunning());
        EXPECT_EQ(Popup(), nullptr) << "the pop-up window is gone";
        // Lets anything left over from the closing press be delivered now, so that a press passed
        // on to the owner would show in g_ownerPresses.
        kit.Pump();
    }
    EXPECT_EQ(g_ownerPresses, 0) << "the press that closed the menu reached nothing beneath";
}

TEST_F(MenuTest, ADisabledItemOrTheOpeningReleaseChoosesNothing)
{
    bool stillOpen[2] = {false, false};
    // The release of the press that opened the menu lands on an item: no choice.
    drive.Then([&] { PopupDriver::Mouse(Popup(), SDL_MOUSEBUTTONUP, ItemCentre(1).x, ItemCentre(1).y); });
    drive.Then([&] { stillOpen[0] = SMenuEx::IsMenuRunning(); });
    drive.Then([&] { PopupDriver::Click(Popup(), ItemCentre(4).x, ItemCentre(4).y); });
    drive.Then([&] { stillOpen[1] = SMenuEx::IsMenuRunning(); });
    // None of the steps before may end the menu, and without Esc TrackPopupMenu would go on
    // waiting.
    drive.Then([] { PopupDriver::Key(SDLK_ESCAPE); });
    EXPECT_EQ(menu.TrackPopupMenu(0, 120, 120, owner.m_hWnd), 0u);
    EXPECT_TRUE(stillOpen[0]);
    EXPECT_TRUE(stillOpen[1]);
    EXPECT_TRUE(owner.commands.empty());
}

TEST_F(MenuTest, AnItemsPressReachesTheOwnersHandlersWhichMayEndTheMenu)
{
    // The item belongs to the pop-up, yet its press reaches handlers on the owner's root.
    // OnItemPress ends the menu with 0 during the press, so 888 is neither returned nor sent.
    owner.GetRoot()->subscribeEvent(L"on_mouse_lbutton_down", Subscriber(&OnItemPress));
    drive.Then([&] { PopupDriver::Click(Popup(), ItemCentre(888).x, ItemCentre(888).y); });
    EXPECT_EQ(menu.TrackPopupMenu(0, 120, 120, owner.m_hWnd), 0u);
    EXPECT_EQ(g_pressedName, L"m_settings");
    EXPECT_EQ(g_pressedData, 7u);
    EXPECT_TRUE(owner.commands.empty()) << "EndMenu(0) sends no command";
}

TEST_F(MenuTest, AWorkersSendIsServedWhileTheMenuIsOpen)
{
    std::thread worker;
    std::atomic<LRESULT> answer{0};
    // The worker starts only when the menu is open. Its send blocks until the owner's thread, busy
    // inside TrackPopupMenu, answers with 42, and the handler that answers also ends the menu.
    drive.Then([&] { worker = std::thread([&] { answer = SendMessageW(owner.m_hWnd, kAsk, 0, 0); }); });
    const UINT id = menu.TrackPopupMenu(0, 120, 120, owner.m_hWnd);
    worker.join();
    EXPECT_TRUE(owner.askedDuringMenu.load());
    EXPECT_EQ(answer.load(), 42);
    EXPECT_EQ(id, 888u);
    ASSERT_EQ(owner.commands.size(), 1u);
    EXPECT_EQ(owner.commands[0].first, 888u);
}

TEST_F(MenuTest, AQuitOfTheThreadEndsTheMenuAndReachesTheOuterLoop)
{
    drive.Then([] { PostQuitMessage(9); });
    EXPECT_EQ(menu.TrackPopupMenu(0, 120, 120, owner.m_hWnd), 0u);
    MSG msg;
    // The menu's loop has ended on the quit, which must still be in the queue with its code.
    // Taking it out here also keeps it from ending a later loop on this thread.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 9u);
}

TEST_F(MenuTest, TheMenuIsSizedForItsItemsAndKeptOnItsMonitor)
{
    RECT work{};
    ASSERT_TRUE(PopupDriver::PrimaryWorkArea(&work));
    const struct
    {
        const char* where;
        POINT at;
    } points[] = {
        {"inside", {work.left + 10, work.top + 10}},
        {"at the bottom-right corner", {work.right - 5, work.bottom - 5}},
        {"off the left and top", {work.left - 50, work.top - 50}},
    };
    for (const auto& p : points)
    {
        SCOPED_TRACE(p.where);
        // Filled in while the menu is open, because the pop-up window is gone once TrackPopupMenu
        // returns.
        RECT shown{0, 0, 0, 0};
        CRect item;
        drive.Then(
            [&]
            {
                ::GetWindowRect(Popup(), &shown);
                item = menu.GetMenuItem(1)->GetWindowRect();
                SMenuEx::EndMenu(0);
            });
        menu.TrackPopupMenu(0, p.at.x, p.at.y, owner.m_hWnd);
        EXPECT_EQ(shown.right - shown.left, 120 + 4) << "width plus the padding";
        EXPECT_EQ(shown.bottom - shown.top, 3 * 30 + 5 + 4) << "three items, a separator, the padding";
        EXPECT_GE(shown.left, work.left);
        EXPECT_GE(shown.top, work.top);
        EXPECT_LE(shown.right, work.right);
        EXPECT_LE(shown.bottom, work.bottom);
        EXPECT_EQ(item.Height(), 30);
        if (p.at.x == work.left + 10)
        {
            EXPECT_EQ(shown.left, p.at.x);
            EXPECT_EQ(shown.top, p.at.y);
        }
    }
}

TEST_F(MenuTest, AtTwiceTheScaleItemsAreTwiceAsHigh)
{
    RECT shown{0, 0, 0, 0};
    drive.Then(
        [&]
        {
            ::GetWindowRect(Popup(), &shown);
            SMenuEx::EndMenu(0);
        });
    // The last argument is the scale in percent, and the padding grows with it: 2 * (120 + 4) =
    // 248 wide.
    menu.TrackPopupMenu(0, 10, 10, owner.m_hWnd, 200);
    EXPECT_EQ(shown.right - shown.left, 2 * (120 + 4));
    EXPECT_EQ(menu.GetMenuItem(1)->GetWindowRect().Height(), 60);
}

// A separator is not an item, so the first menu counts as empty.
TEST(MenuLoad, AMenuWithoutItemsOrAMissingResourceDoesNotLoad)
{
    SMenuEx menu;
    SXmlDoc doc;
    ASSERT_TRUE(doc.LoadString(L"<menu><sep/></menu>"));
    EXPECT_FALSE(menu.LoadMenu(doc.Root()));
    EXPECT_FALSE(menu.LoadMenu(L"SMENUEX:no_such_menu"));
    EXPECT_EQ(menu.TrackPopupMenu(0, 0, 0, nullptr), 0u) << "an unloaded menu opens nothing";
}

namespace
{
// An image list of seven 20x20 colour slices, as the paint window's colour menu uses.
class Swatches : public TObjRefImpl<ISkinObj>
{
public:
    // A different colour for each state, so a wrong slice shows: state 0 is (0,200,250) and state
    // 3 is (90,200,160). Up to state 6 the parts stay within a byte.
    static COLORREF Colour(int state) { return RGBA(static_cast<BYTE>(30 * state), 200, static_cast<BYTE>(250 - 30 * state), 255); }
    SStringW GetClassName() const override { return L"imglist"; }
    SStringW GetName() const override { return L"test_swatches"; }
    HRESULT SetAttribute(const SStringW&, const SStringW&) override { return E_FAIL; }
    void OnInitFinished() override {}
    int GetStates() const override { return 7; }
    CSize GetSkinSize() const override { return CSize(20, 20); }
    void DrawByState(IRenderTarget* rt, const RECT& rc, int state, BYTE) override { rt->FillSolidRect(rc, Colour(state)); }
    int GetScale() const override { return 100; }
    // Hands back itself with one more reference, so the slices are 20 pixels at whatever scale is
    // asked.
    CAutoRefPtr<ISkinObj> Scale(int) override { return CAutoRefPtr<ISkinObj>(this); }
};
} // namespace

TEST_F(MenuTest, IconItemsShowTheirSliceOfTheImageListAndCarryTheirData)
{
    auto pool = MakeRef<SSkinPool>();
    pool->AddSkin(MakeRef<Swatches>());
    // Pushed before LoadMenu, so that the menu can find test_swatches by name, and popped again
    // below so that later tests do not see it.
    SUiContext::Get().Skins().PushSkinPool(pool);
    SMenuEx colours;
    SXmlDoc doc;
    // With no padding the items cover y 0 to 40 and 40 to 80, with centres at (22,20) and (22,60).
    // A 20 pixel icon in the middle leaves (3,3) to the background.
    ASSERT_TRUE(doc.LoadString(L"<menu iconSkin=\"test_swatches\" itemHeight=\"40\" width=\"44\" padding=\"0\">"
                               L"<menuItem name=\"wnd_color_red\" data=\"1\" icon=\"0\"/>"
                               L"<menuItem name=\"wnd_color_cyan\" data=\"4\" icon=\"3\"/></menu>"));
    ASSERT_TRUE(colours.LoadMenu(doc.Root()));
    owner.GetRoot()->subscribeEvent(L"on_mouse_lbutton_down", Subscriber(&OnItemPress));
    COLORREF centre[2] = {0, 0}, corner = 0;
    drive.Then(
        [&]
        {
            SHostWnd* popup = colours.GetHost();
            IBitmap* canvas = popup->GetCanvas()->GetCurrentBitmap();
            centre[0] = canvas->GetPixel(22, 20);
            centre[1] = canvas->GetPixel(22, 60);
            corner = canvas->GetPixel(3, 3);
            PopupDriver::Click(popup->m_hWnd, 22, 60);
        });
    // Neither item has an id and OnItemPress ends the menu only for m_settings, so this step makes
    // sure that it closes.
    drive.Then([] { SMenuEx::EndMenu(0); });
    colours.TrackPopupMenu(0, 200, 200, owner.m_hWnd);
    EXPECT_TRUE(SUiContext::Get().Skins().PopSkinPool(pool));
    EXPECT_EQ(centre[0], Swatches::Colour(0)) << "icon 0 in the middle of the first item";
    EXPECT_EQ(centre[1], Swatches::Colour(3));
    EXPECT_EQ(corner, RGBA(255, 255, 255, 255)) << "the item around its icon";
    EXPECT_EQ(g_pressedName, L"wnd_color_cyan");
    EXPECT_EQ(g_pressedData, 4u);
}
