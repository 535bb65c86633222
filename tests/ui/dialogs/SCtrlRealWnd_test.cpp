// The real-window control: made on the first visible show, placed at the host's origin plus its
// rectangle, following host moves, telling its host once per window, and clearing its area.
#include "ui/controls/SCtrlRealWnd.h"
#include "ui/dialogs/DialogIds.h"
#include "ui/dialogs/SDlgBaseWnd.h"

#include "tests/support/RealWndRig.h"
#include "tests/ui/dialogs/DialogKitFixture.h"
#include "tests/ui/dialogs/XmlWnd.h"
#include "ui/startup/ObjectClass.h"

#include <algorithm>
#include <vector>

using namespace SOUI;

namespace
{
// Notes the parameters of UM_REALWND_CREATED before passing the message on to the base, so the
// tests can count the notices and look into them without changing how the host treats them.
class Host : public SDlgBaseWnd
{
public:
    explicit Host(const std::wstring& xml)
    {
        // The document is a member, so the nodes given to InitFromXml live as long as the host
        // does.
        m_doc.LoadString(xml);
        InitFromXml(m_doc.Root());
    }
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD id = 0) override
    {
        if (uMsg == UM_REALWND_CREATED)
            told.push_back({wParam, lParam});
        return SDlgBaseWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, id);
    }
    std::vector<std::pair<WPARAM, LPARAM>> told;

private:
    SXmlDoc m_doc;
};

// Builds a host layout in which the real window sits at 20,30 inside an outer window that starts
// at 0,0, so its pos is also its offset from the host. The control is declared hidden in each
// variant; outerShow decides whether showing it alone is enough to make the native window.
std::wstring Layout(const wchar_t* setparent = L"1", const wchar_t* outerShow = L"0")
{
    return std::wstring(LR"(<SOUI title="frame" width="400" height="300"><root>
      <window name="outer" pos="0,0,-0,-0" show=")") +
           outerShow + LR"(">
        <realwnd2 name="real" pos="20,30" size="200,100" wndclass="playdlg" setparent=")" + setparent +
           LR"(" show="0">
          <window name="overlay" pos="10,10" size="30,20" colorBkgnd="#00FF00"/>
        </realwnd2>
      </window></root></SOUI>)";
}

class RealWnd : public DialogKitTest
{
protected:
    void SetUp() override
    {
        DialogKitTest::SetUp();
        // The control class has to be known before a test parses its layout, and the handler has
        // to be in place before the control is first shown, because that is when it is asked for a
        // window.
        RegisterObjectClass<SCtrlRealWnd>();
        app->SetRealWndHandler(handler);
    }
    // Returns a host that is already shown at 100,50 with its messages pumped. The native
    // positions expected in the tests are sums with this origin.
    std::unique_ptr<Host> Make(const std::wstring& xml)
    {
        auto host = std::make_unique<Host>(xml);
        EXPECT_TRUE(host->CreateEx(nullptr, WS_POPUP, 0, 100, 50, 0, 0));
        ShowWindow(host->m_hWnd, SW_SHOWNORMAL);
        kit->Pump();
        return host;
    }
    // Counts the requests made to the handler, not the windows it gave: a refused request is
    // counted too.
    int Creates() const
    {
        return static_cast<int>(std::count(handler->calls.begin(), handler->calls.end(), "create"));
    }

    // gtest makes a new fixture object for each test, so the list of calls starts empty and the
    // counts are those of one test.
    CAutoRefPtr<FakeRealWndHandler> handler = MakeHandler();
};
} // namespace

// Walks through the conditions one by one: the control's own show under a hidden parent asks for
// nothing, and only when the parent is shown too is the window made. A later hide and show then
// reuses the same handle.
TEST_F(RealWnd, MadeOnlyWhenVisibleAndToldOnce)
{
    auto host = Make(Layout());
    auto* real = host->FindChildByName<SCtrlRealWnd>(L"real");
    ASSERT_NE(real, nullptr);
    EXPECT_TRUE(real->IsClass(L"realwnd"));
    EXPECT_EQ(Creates(), 0) << "declared hidden";
    real->SetVisible(TRUE);
    EXPECT_EQ(Creates(), 0) << "shown under a hidden parent";
    host->FindChildByName(L"outer")->SetVisible(TRUE);
    host->GetRoot()->UpdateLayout(); // the host's next layout pass places it
    kit->Pump();
    ASSERT_EQ(Creates(), 1);
    HWND native = real->GetRealHwnd(FALSE);
    ASSERT_TRUE(IsWindow(native));
    EXPECT_EQ(real->GetKeptHost(), host->m_hWnd);
    ASSERT_EQ(host->told.size(), 1u);
    // The cast to the base type comes before the cast to a number, because the message carries an
    // SRealWnd pointer and a base pointer need not have the same address as one to the derived
    // class.
    EXPECT_EQ(host->told[0].first, reinterpret_cast<WPARAM>(static_cast<SRealWnd*>(real)));
    EXPECT_EQ(host->told[0].second, 1);
    EXPECT_TRUE(IsWindowVisible(native));
    const RECT r = RectOf(native);
    // The host's origin plus the control's position: 100 + 20 is 120 across and 50 + 30 is 80
    // down, in screen coordinates.
    EXPECT_EQ(r.left, 100 + 20);
    EXPECT_EQ(r.top, 50 + 30);
    EXPECT_EQ(r.right - r.left, 200);
    EXPECT_EQ(r.bottom - r.top, 100);
    // Hidden and shown again: the same window, nothing told again.
    real->SetVisible(FALSE);
    EXPECT_FALSE(IsWindowVisible(native));
    real->SetVisible(TRUE);
    EXPECT_TRUE(IsWindowVisible(native));
    EXPECT_EQ(Creates(), 1);
    EXPECT_EQ(host->told.size(), 1u);
}

