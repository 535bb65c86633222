// The dialog kit as X shows it: a message box in English over its masked owner, a tooltip, and a
// real window's picture beneath an overlay child.
// The screenshots stay in build/gui-shots/ for a person to look at.
#include "ui/controls/SCtrlRealWnd.h"
#include "ui/dialogs/SDlgTipChina.h"
#include "ui/dialogs/SMgrTooltip.h"
#include "ui/dialogs/STooltipCmn.h"

#include "platform/soui/sdl/SdlVideoSlot.h"
#include "tests/support/RealWndRig.h"
#include "tests/support/XScreenshot.h"
#include "tests/support/XvfbServer.h"
#include "tests/ui/dialogs/DialogKitFixture.h"
#include "tests/ui/dialogs/PostedSteps.h"
#include "tests/ui/dialogs/XmlWnd.h"
#include "ui/startup/ObjectClass.h"

using namespace SOUI;

namespace
{
const wchar_t* const kOwnerXml = LR"(<SOUI title="owner" width="640" height="420">
  <root colorBkgnd="#3070C0">
    <window name="label" pos="20,20" size="300,30" text="关闭" colorText="#FFFFFF" tip="关闭"/>
    <window name="block" pos="400,300" size="200,80" colorBkgnd="#F0C020"/>
  </root>
</SOUI>)";

// Runs the dialog kit against an X server of its own, started just before the kit, so that tests
// can read real screen pixels.
class DialogKitGui : public DialogKitTest
{
protected:
    void BeforeKit() override
    {
        xvfb = std::make_unique<XvfbServer>(1024, 768);
        ASSERT_TRUE(xvfb->Ok()) << "Xvfb did not start";
    }
    void TearDown() override
    {
        // The kit has to shut down while its X server still runs, so the server is released last.
        DialogKitTest::TearDown();
        xvfb.reset();
    }
    // The screen once `ready` holds on it.
    XScreenshot ShotWhen(const std::function<bool(const XScreenshot&)>& ready)
    {
        XScreenshot shot;
        // The kit is pumped while waiting, since the windows paint from this same thread. The
        // tests check the pixels of the returned shot again instead of relying on the wait.
        shot.TakeWhen(
            xvfb->Display(), [this] { kit->Pump(); }, ready);
        return shot;
    }
    std::unique_ptr<XvfbServer> xvfb;
    PostedSteps steps;
};

// Sums the three channels, giving 0 to 765. The owner's blue 0x3070C0 is 48 + 112 + 192 = 352, and
// a sum above 600 is taken as the white of the box.
int Brightness(std::uint32_t rgb)
{
    return static_cast<int>(((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF));
}
} // namespace

TEST_F(DialogKitGui, MessageBoxOverItsMaskedOwner)
{
    XmlWnd owner(kOwnerXml);
    ASSERT_TRUE(owner.CreateEx(nullptr, WS_POPUP, 0, 100, 80, 0, 0));
    ShowWindow(owner.m_hWnd, SW_SHOWNORMAL);
    const XScreenshot bare = ShotWhen([](const XScreenshot& s) { return s.At(110, 200) == 0x3070C0; });
    // With the owner at (100,80), this screen point is (10,120) inside it, clear of both the label
    // and the block, so it shows the plain ground colour.
    ASSERT_EQ(bare.At(110, 200), 0x3070C0u);

    SDlgTipChina box(L"提示", L"确定", L"取消");
    box.AddText(L"是否关闭客户端?");
    XScreenshot shot;
    RECT boxRect{}, mask{};
    // Queued before DoModal because that call does not return until the dialog ends. The step runs
    // inside the modal loop, when the box and its mask have windows, and its EndDialog(1) supplies
    // the value DoModal returns.
    steps.Post(
        [&]
        {
            GetWindowRect(box.m_hWnd, &boxRect);
            ASSERT_NE(box.GetMask(), nullptr);
            GetWindowRect(box.GetMask()->m_hWnd, &mask);
            // Outside the box the owner shows darker through the mask; inside, the box is white.
            shot = ShotWhen(
                [&](const XScreenshot& s)
                {
                    return Brightness(s.At(110, 200)) < Brightness(0x3070C0) &&
                           Brightness(s.At((boxRect.left + boxRect.right) / 2, boxRect.top + 60)) > 600;
                });
            shot.SavePng(XScreenshot::KeptPath("dialog-message-box.png"));
            box.EndDialog(1);
        });
    EXPECT_EQ(box.DoModal(owner.m_hWnd), 1);
    EXPECT_LT(Brightness(shot.At(110, 200)), Brightness(0x3070C0)) << "the owner is masked";
    EXPECT_GT(Brightness(shot.At((boxRect.left + boxRect.right) / 2, boxRect.top + 60)), 600) << "the box";
    // The mask begins 7 pixels left of the owner, whose left edge is at 100.
    EXPECT_EQ(mask.left, 93);
    // The Chinese strings given to the constructor act as translation keys; the English tables
    // loaded by the fixture turn them into these texts.
    EXPECT_EQ(box.FindChildByName(L"btn_ok")->GetWindowText(), L"OK");
    EXPECT_EQ(box.FindChildByName(L"btn_no")->GetWindowText(), L"Cancel");
    EXPECT_EQ(box.FindChildByName(L"title_name")->GetWindowText(), L"Tip");
    // Gone again: the owner as before.
    const XScreenshot after = ShotWhen([](const XScreenshot& s) { return s.At(110, 200) == 0x3070C0; });
    EXPECT_EQ(after.At(110, 200), 0x3070C0u);
}

