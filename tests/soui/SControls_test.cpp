// The kit's basic controls in headless hosts: the inputs and attributes the program's layouts
// use, and the state, events and pixels they give.
#include "platform/soui/controls/SAnimateImgWnd.h"
#include "platform/soui/controls/SCheckBox.h"
#include "platform/soui/controls/SEdit.h"
#include "platform/soui/controls/SGifPlayer.h"
#include "platform/soui/controls/SIconWnd.h"
#include "platform/soui/controls/SImageWnd.h"
#include "platform/soui/controls/SLink.h"
#include "platform/soui/core/SObjectFactory.h"
#include "platform/soui/res/SUiContext.h"
#include "platform/win/ShellExecute.h"
#include "platform/win/VirtualKeys.h"
#include "tests/soui/GifMaker.h"
#include "tests/support/KitFixture.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

using namespace SOUI;

namespace
{
// Packs a client point the way mouse messages carry it, x in the low word and y in the high one:
// (30, 20) gives 0x0014001E. The masks keep a negative x from spilling into y, so (-1, 2) gives
// 0x0002FFFF.
LPARAM MAKELPARAM(int x, int y)
{
    return static_cast<LPARAM>((static_cast<DWORD>(y & 0xFFFF) << 16) | static_cast<DWORD>(x & 0xFFFF));
}

// Alpha is 255 in each, because the tests compare whole COLORREF values with pixels of an opaque
// canvas.
const COLORREF kRed = RGBA(255, 0, 0, 255), kGreen = RGBA(0, 255, 0, 255), kBlue = RGBA(0, 0, 255, 255),
               kGrey = RGBA(128, 128, 128, 255), kWhite = RGBA(255, 255, 255, 255);

// Counts the events of one id that reach a window.
struct EventCount
{
    int n = 0;
    DWORD lastNewState = 0;
    bool On(EventArgs* e)
    {
        ++n;
        // Other events, such as clicks, fail the cast. They are counted but leave lastNewState as
        // it was.
        if (auto* s = dynamic_cast<EventSwndStateChanged*>(e))
            lastNewState = s->dwNewState;
        // Returning true does not keep an event from going up to the parents: the button test
        // counts the same click here and again at the root.
        return true;
    }
};

// An 8-state picture list of solid slices (unchecked normal, hover, pushed, disabled, then the
// checked ones), 10 x 10 each, under a name in the global pool.
void AddEightStateSkin(const wchar_t* name, const COLORREF (&colors)[8])
{
    SUiContext& ctx = SUiContext::Get();
    // The pool outlives a test and SetUp runs before each one, so later calls find the skin and
    // leave. The colours of the first call under a name are the ones that stay.
    if (ctx.Skins().GetSkin(name))
        return;
    CAutoRefPtr<IRenderTarget> rt;
    // One strip of eight 10 x 10 slices: slice i covers x from i * 10 to i * 10 + 10, so slice 4
    // begins at 40.
    ctx.RenderFactory()->CreateRenderTarget(&rt, 80, 10);
    for (int i = 0; i < 8; ++i)
        rt->FillSolidRect(CRect(i * 10, 0, i * 10 + 10, 10), colors[i]);
    CAutoRefPtr<ISkinObj> skin = ctx.SkinFactory().Create(L"imglist", &ctx);
    ASSERT_TRUE(skin);
    skin->SetAttribute(L"name", name);
    // Tells the skin to cut the 80-pixel strip into eight parts of 10; the tests rely on that when
    // a control sized by this skin comes out as 10 x 10.
    skin->SetAttribute(L"states", L"8");
    CAutoRefPtr<IBitmap> copy;
    // The skin gets a copy of its own, independent of the render target, which is released when
    // this function ends.
    rt->GetCurrentBitmap()->Clone(&copy);
    static_cast<SSkinImgList*>(skin.get())->SetImage(copy);
    skin->OnInitFinished();
    ctx.Skins().GlobalPool()->AddSkin(skin);
}

void AddSkins(const wchar_t* xml)
{
    SXmlDoc doc;
    // Without a parsed document there is no root to load skins from, so the helper stops here.
    ASSERT_TRUE(doc.LoadString(xml));
    SUiContext::Get().Skins().GlobalPool()->LoadSkins(doc.Root(), &SUiContext::Get());
}

class Controls : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kit.Started());
        AddSkins(L"<skin><colorrect name=\"ctl_btn\" normalColor=\"#ff0000\" hoverColor=\"#00ff00\" "
                 L"pushColor=\"#0000ff\" disableColor=\"#808080\"/></skin>");
        // Normal, hover and pushed share one colour, so the mouse does not change what these tests
        // read: red is unchecked, blue is checked and grey is disabled. The ctl_btn skin does the
        // opposite and gives each of its four states a different colour.
        const COLORREF box[8] = {kRed, kRed, kRed, kGrey, kBlue, kBlue, kBlue, kGrey};
        AddEightStateSkin(L"ctl_check", box);
    }
    // Reads the host's canvas in client coordinates. Several tests change a control and read it at
    // once, with no Pump in between, so they rely on GetCanvas bringing the picture up to date
    // first.
    COLORREF At(SHostWnd* host, int x, int y) { return host->GetCanvas()->GetCurrentBitmap()->GetPixel(x, y); }
    // The children are pasted into the XML as they are, so they must be well formed and escaped.
    // The white root makes kWhite mean that no control has painted there.
    SHostWnd* Host(const std::wstring& children, int w = 200, int h = 100)
    {
        return kit.Build(L"<SOUI title=\"c\" width=\"" + std::to_wstring(w) + L"\" height=\"" + std::to_wstring(h) +
                         L"\"><root colorBkgnd=\"#ffffff\">" + children + L"</root></SOUI>");
    }
    // Press at a point, move to another, release there.
    void Drag(SHostWnd* host, POINT from, POINT to)
    {
        // The first move puts the mouse over the starting point before the press, as a real mouse
        // would. MK_LBUTTON goes with the press and the move that follows it; the release carries
        // 0, because the button is up by then. SendMessageW handles each step before the next is
        // sent, and the Pump at the end deals with whatever they left queued.
        SendMessageW(host->m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(from.x, from.y));
        SendMessageW(host->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(from.x, from.y));
        SendMessageW(host->m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(to.x, to.y));
        SendMessageW(host->m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(to.x, to.y));
        kit.Pump();
    }
    KitFixture kit;
};
} // namespace