// The attribute is read as a number, hexadecimal included, and told to the host as a plain flag:
// 0x10 and 7 both arrive as 1, and only 0 arrives as 0. The outer window is visible here, so one
// SetVisible makes the window.
TEST_F(RealWnd, SetParentFlagTable)
{
    struct Case
    {
        const wchar_t* value;
        LPARAM want;
    } cases[] = {{L"1", 1}, {L"0", 0}, {L"0x10", 1}, {L"7", 1}};
    for (const Case& c : cases)
    {
        auto host = Make(Layout(c.value, L"1"));
        SWindow* real = host->FindChildByName(L"real");
        ASSERT_NE(real, nullptr);
        real->SetVisible(TRUE);
        ASSERT_EQ(host->told.size(), 1u) << c.value;
        EXPECT_EQ(host->told[0].second, c.want) << c.value;
    }
}

TEST_F(RealWnd, FollowsTheHostAndKeepsItsOffset)
{
    auto host = Make(Layout(L"1", L"1"));
    auto* real = host->FindChildByName<SCtrlRealWnd>(L"real");
    real->SetVisible(TRUE);
    host->GetRoot()->UpdateLayout();
    HWND native = real->GetRealHwnd(FALSE);
    SetWindowPos(host->m_hWnd, nullptr, 300, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    kit->Pump();
    RECT r = RectOf(native);
    // The host now stands at 300,200, and the control's offset of 20,30 is unchanged, which gives
    // 320,230.
    EXPECT_EQ(r.left, 320);
    EXPECT_EQ(r.top, 230);
    // A handler that places the window itself keeps the control from moving it on relayout;
    // a host move still moves it.
    handler->placeItself = true;
    // The new offset would put the window at 300 + 40 = 340, so finding it still at 320 shows that
    // the relayout did not move it.
    real->SetAttribute(L"pos", L"40,60", FALSE);
    host->GetRoot()->UpdateLayout();
    r = RectOf(native);
    EXPECT_EQ(r.left, 320) << "left where the handler has it";
    // WM_MOVE carries x in the low word and y in the high word, so this announces 110,210, the
    // same place the next call moves the host to.
    SendMessageW(host->m_hWnd, WM_MOVE, 0, (210 << 16) | 110);
    SetWindowPos(host->m_hWnd, nullptr, 110, 210, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    kit->Pump();
    r = RectOf(native);
    // The host move applies the offset set while the handler was in charge: 40,60, not the old
    // 20,30.
    EXPECT_EQ(r.left, 110 + 40);
    EXPECT_EQ(r.top, 210 + 60);
}

// A refusal is not remembered: the control stays without a window and the host hears nothing, but
// the next hide and show asks the handler again. The host is told once, for the attempt that gave
// a window.
TEST_F(RealWnd, NoWindowFromTheHandlerSendsNothingAndTriesAgain)
{
    handler->refuse = true;
    auto host = Make(Layout(L"1", L"1"));
    auto* real = host->FindChildByName<SCtrlRealWnd>(L"real");
    real->SetVisible(TRUE);
    EXPECT_EQ(Creates(), 1);
    EXPECT_EQ(real->GetRealHwnd(FALSE), nullptr);
    EXPECT_TRUE(host->told.empty());
    handler->refuse = false;
    real->SetVisible(FALSE);
    real->SetVisible(TRUE);
    EXPECT_EQ(Creates(), 2);
    EXPECT_NE(real->GetRealHwnd(FALSE), nullptr);
    EXPECT_EQ(host->told.size(), 1u);
}

TEST_F(RealWnd, ItsAreaIsClearedForThePictureBeneath)
{
    auto host = Make(Layout(L"1", L"1"));
    host->FindChildByName(L"real")->SetVisible(TRUE);
    host->GetRoot()->UpdateLayout();
    host->GetRoot()->Invalidate();
    IBitmap* canvas = host->GetCanvas()->GetCurrentBitmap();
    // The point 170,110 lies inside the control, which covers 20 to 220 across and 30 to 130 down,
    // but outside the overlay child. The alpha is the top byte of the pixel, hence the shift by
    // 24.
    const DWORD area = canvas->GetPixel(20 + 150, 30 + 80);
    EXPECT_EQ(area >> 24, 1u) << "alpha 1: the picture shows through";
    // The overlay starts at 10,10 within the control, so in the host it covers 30 to 60 across and
    // 40 to 60 down, and the point 35,45 falls inside it.
    const DWORD overlay = canvas->GetPixel(20 + 15, 30 + 15);
    EXPECT_EQ(overlay >> 24, 0xFFu) << "the overlay child stays on top";
}
