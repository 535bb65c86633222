// Scrolling panels on the headless kit: the view's size and origin, the bars, the wheel and its
// ends, EVT_SCROLL, clipping of the children and hit-testing where they are shown.
#include "platform/soui/controls/SScrollView.h"
#include "tests/support/KitFixture.h"

#include <gtest/gtest.h>

using namespace SOUI;

namespace
{
// Packs y into the high word and x into the low word, as mouse messages carry them. The WORD casts
// keep the sign bits of a negative x from spilling into y.
LPARAM Pt(int x, int y)
{
    return static_cast<LPARAM>((static_cast<DWORD>(static_cast<WORD>(y)) << 16) | static_cast<WORD>(x));
}

// The two vectors grow in step only while probe is set. A test that clears seen alone can no
// longer match them by index.
struct ScrollLog
{
    std::vector<std::pair<BOOL, int>> seen; // (vertical, position)
    std::vector<CRect> firstChildAt;        // where "r0" was when the event came
    SWindow* probe = nullptr;
    bool On(EventArgs* e)
    {
        // The cast is unchecked, so this handler must be subscribed to EVT_SCROLL only.
        auto* s = static_cast<EventScroll*>(e);
        seen.emplace_back(s->bVertical, s->nPos);
        if (probe)
            firstChildAt.push_back(probe->GetWindowRect());
        return true;
    }
};

// Ten rows of 50 px stacked in a panel 100 px high give a view of 500 and a scroll range of 400.
// The positions expected in the tests follow from these numbers, the 10 px bar and the 20 px
// scroll speed, so changing the layout here changes them all.
class ScrollViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kit.Started());
        std::wstring rows;
        for (int i = 0; i < 10; ++i)
            rows += L"<window name=\"r" + std::to_wstring(i) + L"\" size=\"-2,50\" colorBkgnd=\"#ff0000\"/>";
        host = kit.Build(L"<SOUI title=\"t\" width=\"300\" height=\"200\"><root colorBkgnd=\"#ffffff\">"
                         L"<scrollview name=\"sv\" pos=\"20,20\" size=\"200,100\" viewSize=\"-2,-1\" layout=\"vbox\" "
                         L"sbWidth=\"10px\" scrollSpeed=\"20px\">" +
                         rows + L"</scrollview></root></SOUI>");
        ASSERT_NE(host, nullptr);
        sv = host->FindChildByName<SScrollView>(L"sv");
        ASSERT_NE(sv, nullptr);
        log.probe = host->FindChildByName(L"r0");
        sv->subscribeEvent(EVT_SCROLL, Subscriber(&ScrollLog::On, &log));
    }
    // Negative notches scroll down. The WORD cast keeps the 16 bits of the signed delta for the
    // high word: -1 becomes -120, sent as 0xFF88. The delta must fit a signed 16-bit value, so one
    // call can carry at most 273 notches.
    void Wheel(int notches)
    {
        SendMessageW(host->m_hWnd, WM_MOUSEWHEEL, static_cast<WPARAM>(static_cast<WORD>(notches * WHEEL_DELTA)) << 16,
                     Pt(50, 50));
        kit.Pump();
    }
    void Mouse(UINT msg, int x, int y)
    {
        // Every message but the button release says that the left button is held, so a
        // WM_MOUSEMOVE sent here counts as part of a drag.
        SendMessageW(host->m_hWnd, msg, msg == WM_LBUTTONUP ? 0 : MK_LBUTTON, Pt(x, y));
        kit.Pump();
    }

    KitFixture kit;
    SHostWnd* host = nullptr;
    SScrollView* sv = nullptr;
    ScrollLog log;
};
} // namespace

TEST_F(ScrollViewTest, TheViewIsAsHighAsItsContentAndTheBarTakesItsRoom)
{
    EXPECT_EQ(sv->GetShownBars(), SSB_VERT);
    // The bar takes 10 of the 200 px, which puts the right edge at 20 + 190 = 210.
    EXPECT_EQ(sv->GetClientRect(), CRect(20, 20, 210, 120));
    EXPECT_EQ(sv->GetViewSize(), CSize(190, 500));
    // The furthest origin is the view's height less the visible height: 500 - 100.
    EXPECT_EQ(sv->GetScrollMaxPos(TRUE), 400);
    EXPECT_EQ(host->FindChildByName(L"r1")->GetWindowRect(), CRect(20, 70, 210, 120));
}