TEST_F(Controls, ButtonClicksOnceAndNeverWhenDisabled)
{
    // The button covers 10..70 by 10..40, the named window 100..140 by 10..40 and the unnamed one
    // 100..140 by 50..80. The points used below fall inside one of these or, for (150, 90) and
    // (180, 90), in none.
    SHostWnd* host = Host(L"<button name=\"b\" pos=\"10,10\" size=\"60,30\" skin=\"ctl_btn\" text=\"OK\"/>"
                          L"<window name=\"plain\" pos=\"100,10\" size=\"40,30\"/>"
                          L"<window pos=\"100,50\" size=\"40,30\"/>");
    ASSERT_NE(host, nullptr);
    SWindow* b = kit.Find(L"b");
    ASSERT_TRUE(b->IsClass(L"button") && b->IsClass(L"window"));
    // The first counter sees the clicks of the button, the second those of every window that
    // bubble up to the root.
    EventCount clicks, atRoot;
    b->subscribeEvent(EVT_CMD, Subscriber(&EventCount::On, &clicks));
    host->GetRoot()->subscribeEvent(EVT_CMD, Subscriber(&EventCount::On, &atRoot));

    kit.Click(host, 30, 20);
    EXPECT_EQ(clicks.n, 1);
    EXPECT_EQ(atRoot.n, 1) << "the click bubbles to the root";
    // Pressed over the button, released outside: no click.
    Drag(host, {30, 20}, {150, 90});
    EXPECT_EQ(clicks.n, 1);
    // Pressed outside, released over it: no click either.
    Drag(host, {180, 90}, {30, 20});
    EXPECT_EQ(clicks.n, 1);
    // A named plain window clicks too; an unnamed one does not.
    kit.Click(host, 120, 20);
    kit.Click(host, 120, 60);
    // The root had 1 from the button. The named window brings it to 2, and the unnamed one adds
    // nothing.
    EXPECT_EQ(atRoot.n, 2);

    b->EnableWindow(FALSE);
    kit.Click(host, 30, 20);
    EXPECT_EQ(clicks.n, 1) << "a disabled button fires nothing";
    // Read near the corner, away from the centred text, so that the pixel shows the skin.
    EXPECT_EQ(At(host, 12, 12), kGrey);
    b->EnableWindow(TRUE);
    kit.Click(host, 30, 20);
    EXPECT_EQ(clicks.n, 2);
    // The program's click (FireCommand) also counts once.
    b->FireCommand();
    EXPECT_EQ(clicks.n, 3);
}

