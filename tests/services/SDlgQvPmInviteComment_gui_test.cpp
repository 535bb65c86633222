// The rating invitation as X shows it: at the bottom-right corner of its owner, in English.
// The screenshot stays in build/gui-shots/ for a person to look at.
#include "services/SDlgQvPmInviteComment.h"

#include "tests/support/XScreenshot.h"
#include "tests/support/XvfbServer.h"
#include "tests/ui/dialogs/DialogKitFixture.h"
#include "tests/ui/dialogs/XmlWnd.h"

using namespace SOUI;

namespace
{
class InviteCommentGui : public DialogKitTest
{
protected:
    void BeforeKit() override
    {
        xvfb = std::make_unique<XvfbServer>(1024, 768);
        ASSERT_TRUE(xvfb->Ok()) << "Xvfb did not start";
    }
    void TearDown() override
    {
        DialogKitTest::TearDown();
        xvfb.reset();
    }
    std::unique_ptr<XvfbServer> xvfb;
};
} // namespace

TEST_F(InviteCommentGui, ShowsAtItsOwnersCorner)
{
    XmlWnd owner(LR"(<SOUI title="owner" width="700" height="500"><root colorBkgnd="#3070C0"/></SOUI>)");
    ASSERT_TRUE(owner.CreateEx(nullptr, WS_POPUP, 0, 100, 60, 0, 0));
    ShowWindow(owner.m_hWnd, SW_SHOWNORMAL);

    SDlgQvPmInviteComment* dlg = SDlgQvPmInviteComment::GetInstance();
    ASSERT_NE(dlg, nullptr);
    dlg->SetTexts(L"", L"Selvarinth Screen Mirroring");
    ASSERT_TRUE(dlg->Create(owner.m_hWnd));
    SendMessageW(dlg->m_hWnd, WM_INITDIALOG, 0, 0);
    dlg->FollowWindow(owner.m_hWnd);
    dlg->PlaceAtCorner(owner.m_hWnd);
    ShowWindow(dlg->m_hWnd, SW_SHOWNOACTIVATE);
    const RECT r = RectOf(dlg->m_hWnd);
    // Inside the shadow border the popup is white; the owner's blue is left of it and above it.
    const int innerX = r.left + 20, innerY = r.top + 20;
    XScreenshot shot;
    ASSERT_TRUE(shot.TakeWhen(
        xvfb->Display(), [this] { kit->Pump(); },
        [&](const XScreenshot& s)
        { return s.At(innerX, innerY) == 0xFFFFFF && s.At(r.left - 5, r.top + 20) == 0x3070C0; }));
    shot.SavePng(XScreenshot::KeptPath("invite-comment-at-owner-corner.png"));
    EXPECT_EQ(r.right, 800 - 22);
    EXPECT_EQ(r.bottom, 560 - 50);
    EXPECT_EQ(shot.At(r.right + 5, r.bottom + 5), 0x3070C0u);
    dlg->DestroyWindow();
}