TEST_F(ScrollViewTest, ScrollCodesMoveWithinTheRangeAndFireOnlyOnChange)
{
    // A line is the 20 px scroll speed and a page is the 100 px client height. Targets are clamped
    // to 0 to 400, so 999 lands on 400 and -5 on 0. Where the clamped target equals the start,
    // OnScroll returns FALSE and no event fires.
    struct Case
    {
        int start;
        UINT code;
        int pos;
        int expected;
        bool fired;
    } cases[] = {
        {0, SB_LINEDOWN, 0, 20, true},   {0, SB_LINEUP, 0, 0, false},       {100, SB_PAGEDOWN, 0, 200, true},
        {100, SB_PAGEUP, 0, 0, true},    {10, SB_THUMBTRACK, 77, 77, true}, {10, SB_THUMBPOSITION, 999, 400, true},
        {10, SB_BOTTOM, 0, 400, true},   {400, SB_LINEDOWN, 0, 400, false}, {400, SB_TOP, 0, 0, true},
        {10, SB_ENDSCROLL, 0, 10, false}, {0, SB_THUMBPOSITION, -5, 0, false},
    };
    for (const Case& c : cases)
    {
        sv->SetScrollPos(TRUE, c.start, TRUE);
        // Drops whatever placing the start position logged, so that the count below belongs to
        // OnScroll alone.
        log.seen.clear();
        EXPECT_EQ(sv->OnScroll(TRUE, c.code, c.pos), c.fired ? TRUE : FALSE) << c.code << " from " << c.start;
        EXPECT_EQ(sv->GetScrollPos(TRUE), c.expected) << c.code << " from " << c.start;
        EXPECT_EQ(log.seen.size(), c.fired ? 1u : 0u) << c.code << " from " << c.start;
    }
}

TEST_F(ScrollViewTest, TheWheelScrollsByLinesAndStopsAtTheEnds)
{
    Wheel(1); // up at the top: nothing
    EXPECT_EQ(sv->GetScrollPos(TRUE), 0);
    EXPECT_TRUE(log.seen.empty());

    Wheel(-1);
    EXPECT_EQ(sv->GetScrollPos(TRUE), 20);
    ASSERT_EQ(log.seen.size(), 1u);
    EXPECT_EQ(log.seen[0], std::make_pair(TRUE, 20));
    // The event comes once the children have moved.
    EXPECT_EQ(log.firstChildAt[0].top, 0);

    Wheel(-30); // far past the end
    EXPECT_EQ(sv->GetScrollPos(TRUE), 400);
    // Counted here because the test does not fix how many events the long scroll fires, only that
    // the next notch adds none.
    const size_t events = log.seen.size();
    Wheel(-1);
    EXPECT_EQ(sv->GetScrollPos(TRUE), 400);
    EXPECT_EQ(log.seen.size(), events) << "no event at the end";
    // r9 starts at view y 450, so at origin 400 it shows at 20 + 450 - 400 = 70 and ends flush
    // with the panel's bottom.
    EXPECT_EQ(host->FindChildByName(L"r9")->GetWindowRect(), CRect(20, 70, 210, 120));
}

TEST_F(ScrollViewTest, TheWheelOverAChildReachesThePanel)
{
    // The pointer is over r0 (a plain window): it does not scroll, the panel around it does.
    SendMessageW(host->m_hWnd, WM_MOUSEWHEEL, static_cast<WPARAM>(static_cast<WORD>(-WHEEL_DELTA)) << 16, Pt(30, 30));
    EXPECT_EQ(sv->GetScrollPos(TRUE), 20);
}

TEST_F(ScrollViewTest, HitTestingFollowsTheOriginAndLeavesTheBarToThePanel)
{
    EXPECT_EQ(host->HitTest(POINT{30, 30})->GetName(), L"r0");
    // At this origin window y 30 is view y 30 - 20 + 120 = 130, inside r2 (100 to 150), and window
    // y 119 is view y 219, inside r4 (200 to 250).
    sv->SetScrollPos(TRUE, 120, TRUE);
    EXPECT_EQ(host->HitTest(POINT{30, 30})->GetName(), L"r2"); // view y 130
    EXPECT_EQ(host->HitTest(POINT{30, 119})->GetName(), L"r4");
    // r4 reaches below the panel, but the pointer there is outside the panel.
    EXPECT_EQ(host->HitTest(POINT{30, 125}), host->GetRoot());
    // x 215 lies between the client's right edge at 210 and the panel's at 220.
    EXPECT_EQ(host->HitTest(POINT{215, 30}), sv) << "the bar is the panel's";
}

TEST_F(ScrollViewTest, ChildrenNeverPaintOutsideTheClientArea)
{
    // A view wider than the panel: the rows reach over the vertical bar and past the panel.
    ASSERT_EQ(sv->SetAttribute(L"viewSize", L"400,-1"), S_OK);
    sv->UpdateLayout();
    sv->SetScrollPos(TRUE, 30, TRUE);
    // The horizontal bar takes 10 px of height too, so the client area is now x 20 to 210 and y 20
    // to 110. The pixels below are picked on either side of those edges.
    ASSERT_EQ(sv->GetShownBars(), SSB_BOTH);
    EXPECT_EQ(host->FindChildByName(L"r0")->GetWindowRect().right, 420);
    IBitmap* canvas = host->GetCanvas()->GetCurrentBitmap();
    const COLORREF red = RGBA(255, 0, 0, 255), white = RGBA(255, 255, 255, 255);
    EXPECT_EQ(canvas->GetPixel(100, 20), red);  // first client row
    EXPECT_EQ(canvas->GetPixel(100, 109), red); // last client row
    EXPECT_NE(canvas->GetPixel(100, 115), red) << "the horizontal bar";
    EXPECT_EQ(canvas->GetPixel(100, 19), white) << "above the panel";
    EXPECT_EQ(canvas->GetPixel(100, 120), white) << "below the panel";
    for (int y = 20; y < 110; y += 7)
        EXPECT_NE(canvas->GetPixel(215, y), red) << "the bar at " << y;
    EXPECT_EQ(canvas->GetPixel(250, 30), white) << "right of the panel";
    EXPECT_EQ(host->HitTest(POINT{215, 30}), sv) << "the bar, over r0";
    EXPECT_EQ(host->HitTest(POINT{250, 30}), host->GetRoot());
}