TEST_F(Controls, ButtonStatesShowTheirSkinSlicesAndFireStateChanged)
{
    // No text here: the middle of the button is read below and has to show nothing but the skin.
    SHostWnd* host = Host(L"<button name=\"b\" pos=\"10,10\" size=\"60,30\" skin=\"ctl_btn\"/>");
    ASSERT_NE(host, nullptr);
    SWindow* b = kit.Find(L"b");
    EventCount changed;
    b->subscribeEvent(EVT_STATECHANGED, Subscriber(&EventCount::On, &changed));
    const int x = 30, y = 20;
    EXPECT_EQ(At(host, x, y), kRed);

    kit.Move(host, x, y);
    EXPECT_EQ(b->GetState(), WndFlag_Hover);
    EXPECT_EQ(At(host, x, y), kGreen);
    SendMessageW(host->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    kit.Pump();
    // Tested as a bit, since the hover flag may be set along with it; the checks with EXPECT_EQ
    // want that one flag and no other.
    EXPECT_TRUE(b->GetState() & WndFlag_PushDown);
    // The capture is what lets the button hear of moves outside its rectangle, and so drop its
    // pushed look and take it up again.
    EXPECT_EQ(host->GetCapture(), b);
    EXPECT_EQ(At(host, x, y), kBlue);
    // Held down and moved off: it no longer looks pushed; back on: pushed again.
    SendMessageW(host->m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(150, 80));
    kit.Pump();
    EXPECT_EQ(At(host, x, y), kRed);
    SendMessageW(host->m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y));
    SendMessageW(host->m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    kit.Pump();
    EXPECT_EQ(host->GetCapture(), nullptr);
    EXPECT_EQ(b->GetState(), WndFlag_Hover);
    kit.Move(host, 150, 80);
    EXPECT_EQ(b->GetState(), 0u);
    EXPECT_EQ(At(host, x, y), kRed);
    // The mouse steps above may fire any number of changes above zero. The checks that follow
    // count from here, so they hold the enabling and disabling to exactly one event each.
    const int before = changed.n;
    EXPECT_GT(before, 0);

    // Enabling and disabling fire 8106 with the new state (the frame's arrows watch for it).
    b->EnableWindow(FALSE);
    EXPECT_EQ(changed.n, before + 1);
    EXPECT_EQ(changed.lastNewState, WndFlag_Disable);
    EXPECT_TRUE(b->IsDisabled(TRUE));
    b->EnableWindow(FALSE); // no change, no event
    EXPECT_EQ(changed.n, before + 1);
    b->SetAttribute(L"enable", L"1");
    EXPECT_EQ(changed.n, before + 2);
    EXPECT_FALSE(b->IsDisabled(TRUE));
}

TEST_F(Controls, FocusedButtonClicksWithSpaceAndEnter)
{
    SHostWnd* host = Host(L"<button name=\"b\" pos=\"10,10\" size=\"60,30\"/>");
    ASSERT_NE(host, nullptr);
    SWindow* b = kit.Find(L"b");
    EventCount clicks;
    b->subscribeEvent(EVT_CMD, Subscriber(&EventCount::On, &clicks));
    // Keys go to the focused window, so without this the presses below would not reach the button.
    b->SetFocus();
    kit.Key(host, SDLK_SPACE, true);
    kit.Key(host, SDLK_SPACE, false);
    kit.Key(host, SDLK_RETURN, true);
    kit.Key(host, SDLK_RETURN, false);
    // Four key messages, two clicks: each press with its release counts once.
    EXPECT_EQ(clicks.n, 2);
}

TEST_F(Controls, CheckBoxTogglesOnClickAndShowsTheCheckedSlice)
{
    SHostWnd* host = Host(L"<check name=\"c\" pos=\"10,10\" size=\"120,20\" skin=\"ctl_check\" text=\"自动\"/>"
                          L"<check name=\"pre\" pos=\"10,40\" size=\"-1,-1\" skin=\"ctl_check\" checked=\"1\"/>");
    ASSERT_NE(host, nullptr);
    SWindow* c = kit.Find(L"c");
    EventCount clicks;
    c->subscribeEvent(EVT_CMD, Subscriber(&EventCount::On, &clicks));
    EXPECT_TRUE(kit.Find(L"pre")->IsChecked());
    EXPECT_EQ(kit.Find(L"pre")->GetWindowRect().Size(), CSize(10, 10)) << "a box without text is its skin's size";
    // The box sits at the left, vertically centred: 10..20 x 15..25.
    EXPECT_EQ(At(host, 15, 20), kRed);

    // The point (60, 20) is on the label, not on the box, so this also shows that the whole
    // control takes the click.
    kit.Click(host, 60, 20);
    EXPECT_TRUE(c->IsChecked());
    EXPECT_EQ(clicks.n, 1);
    kit.Move(host, 190, 90);
    EXPECT_EQ(At(host, 15, 20), kBlue) << "the checked slices start at 4";
    kit.Click(host, 60, 20);
    EXPECT_FALSE(c->IsChecked());
    EXPECT_EQ(clicks.n, 2);

    c->EnableWindow(FALSE);
    // The box was left unchecked by the second click, so a toggle that slipped through would turn
    // it on.
    kit.Click(host, 60, 20);
    EXPECT_FALSE(c->IsChecked()) << "a disabled box keeps its state";
    EXPECT_EQ(clicks.n, 2);
    // The program checks it itself (no event of 10000).
    c->SetCheck(TRUE);
    EXPECT_TRUE(c->IsChecked());
    EXPECT_EQ(clicks.n, 2);
}

TEST_F(Controls, ImageButtonShowsCheckedAsPushedOnAFourStateSkin)
{
    // The two skins take different ways to a checked look. The first has eight slices and shows
    // its own checked one; the second has four states, so a checked button borrows the pushed
    // colour. Both happen to be blue.
    SHostWnd* host = Host(L"<imgbtn name=\"i\" pos=\"10,10\" size=\"-1,-1\" skin=\"ctl_check\"/>"
                          L"<imgbtn name=\"j\" pos=\"40,10\" size=\"20,20\" skin=\"ctl_btn\"/>");
    ASSERT_NE(host, nullptr);
    SWindow* i = kit.Find(L"i");
    SWindow* j = kit.Find(L"j");
    EXPECT_EQ(i->GetWindowRect().Size(), CSize(10, 10));
    EXPECT_TRUE(i->IsClass(L"button"));
    EventCount clicks;
    i->subscribeEvent(EVT_CMD, Subscriber(&EventCount::On, &clicks));
    kit.Click(host, 15, 15);
    EXPECT_EQ(clicks.n, 1);
    EXPECT_FALSE(i->IsChecked()) << "an image button does not check itself";
    i->SetCheck(TRUE);
    j->SetCheck(TRUE);
    // Takes the mouse off the buttons, so no hover state has a part in the colours read next.
    kit.Move(host, 190, 90);
    EXPECT_EQ(At(host, 15, 15), kBlue);
    EXPECT_EQ(At(host, 50, 20), kBlue);
    j->SetCheck(FALSE);
    EXPECT_EQ(At(host, 50, 20), kRed);
}

TEST_F(Controls, LinkOpensItsAddressAndClicks)
{
    // Collects what would have been opened. The handler stands in for the system's opener, so no
    // browser starts, and its true reports success to the link.
    std::vector<ShellExecuteService::Call> calls;
    ShellExecuteService::SetHandler(
        [&](const ShellExecuteService::Call& c, const std::vector<std::string>&)
        {
            calls.push_back(c);
            return true;
        });
    SHostWnd* host = Host(L"<link name=\"l\" pos=\"10,10\" size=\"100,20\" text=\"下载\" colorText=\"#0000ff\" "
                          L"href=\"https://example.invalid/app\"/><link name=\"bare\" pos=\"10,40\" size=\"100,20\" text=\"x\"/>");
    ASSERT_NE(host, nullptr);
    EventCount clicks;
    // Subscribed at the root, so the clicks of both links arrive in one counter. A link without an
    // address still counts as clicked.
    host->GetRoot()->subscribeEvent(EVT_CMD, Subscriber(&EventCount::On, &clicks));
    kit.Click(host, 20, 20);
    // An ASSERT, because the lines below index calls[0] and must not run on an empty vector.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].verb, L"open");
    EXPECT_EQ(calls[0].file, L"https://example.invalid/app");
    EXPECT_EQ(calls[0].owner, host->m_hWnd);
    kit.Click(host, 20, 50);
    EXPECT_EQ(calls.size(), 1u) << "no address, nothing opened";
    EXPECT_EQ(clicks.n, 2);
    // The program sets the address at run time.
    kit.Find(L"bare")->SetAttribute(L"href", L"https://example.invalid/2");
    kit.Click(host, 20, 50);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].file, L"https://example.invalid/2");
    // The handler holds a reference to calls, so it is taken out before that vector goes out of
    // scope.
    ShellExecuteService::SetHandler(nullptr);
}

