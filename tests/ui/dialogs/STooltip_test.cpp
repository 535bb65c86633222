// Tooltips on the driven message clock: the delay, the place below the cursor, hiding, the
// monitor's edges, wrapping, and the factory's refusal for the tooltip window itself.
#include "ui/dialogs/SDlgBaseWnd.h"
#include "ui/dialogs/SMgrTooltip.h"
#include "ui/dialogs/STooltipCmn.h"

#include "platform/win/MessageClock.h"
#include "tests/ui/dialogs/DialogKitFixture.h"
#include "tests/ui/dialogs/XmlWnd.h"

using namespace SOUI;

namespace
{
// "close" covers x 10 to 70 and y 10 to 40, so the point (20,15) used below is inside it and
// (150,20) is outside, over "plain", which has no tip.
const wchar_t* const kHostXml = LR"(<SOUI title="host" width="300" height="200" trCtx="text">
  <root>
    <window name="close" tip="关闭" pos="10,10" size="60,30"/>
    <window name="plain" pos="100,10" size="60,30"/>
  </root>
</SOUI>)";

// The tests call the tooltip manager directly and move time with kit->Advance, so no real mouse or
// waiting is involved. mgr and tip are borrowed from the window and must not be used once wnd is
// reset.
class Tooltips : public DialogKitTest
{
protected:
    void SetUp() override
    {
        DialogKitTest::SetUp();
        wnd = std::make_unique<XmlWnd>(kHostXml);
        // The origin (200,100) is the base of the screen positions the tests expect.
        ASSERT_TRUE(wnd->CreateEx(nullptr, WS_POPUP, 0, 200, 100, 0, 0));
        ShowWindow(wnd->m_hWnd, SW_SHOWNORMAL);
        kit->Pump();
        mgr = wnd->GetMgrTooltip();
        ASSERT_NE(mgr, nullptr) << "the kit's tooltip is replaced by the program's";
        // Id 0 is the common tip, which serves the controls that have no tip object of their own.
        tip = dynamic_cast<STooltipCmn*>(mgr->GetTip(0));
        ASSERT_NE(tip, nullptr);
    }
    void TearDown() override
    {
        wnd.reset();
        DialogKitTest::TearDown();
    }
    // A mouse message of the host as its loop's filters see it.
    void Mouse(UINT msg, int x, int y)
    {
        MSG m{};
        m.hwnd = wnd->m_hWnd;
        m.message = msg;
        // Packs the client point as mouse messages do, y in the high word and x in the low one:
        // (20,15) becomes 15 * 65536 + 20. The mask keeps a negative x from spilling into y.
        m.lParam = static_cast<LPARAM>((y << 16) | (x & 0xFFFF));
        mgr->PreTranslateMessage(&m);
    }
    void Hover(int x, int y)
    {
        SWindow* w = wnd->FindChildByName(L"close");
        // The manager first learns the control, its rectangle and its text; the move after it
        // supplies the cursor position.
        mgr->UpdateTip(TIPID{w->GetSwnd(), 0}, w->GetWindowRect(), w->GetToolTipText(), 100);
        Mouse(WM_MOUSEMOVE, x, y);
    }
    bool Shown() const { return IsWindowVisible(tip->m_hWnd) != FALSE; }

    std::unique_ptr<XmlWnd> wnd;
    SMgrTooltip* mgr = nullptr;
    STooltipCmn* tip = nullptr;
};
} // namespace

TEST_F(Tooltips, ShowsAfterTheDelayBelowTheCursorAndGoesAfterFiveSeconds)
{
    Hover(20, 15);
    // One millisecond short of the 300 ms delay; the next Advance(1) reaches it.
    kit->Advance(299);
    EXPECT_FALSE(Shown());
    kit->Advance(1);
    ASSERT_TRUE(Shown());
    const RECT r = RectOf(tip->m_hWnd);
    // The host's origin plus the client point gives (220,115), and the tip starts 24 pixels lower,
    // at (220,139).
    EXPECT_EQ(r.left, 200 + 20);
    EXPECT_EQ(r.top, 100 + 15 + 24);
    EXPECT_EQ(tip->GetTipText(), L"Close") << "the control's tip, translated";
    EXPECT_GT(r.right - r.left, 2);
    // Moving inside the control keeps it where it is.
    Mouse(WM_MOUSEMOVE, 30, 20);
    EXPECT_EQ(RectOf(tip->m_hWnd).left, r.left);
    kit->Advance(4999);
    EXPECT_TRUE(Shown());
    kit->Advance(1);
    EXPECT_FALSE(Shown());
    // Hiding after the timeout also drops the text, so the tip does not keep the old control's
    // string.
    EXPECT_TRUE(tip->GetTipText().empty());
}