TEST_F(ScrollViewTest, DraggingTheThumbAndPressingTheRailScroll)
{
    const CRect thumb = sv->GetSbPartRect(TRUE, SB_THUMB);
    const CRect rail = sv->GetSbPartRect(TRUE, SB_RAIL);
    ASSERT_FALSE(thumb.IsRectEmpty());
    Mouse(WM_LBUTTONDOWN, thumb.left + 2, thumb.top + 2);
    // Half of the thumb's free travel stands for half of the range, 200. The travel is shorter
    // than 100 px for a range of 400, so one pixel is worth more than 4 units, hence the
    // tolerance.
    Mouse(WM_MOUSEMOVE, thumb.left + 2, thumb.top + 2 + (rail.Height() - thumb.Height()) / 2);
    EXPECT_NEAR(sv->GetScrollPos(TRUE), 200, 10);
    // This point is outside the panel and the window, so the move reaches the bar only through the
    // mouse capture, which the release must then give up.
    Mouse(WM_MOUSEMOVE, thumb.left + 2, 500); // far below: the end
    EXPECT_EQ(sv->GetScrollPos(TRUE), 400);
    Mouse(WM_LBUTTONUP, thumb.left + 2, 500);
    EXPECT_EQ(host->GetCapture(), nullptr);

    // A press on the rail above the thumb pages up.
    const CRect now = sv->GetSbPartRect(TRUE, SB_THUMB);
    // The thumb was read again because it now sits at the end of the rail. One page up from 400 is
    // 300.
    Mouse(WM_LBUTTONDOWN, now.left + 2, rail.top + 1);
    Mouse(WM_LBUTTONUP, now.left + 2, rail.top + 1);
    EXPECT_EQ(sv->GetScrollPos(TRUE), 300);
}

TEST_F(ScrollViewTest, AttributesAndTheViewSize)
{
    // The cases run in order on one panel, so what an accepted value sets stays. The rejected view
    // sizes must leave 300,600 in place, which is checked after the loop.
    struct Case
    {
        const wchar_t* name;
        const wchar_t* value;
        HRESULT hr;
    } cases[] = {
        {L"viewSize", L"300,600", S_OK}, {L"viewSize", L"300", E_FAIL},   {L"viewSize", L"a,b", E_FAIL},
        {L"sbSkin", L"no_such_skin", E_FAIL}, {L"sbWidth", L"8", S_OK}, {L"scrollSpeed", L"x", E_FAIL},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sv->SetAttribute(c.name, c.value), c.hr) << c.name << "=" << c.value;
    // "300,600" in a 200x100 panel: both bars.
    sv->UpdateLayout();
    EXPECT_EQ(sv->GetShownBars(), SSB_BOTH);
    EXPECT_EQ(sv->GetViewSize(), CSize(300, 600));
    // A view smaller than the panel needs no bars, so the client area grows back to the whole
    // window. No layout call follows, as SetViewSize has to bring this about itself.
    sv->SetViewSize(CSize(100, 50));
    EXPECT_EQ(sv->GetShownBars(), SSB_NULL);
    EXPECT_EQ(sv->GetScrollPos(TRUE), 0);
    EXPECT_EQ(sv->GetClientRect(), sv->GetWindowRect());
}

TEST(ScrollViewFit, SizeMinusOneFitsTheContent)
{
    KitFixture kit;
    ASSERT_TRUE(kit.Started());
    SHostWnd* host = kit.Build(L"<SOUI title=\"t\" width=\"300\" height=\"200\"><root>"
                               L"<scrollview name=\"fit\" pos=\"0,0\" size=\"-1,-1\" viewSize=\"-2,-1\" "
                               L"layout=\"vbox\" interval=\"4px\" padding=\"5px\">"
                               L"<window size=\"100px,30px\"/><window size=\"80px,20px\"/></scrollview>"
                               L"<scrollview name=\"empty\" pos=\"0,100\" size=\"-1,-1\"/></root></SOUI>");
    ASSERT_NE(host, nullptr);
    auto* fit = host->FindChildByName<SScrollView>(L"fit");
    // The width is the wider child plus padding, 100 + 5 + 5 = 110. The height is both children,
    // the interval and the padding, 30 + 4 + 20 + 10 = 64.
    EXPECT_EQ(fit->GetWindowRect(), CRect(0, 0, 110, 64));
    EXPECT_EQ(fit->GetShownBars(), SSB_NULL);
    EXPECT_EQ(host->FindChildByName(L"empty")->GetWindowRect().Size(), CSize(0, 0));
}