TEST_F(Controls, TextLetsTheMouseThroughAndSizesToItsText)
{
    // The button fills the whole host and lies under both texts, so a click that a text lets
    // through has to land on it.
    SHostWnd* host = Host(L"<button name=\"under\" pos=\"0,0\" size=\"200,100\"/>"
                          L"<text name=\"t\" pos=\"10,10\" size=\"-1,-1\" text=\"提示 确定\" font=\"size:14\" padding=\"2,3,4,5\"/>"
                          L"<text name=\"big\" pos=\"10,60\" size=\"-1,-1\" text=\"提示 确定\" font=\"size:28\"/>");
    ASSERT_NE(host, nullptr);
    EventCount clicks;
    kit.Find(L"under")->subscribeEvent(EVT_CMD, Subscriber(&EventCount::On, &clicks));
    kit.Click(host, 15, 15);
    EXPECT_EQ(clicks.n, 1) << "the text is message-transparent";
    const CSize small = kit.Find(L"t")->GetWindowRect().Size();
    const CSize big = kit.Find(L"big")->GetWindowRect().Size();
    // The padding is given as left, top, right, bottom: 2 + 4 = 6 is added to the width of 60, and
    // 3 + 5 = 8 to the height of 18.
    EXPECT_EQ(small.cx, 60 + 6) << "the measured text plus padding";
    EXPECT_EQ(small.cy, 18 + 8);
    // At twice the font size the bare text should be about twice as wide: 2 * 60 = 120, less 4
    // pixels for the rounding of glyph widths. The padding is taken off first, because it does not
    // grow with the font.
    EXPECT_GT(big.cx, 2 * (small.cx - 6) - 4);
    // A size that is not a number is refused and reported, not read as zero.
    EXPECT_EQ(kit.Find(L"t")->SetAttribute(L"font", L"size:abc"), E_FAIL);
}