TEST_F(Tooltips, LeavingOrClickingHidesADoubleClickDoesNot)
{
    struct Case
    {
        const char* what;
        UINT msg;
        int x, y;
        bool hidden;
    } cases[] = {
        {"leaving the control", WM_MOUSEMOVE, 150, 20, true},
        {"left button down", WM_LBUTTONDOWN, 20, 15, true},
        {"right button up", WM_RBUTTONUP, 20, 15, true},
        {"middle button down", WM_MBUTTONDOWN, 20, 15, true},
        {"double click", WM_LBUTTONDBLCLK, 20, 15, false},
    };
    for (const Case& c : cases)
    {
        Hover(20, 15);
        kit->Advance(300);
        ASSERT_TRUE(Shown()) << c.what;
        Mouse(c.msg, c.x, c.y);
        EXPECT_EQ(!Shown(), c.hidden) << c.what;
        // The double click row leaves the tip up. Clearing it and letting the full five seconds
        // pass gives the next row a hidden tip and no timer left from this one.
        tip->ClearTip();
        kit->Advance(5000);
    }
}

TEST_F(Tooltips, KeptOnTheMonitorAndWrappedAt600)
{
    MONITORINFO mi{};
    // GetMonitorInfoW fails unless the size is filled in first.
    mi.cbSize = sizeof mi;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(wnd->m_hWnd, MONITOR_DEFAULTTONEAREST), &mi));
    const RECT screen = mi.rcMonitor;
    // Leaves 40 by 30 pixels of the host on the monitor. The cursor is then 15 pixels above the
    // bottom edge and a tip 24 below it would start off the screen, so it has to be pushed back
    // until it touches both edges.
    SetWindowPos(wnd->m_hWnd, nullptr, screen.right - 40, screen.bottom - 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    Hover(20, 15);
    kit->Advance(300);
    ASSERT_TRUE(Shown());
    RECT r = RectOf(tip->m_hWnd);
    EXPECT_EQ(r.right, screen.right);
    EXPECT_EQ(r.bottom, screen.bottom);

    tip->ClearTip();
    // Back in the top left corner, so the monitor's edge does not take part in the width check.
    SetWindowPos(wnd->m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    SWindow* w = wnd->FindChildByName(L"close");
    const SStringW longText(300, L'x');
    // Hover would fetch the control's own short tip, so the long text is handed over directly. It
    // has no space to break at, so the wrapping must split inside the word.
    mgr->UpdateTip(TIPID{w->GetSwnd(), 0}, w->GetWindowRect(), longText, 100);
    Mouse(WM_MOUSEMOVE, 20, 15);
    kit->Advance(300);
    ASSERT_TRUE(Shown());
    r = RectOf(tip->m_hWnd);
    EXPECT_LE(r.right - r.left, 600);
    EXPECT_GT(r.bottom - r.top, 40) << "several lines";
}

TEST_F(Tooltips, TheFactoryGivesTheTooltipWindowNone)
{
    ToolTipFactory factory;
    // Without this refusal a tooltip window could get a tooltip, whose window could ask for one in
    // turn.
    EXPECT_EQ(factory.CreateToolTip(tip->m_hWnd), nullptr);
    EXPECT_EQ(tip->GetToolTip(), nullptr) << "the tooltip window has no tooltip of its own";
    IToolTip* other = factory.CreateToolTip(wnd->m_hWnd);
    ASSERT_NE(dynamic_cast<SMgrTooltip*>(other), nullptr);
    factory.DestroyToolTip(other);
    // Destroying a null tooltip must be accepted.
    factory.DestroyToolTip(nullptr);
}

TEST_F(Tooltips, RoutingByControl)
{
    // A tip object of its own for one control: it gets that control's updates, the common one
    // the rest.
    struct Probe : IToolTip
    {
        BOOL PreTranslateMessage(MSG*) override { return FALSE; }
        void UpdateTip(const TIPID&, CRect, const SStringW& text, int) override { last = text; }
        void ClearTip() override { ++clears; }
        void RelayEvent(const MSG*) override {}
        SStringW last;
        int clears = 0;
    } probe;
    SWindow* plain = wnd->FindChildByName(L"plain");
    // From here on updates for "plain" go to the probe, while the common tip's text stays empty
    // until the hover over "close".
    mgr->SetTipForWindow(plain, &probe, true);
    mgr->UpdateTip(TIPID{plain->GetSwnd(), 0}, plain->GetWindowRect(), L"mine", 100);
    EXPECT_EQ(probe.last, L"mine");
    EXPECT_EQ(tip->GetTipText(), L"");
    Hover(20, 15);
    EXPECT_EQ(tip->GetTipText(), L"Close");
    // Clearing the manager reaches the separate tip objects too, not just the common one.
    mgr->ClearTip();
    EXPECT_EQ(probe.clears, 1);
    // The probe lives on this test's stack and the manager lives until TearDown, so the probe is
    // unhooked here. Afterwards the lookup gives null and does not fall back to the common tip.
    mgr->RemoveTip(plain->GetSwnd());
    EXPECT_EQ(mgr->GetTip(plain->GetSwnd()), nullptr);
}
