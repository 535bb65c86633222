// The rating invitation: how its width follows the product name, its place at the corner of the
// window it follows, and that GetInstance never hands out a window that is gone.
#include "services/SDlgQvPmInviteComment.h"

#include "tests/ui/dialogs/DialogKitFixture.h"
#include "tests/ui/dialogs/XmlWnd.h"
#include "ui/KitTextHelpers.h"

using namespace SOUI;

namespace
{
const wchar_t* const kOwnerXml = LR"(<SOUI title="owner" width="800" height="600">
  <root colorBkgnd="#3070C0"/>
</SOUI>)";

// A name wider than the 194 px the layout leaves for it.
const wchar_t* const kLongName = L"Selvarinth Screen Mirroring for Everyone at Home";

class InviteComment : public DialogKitTest
{
protected:
    // The popup shown at the owner's corner, following it.
    SDlgQvPmInviteComment* Open(HWND owner, const std::wstring& name)
    {
        SDlgQvPmInviteComment* dlg = SDlgQvPmInviteComment::GetInstance();
        if (!dlg)
            return nullptr;
        dlg->SetTexts(L"", name);
        if (!dlg->Create(owner))
            return nullptr;
        SendMessageW(dlg->m_hWnd, WM_INITDIALOG, 0, 0);
        dlg->FollowWindow(owner);
        dlg->PlaceAtCorner(owner);
        ShowWindow(dlg->m_hWnd, SW_SHOWNOACTIVATE);
        return dlg;
    }
};

void ExpectAtCorner(HWND dlg, HWND owner)
{
    const RECT d = RectOf(dlg), o = RectOf(owner);
    EXPECT_EQ(d.left, o.right - (d.right - d.left) - 22);
    EXPECT_EQ(d.top, o.bottom - (d.bottom - d.top) - 50);
}
} // namespace

TEST(InviteCommentGrowth, OnlyNamesWiderThan194PixelsWidenTheWindow)
{
    const std::pair<int, int> rows[] = {{0, 0}, {194, 0}, {195, 0}, {196, 1}, {300, 105}};
    for (const auto& [width, growth] : rows)
        EXPECT_EQ(SDlgQvPmInviteComment::GrowthForNameWidth(width), growth) << width;
}

TEST_F(InviteComment, GrowsForItsNameFollowsItsOwnerAndStaysAwayOnceClosed)
{
    XmlWnd owner(kOwnerXml);
    ASSERT_TRUE(owner.CreateEx(nullptr, WS_POPUP, 0, 50, 40, 0, 0));
    ShowWindow(owner.m_hWnd, SW_SHOWNORMAL);

    SDlgQvPmInviteComment* dlg = Open(owner.m_hWnd, kLongName);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(SDlgQvPmInviteComment::GetInstance(), dlg);
    SWindow* tip = dlg->FindChildByName(L"txt_tip1");
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->GetWindowText(FALSE), kLongName);
    wchar_t title[128] = {};
    GetWindowTextW(dlg->m_hWnd, title, 128);
    EXPECT_EQ(std::wstring(title), kLongName);
    const int nameWidth = CalcTextSize(tip, kLongName).cx;
    ASSERT_GT(nameWidth, 194);
    const RECT r = RectOf(dlg->m_hWnd);
    EXPECT_EQ(r.right - r.left, 448 + nameWidth - 195);
    EXPECT_EQ(r.bottom - r.top, 98);
    ExpectAtCorner(dlg->m_hWnd, owner.m_hWnd);

    // Moved and resized, the owner takes the popup along.
    SetWindowPos(owner.m_hWnd, nullptr, 120, 90, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ExpectAtCorner(dlg->m_hWnd, owner.m_hWnd);
    SetWindowPos(owner.m_hWnd, nullptr, 0, 0, 700, 500, SWP_NOMOVE | SWP_NOZORDER);
    ExpectAtCorner(dlg->m_hWnd, owner.m_hWnd);
    EXPECT_EQ(RectOf(owner.m_hWnd).right, 820);

    // The stars only invite.
    dlg->GetRoot()->FindChildByID(1)->FireCommand();
    kit->Pump();
    ASSERT_EQ(SDlgQvPmInviteComment::GetInstance(), dlg);
    ASSERT_TRUE(IsWindow(dlg->m_hWnd));

    const HWND closed = dlg->m_hWnd;
    dlg->FindChildByName(L"btn_close")->FireCommand();
    ASSERT_TRUE(kit->Pump([&] { return !IsWindow(closed); }));
    EXPECT_EQ(SDlgQvPmInviteComment::GetInstance(), nullptr);
    // No hook is left on the owner: it moves on without the popup.
    SetWindowPos(owner.m_hWnd, nullptr, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_EQ(SDlgQvPmInviteComment::GetInstance(), nullptr);
}

TEST_F(InviteComment, DestroyedWithItsOwnerItIsGoneForGood)
{
    // The invitation is process-wide, so this case runs in a process of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto* owner = new XmlWnd(kOwnerXml);
            if (!owner->CreateEx(nullptr, WS_POPUP, 0, 50, 40, 0, 0))
                std::_Exit(2);
            SDlgQvPmInviteComment* dlg = Open(owner->m_hWnd, L"Short");
            if (!dlg)
                std::_Exit(3);
            const HWND popup = dlg->m_hWnd;
            owner->DestroyWindow();
            if (IsWindow(popup))
                std::_Exit(4);
            // Asked again, it neither returns the freed window nor makes a new one.
            std::_Exit(SDlgQvPmInviteComment::GetInstance() == nullptr ? 0 : 5);
        },
        ::testing::ExitedWithCode(0), "");
}