TEST_F(Controls, MultiLineTextWrapsAtMaxWidth)
{
    const std::wstring longText = L"这是一段很长的提示文字，它会在最大宽度处换行，而不是一直延伸下去。";
    SHostWnd* host = Host(L"<window name=\"one\" pos=\"0,0\" size=\"-1,-1\" text=\"" + longText + L"\"/>"
                          L"<window name=\"wrapped\" pos=\"0,30\" size=\"-1,-1\" multiLines=\"1\" maxWidth=\"150\" "
                          L"text=\"" + longText + L"\"/>", 600, 200);
    ASSERT_NE(host, nullptr);
    const CSize one = kit.Find(L"one")->GetWindowRect().Size();
    const CSize wrapped = kit.Find(L"wrapped")->GetWindowRect().Size();
    // Shows that the text is really too long for 150 pixels; otherwise the limit checked next
    // would prove nothing.
    EXPECT_GT(one.cx, 150);
    EXPECT_LE(wrapped.cx, 150);
    // At least three lines, with 2 pixels allowed for the difference between one line's height and
    // the line spacing.
    EXPECT_GE(wrapped.cy, 3 * one.cy - 2);
}

TEST_F(Controls, ImageShowsItsSkinSliceOrBitmap)
{
    SHostWnd* host = Host(L"<img name=\"i\" pos=\"10,10\" size=\"-1,-1\" skin=\"ctl_check\" iconIndex=\"4\"/>"
                          L"<img name=\"s\" pos=\"40,10\" size=\"30,30\"/>");
    ASSERT_NE(host, nullptr);
    // The class name is checked first because static_cast does not check anything itself.
    auto* i = kit.Find(L"i")->IsClass(L"img") ? static_cast<SImageWnd*>(kit.Find(L"i")) : nullptr;
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->GetWindowRect().Size(), CSize(10, 10));
    EXPECT_EQ(At(host, 15, 15), kBlue);
    // Slice 3 is the grey one. The skin has slices 0 to 7, so 8 is the first index that is
    // refused.
    EXPECT_TRUE(i->SetIcon(3));
    EXPECT_EQ(At(host, 15, 15), kGrey);
    EXPECT_FALSE(i->SetIcon(8));
    EXPECT_EQ(i->SetAttribute(L"skin", L"no_such_skin"), E_FAIL);

    // A bitmap is stretched over the window; with keepAspect a wide one is fitted and centred.
    CAutoRefPtr<IRenderTarget> rt;
    SUiContext::Get().RenderFactory()->CreateRenderTarget(&rt, 20, 10);
    rt->FillSolidRect(CRect(0, 0, 20, 10), kGreen);
    auto* s = static_cast<SImageWnd*>(kit.Find(L"s"));
    s->SetImage(rt->GetCurrentBitmap());
    // Two opposite corners of the 30 x 30 window are green, so the 20 x 10 bitmap was stretched in
    // both directions.
    EXPECT_EQ(At(host, 41, 11), kGreen);
    EXPECT_EQ(At(host, 69, 39), kGreen);
    // Fitted by its width, the 20 x 10 bitmap becomes 30 x 15 and is centred, which leaves about 7
    // pixels of white above and below. The corner at (41, 11) falls in that band and the centre at
    // (55, 25) in the picture.
    s->SetAttribute(L"keepAspect", L"1");
    EXPECT_EQ(At(host, 41, 11), kWhite);
    EXPECT_EQ(At(host, 55, 25), kGreen);
}