TEST_F(DialogKitGui, TooltipBelowTheCursor)
{
    XmlWnd owner(kOwnerXml);
    ASSERT_TRUE(owner.CreateEx(nullptr, WS_POPUP, 0, 100, 80, 0, 0));
    ShowWindow(owner.m_hWnd, SW_SHOWNORMAL);
    kit->Pump();
    SMgrTooltip* mgr = owner.GetMgrTooltip();
    ASSERT_NE(mgr, nullptr);
    auto* tip = dynamic_cast<STooltipCmn*>(mgr->GetTip(0));
    ASSERT_NE(tip, nullptr);
    SWindow* label = owner.FindChildByName(L"label");
    mgr->UpdateTip(TIPID{label->GetSwnd(), 0}, label->GetWindowRect(), L"A tip text over the owner", 100);
    MSG m{};
    m.hwnd = owner.m_hWnd;
    m.message = WM_MOUSEMOVE;
    // The high word is y and the low word x, so the cursor is at (40,30) in the owner, within the
    // label, and at (140,110) on the screen. The tip is expected at the same x and 24 pixels
    // lower, at (140,134).
    m.lParam = (30 << 16) | 40;
    mgr->PreTranslateMessage(&m);
    // The clock is moved by hand, so the tip's delay passes without real waiting.
    kit->Advance(300);
    ASSERT_TRUE(IsWindowVisible(tip->m_hWnd));
    RECT r;
    GetWindowRect(tip->m_hWnd, &r);
    EXPECT_EQ(r.left, 140);
    EXPECT_EQ(r.top, 80 + 30 + 24);
    // The probe at (143,137) is (43,57) in the owner, below the label's bottom edge at 50. Without
    // the tip it would show the blue ground, so white can't come from the label's text.
    const XScreenshot shot = ShotWhen([&](const XScreenshot& s) { return s.At(r.left + 3, r.top + 3) == 0xFFFFFF; });
    shot.SavePng(XScreenshot::KeptPath("dialog-tooltip.png"));
    EXPECT_EQ(shot.At(r.left + 3, r.top + 3), 0xFFFFFFu) << "the tip's white ground";
}

TEST_F(DialogKitGui, RealWindowPictureUnderAnOverlayChild)
{
    // The control class and the handler must both be in place before the host is created, because
    // the host builds the control from its layout.
    RegisterObjectClass<SCtrlRealWnd>();
    CAutoRefPtr<FakeRealWndHandler> handler = MakeHandler();
    app->SetRealWndHandler(handler);
    XmlWnd host(LR"(<SOUI title="frame" width="360" height="300"><root colorBkgnd="#FFFFFF">
      <realwnd2 name="real_phone" pos="20,20" size="320,260" wndclass="playdlg" setparent="1">
        <window name="overlay" pos="100,100" size="120,60" colorBkgnd="#000000"/>
      </realwnd2>
    </root></SOUI>)");
    ASSERT_TRUE(host.CreateEx(nullptr, WS_POPUP, 0, 50, 60, 0, 0));
    ShowWindow(host.m_hWnd, SW_SHOWNORMAL);
    host.GetRoot()->UpdateLayout();
    kit->Pump();
    auto* real = host.FindChildByName<SCtrlRealWnd>(L"real_phone");
    ASSERT_NE(real, nullptr);
    HWND native = real->GetRealHwnd(FALSE);
    ASSERT_TRUE(IsWindow(native));
    // The picture has the control's size, so each quadrant is 160 by 130. Quadrant 0 is the top
    // left and 3 the bottom right. Colours are compared with a tolerance because RGB values do not
    // survive the YUV form exactly.
    const YuvQuadrants picture(320, 260, {Rgb{255, 0, 0}, Rgb{0, 255, 0}, Rgb{0, 0, 255}, Rgb{255, 255, 255}});
    ASSERT_TRUE(SdlVideoSlot::Submit(native, picture.Frame()));
    // Screen points: the host at (50,60), the control at (20,20) in it.
    const int left = 50 + 20, top = 60 + 20;
    auto colour = [](std::uint32_t rgb) { return Rgb{int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF)}; };
    // The point (150,120) in the control lies in the red quadrant and also within the overlay,
    // which covers 100 to 220 across and 100 to 160 down. Black there shows that the child is
    // drawn over the picture.
    const XScreenshot shot = ShotWhen(
        [&](const XScreenshot& s)
        { return Near(colour(s.At(left + 20, top + 20)), picture.Shown(0), 24) && s.At(left + 150, top + 120) == 0; });
    shot.SavePng(XScreenshot::KeptPath("dialog-realwnd.png"));
    EXPECT_TRUE(Near(colour(shot.At(left + 20, top + 20)), picture.Shown(0), 24)) << "the picture's top left";
    EXPECT_TRUE(Near(colour(shot.At(left + 300, top + 240)), picture.Shown(3), 24)) << "its bottom right";
    EXPECT_EQ(shot.At(left + 150, top + 120), 0u) << "the overlay child over the picture";
    app->SetRealWndHandler(nullptr);
}