TEST_F(Controls, IconIsCentredAndShrunkToFit)
{
    SHostWnd* host = Host(L"<icon name=\"ic\" pos=\"10,10\" size=\"40,40\"/><icon name=\"small\" pos=\"60,10\" size=\"10,10\"/>");
    ASSERT_NE(host, nullptr);
    CAutoRefPtr<IRenderTarget> rt;
    SUiContext::Get().RenderFactory()->CreateRenderTarget(&rt, 20, 20);
    rt->FillSolidRect(CRect(0, 0, 20, 20), kRed);
    auto* ic = static_cast<SIconWnd*>(kit.Find(L"ic"));
    // A 20 x 20 icon in the 40 x 40 window covers 20..40 both ways: (30, 30) is inside it and (15,
    // 15) is outside.
    ic->SetIcon(rt->GetCurrentBitmap());
    EXPECT_EQ(At(host, 30, 30), kRed);
    EXPECT_EQ(At(host, 15, 15), kWhite) << "at its own size, centred";
    // This window is just 10 x 10, so the icon is shrunk to 60..70 by 10..20. The white read at
    // (72, 12) shows that nothing spills over its edge.
    static_cast<SIconWnd*>(kit.Find(L"small"))->SetIcon(rt->GetCurrentBitmap());
    EXPECT_EQ(At(host, 61, 11), kRed);
    EXPECT_EQ(At(host, 72, 12), kWhite);
    EXPECT_EQ(ic->SetAttribute(L"src", L"ICON:NO_SUCH"), E_FAIL);
}

TEST_F(Controls, CaptionDragsTheHostAndDoubleClickMaximisesAResizableOne)
{
    SHostWnd* fixed = Host(L"<caption name=\"cap\" pos=\"0,0\" size=\"-2,30\"/>");
    ASSERT_NE(fixed, nullptr);
    RECT before{};
    GetWindowRect(fixed->m_hWnd, &before);
    kit.Move(fixed, 50, 10);
    SendMessageW(fixed->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 10));
    // The press alone starts the move, before the mouse has gone anywhere, and the release ends
    // it.
    EXPECT_TRUE(fixed->IsSizingOrMoving());
    kit.Move(fixed, 80, 30);
    SendMessageW(fixed->m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(80, 30));
    kit.Pump();
    RECT after{};
    GetWindowRect(fixed->m_hWnd, &after);
    // The window follows the mouse by the distance from the press: 80 - 50 = 30 across and 30 - 10
    // = 20 down.
    EXPECT_EQ(after.left - before.left, 30);
    EXPECT_EQ(after.top - before.top, 20);
    EXPECT_FALSE(fixed->IsSizingOrMoving());
    // The same double click is sent to both hosts. This one has no "resizable" attribute, which is
    // what makes it keep its size.
    SendMessageW(fixed->m_hWnd, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(50, 10));
    SendMessageW(fixed->m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(50, 10));
    kit.Pump();
    EXPECT_FALSE(IsZoomed(fixed->m_hWnd)) << "a fixed-size window is not maximised";

    SHostWnd* sizable = kit.Build(L"<SOUI title=\"r\" width=\"200\" height=\"100\" resizable=\"1\"><root>"
                                  L"<caption name=\"cap2\" pos=\"0,0\" size=\"-2,30\"/></root></SOUI>");
    ASSERT_NE(sizable, nullptr);
    SendMessageW(sizable->m_hWnd, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(50, 10));
    SendMessageW(sizable->m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(50, 10));
    kit.Pump();
    EXPECT_TRUE(IsZoomed(sizable->m_hWnd));
    SendMessageW(sizable->m_hWnd, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(50, 10));
    SendMessageW(sizable->m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(50, 10));
    kit.Pump();
    EXPECT_FALSE(IsZoomed(sizable->m_hWnd)) << "a second double click restores";
}

TEST_F(Controls, AnimateImageStepsWithTheMessageClockAtItsSpeed)
{
    // All three run on the clock that kit.Advance moves, so each Advance below counts for every
    // one of them that is playing. The skin has four states, hence four frames, 0 to 3.
    SHostWnd* host = Host(L"<animateimg name=\"a\" pos=\"0,0\" size=\"20,20\" skin=\"ctl_btn\" speed=\"90\"/>"
                          L"<animateimg name=\"once\" pos=\"30,0\" size=\"20,20\" skin=\"ctl_btn\" speed=\"50\" repeat=\"1\"/>"
                          L"<animateimg name=\"still\" pos=\"60,0\" size=\"20,20\" skin=\"ctl_btn\" autoStart=\"0\"/>");
    ASSERT_NE(host, nullptr);
    auto* a = static_cast<SAnimateImgWnd*>(kit.Find(L"a"));
    auto* once = static_cast<SAnimateImgWnd*>(kit.Find(L"once"));
    auto* still = static_cast<SAnimateImgWnd*>(kit.Find(L"still"));
    ASSERT_TRUE(a->IsPlaying());
    EXPECT_EQ(a->GetCurFrame(), 0);
    // One millisecond short of the speed of 90, then exactly on it: the frame changes on the
    // boundary and not before.
    kit.Advance(89);
    EXPECT_EQ(a->GetCurFrame(), 0);
    kit.Advance(1);
    EXPECT_EQ(a->GetCurFrame(), 1);
    EXPECT_EQ(At(host, 10, 10), kGreen);
    kit.Advance(90);
    EXPECT_EQ(a->GetCurFrame(), 2);
    // From frame 2, two more steps give 4, which wraps to 0.
    kit.Advance(90 * 2); // a late tick catches up, and the frames go round
    EXPECT_EQ(a->GetCurFrame(), 0);
    // The program's speed change (70 ms) counts from now.
    ASSERT_EQ(a->SetAttribute(L"speed", L"70"), S_FALSE);
    kit.Advance(70);
    EXPECT_EQ(a->GetCurFrame(), 1);
    EXPECT_EQ(a->SetAttribute(L"speed", L"0"), E_FAIL);

    // "repeat" 1: once through, then it rests on the last frame.
    EXPECT_FALSE(once->IsPlaying());
    EXPECT_EQ(once->GetCurFrame(), 3);
    EXPECT_FALSE(still->IsPlaying());
    EXPECT_EQ(still->GetCurFrame(), 0);
    still->Start();
    // With no speed in the layout the default applies, and 50 ms carry it exactly one frame on.
    kit.Advance(50);
    EXPECT_EQ(still->GetCurFrame(), 1);
    still->Stop();
    kit.Advance(500);
    EXPECT_EQ(still->GetCurFrame(), 1);
}

TEST_F(Controls, GifPlayerShowsEachFrameForItsOwnDelay)
{
    SUiContext& ctx = SUiContext::Get();
    if (!ctx.SkinFactory().Has(L"gif"))
        ctx.SkinFactory().Register<SSkinGif>(L"gif");
    if (!SObjectFactory::Get().IsRegistered(L"gifplayer"))
        SObjectFactory::Get().Register<SGifPlayer>(1, L"window");
    // The skin stays in the global pool after the test, so a repeated run in the same process uses
    // the one already there.
    if (!ctx.Skins().GetSkin(L"ctl_gif"))
    {
        CAutoRefPtr<ISkinObj> skin = ctx.SkinFactory().Create(L"gif", &ctx);
        const std::vector<BYTE> red(16, 0), green(16, 1), blue(16, 2);
        const auto data = TestPictures::MakeGif({red, green, blue}, {10, 30, 0}); // 100 ms, 300 ms, 0
        ASSERT_TRUE(static_cast<SSkinGif*>(skin.get())->LoadFromMemory(data.data(), data.size()));
        skin->SetAttribute(L"name", L"ctl_gif");
        ctx.Skins().GlobalPool()->AddSkin(skin);
    }
    SHostWnd* host = Host(L"<gifplayer name=\"g\" pos=\"0,0\" size=\"-1,-1\" skin=\"ctl_gif\"/>");
    ASSERT_NE(host, nullptr);
    auto* g = static_cast<SGifPlayer*>(kit.Find(L"g"));
    // The size comes from the animation itself: each frame has 16 pixels, 4 x 4.
    EXPECT_EQ(g->GetWindowRect().Size(), CSize(4, 4));
    ASSERT_TRUE(g->IsPlaying());
    EXPECT_TRUE(host->Timers().IsTimelineRunning());
    EXPECT_EQ(At(host, 1, 1), kRed);
    // The timeline ticks every 10 ms; the frame changes when its own delay has passed.
    for (int i = 0; i < 9; ++i)
        kit.Advance(10);
    // Nine ticks make 90 ms, still short of the first frame's 100; the tenth tick reaches it.
    EXPECT_EQ(g->GetCurFrame(), 0);
    kit.Advance(10);
    EXPECT_EQ(g->GetCurFrame(), 1);
    EXPECT_EQ(At(host, 1, 1), kGreen);
    for (int i = 0; i < 29; ++i)
        kit.Advance(10);
    // The second frame has its own delay of 300 ms: 29 ticks give 290 and leave it in place, and
    // the next one moves on.
    EXPECT_EQ(g->GetCurFrame(), 1);
    kit.Advance(10);
    EXPECT_EQ(g->GetCurFrame(), 2);
    // A delay of 0 shows the frame for 100 ms.
    kit.Advance(90);
    EXPECT_EQ(g->GetCurFrame(), 2);
    kit.Advance(10);
    EXPECT_EQ(g->GetCurFrame(), 0);
    // Hidden, it leaves the timeline (nothing ticks for it); shown and painted, it plays on.
    g->SetVisible(FALSE);
    // This tick is the one on which the player finds itself hidden and leaves. Hiding it does not
    // by itself stop the timeline before that, so the checks come after it.
    kit.Advance(10);
    EXPECT_FALSE(g->IsPlaying());
    EXPECT_FALSE(host->Timers().IsTimelineRunning());
    g->SetVisible(TRUE);
    // The paint done here is what sets the player going again.
    kit.Pump();
    EXPECT_TRUE(g->IsPlaying());
    // A skin that is no animation is refused.
    EXPECT_EQ(g->SetAttribute(L"skin", L"ctl_btn"), E_FAIL);
}

TEST_F(Controls, DisabledOrHiddenControlsLetGoOfFocusCaptureAndHover)
{
    SHostWnd* host = Host(L"<window name=\"box\" pos=\"0,0\" size=\"200,100\">"
                          L"<button name=\"b\" pos=\"10,10\" size=\"60,30\" skin=\"ctl_btn\"/></window>");
    ASSERT_NE(host, nullptr);
    SWindow* b = kit.Find(L"b");
    EventCount clicks;
    b->subscribeEvent(EVT_CMD, Subscriber(&EventCount::On, &clicks));
    b->SetFocus();
    // Disabling has to give up the focus as well, or the Space pressed next would still be sent to
    // the button.
    b->EnableWindow(FALSE);
    EXPECT_EQ(host->GetFocus(), nullptr);
    kit.Key(host, SDLK_SPACE, true);
    kit.Key(host, SDLK_SPACE, false);
    EXPECT_EQ(clicks.n, 0);
    b->EnableWindow(TRUE);

    // Pressed, then its parent is hidden: no capture, no pushed or hovered look left behind.
    kit.Move(host, 30, 20);
    SendMessageW(host->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 20));
    // An ASSERT, because the checks after hiding mean something only if the button really held the
    // capture.
    ASSERT_EQ(host->GetCapture(), b);
    b->SetFocus();
    // The parent is hidden, not the button that holds capture and focus, so hiding must look
    // through the children too.
    kit.Find(L"box")->SetVisible(FALSE);
    EXPECT_EQ(host->GetCapture(), nullptr);
    EXPECT_EQ(host->GetFocus(), nullptr);
    // The release still lies over the button's place, but without the capture and with the button
    // hidden it must not complete the click.
    SendMessageW(host->m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(30, 20));
    kit.Pump();
    EXPECT_EQ(clicks.n, 0);
    b->SetVisible(FALSE); // itself hidden too, then both shown again
    kit.Find(L"box")->SetVisible(TRUE);
    b->SetVisible(TRUE);
    // Hidden twice and shown again, the button must come back with neither flag, though the mouse
    // was over it and pressed when it went.
    EXPECT_EQ(b->GetState() & (WndFlag_Hover | WndFlag_PushDown), 0u);
}

TEST_F(Controls, ScaleChangeResizesText)
{
    SHostWnd* host = Host(L"<text name=\"t\" pos=\"0,0\" size=\"-1,-1\" text=\"提示 确定\" font=\"size:14\"/>", 300, 200);
    ASSERT_NE(host, nullptr);
    const CSize text100 = kit.Find(L"t")->GetWindowRect().Size();
    // The scale is a percentage, and the message sent to the root reaches the controls below it.
    // The size is read straight afterwards with no Pump, so the new layout must be in place by the
    // time it is asked for.
    host->GetRoot()->SendSwndMessage(UM_SET_SCALE, 150);
    const CSize text150 = kit.Find(L"t")->GetWindowRect().Size();
    // Font sizes and glyph widths are rounded at each scale, so one and a half times is
    // approximate. This text measures 60 x 18 at size 14, which should give about 90 x 27.
    EXPECT_NEAR(text150.cx, text100.cx * 3 / 2, 4);
    EXPECT_NEAR(text150.cy, text100.cy * 3 / 2, 3);
}
