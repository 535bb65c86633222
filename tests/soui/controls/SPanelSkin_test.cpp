// A scroll view's bars drawn with the program's own scrollbar skin, at two scales.
#include "platform/soui/controls/SScrollView.h"
#include "platform/soui/res/IResProvider.h"
#include "platform/soui/res/SUiContext.h"
#include "tests/support/KitFixture.h"
#include "tests/support/ProgramSkins.h"

#include <gtest/gtest.h>

using namespace SOUI;

TEST(PanelSkin, BarsAreDrawnWithTheScrollbarSkinAndFollowTheScale)
{
    KitFixture kit;
    ASSERT_TRUE(kit.Started());
    ASSERT_NO_FATAL_FAILURE(LoadProgramSkins());

    SHostWnd* host = kit.Build(L"<SOUI title=\"t\" width=\"200\" height=\"200\"><root colorBkgnd=\"#ffffff\">"
                               L"<scrollview name=\"sv\" pos=\"0,0\" size=\"100,100\" viewSize=\"-2,400\" "
                               L"sbSkin=\"gs_scrollbar\" sbArrowSize=\"0\"/></root></SOUI>");
    ASSERT_NE(host, nullptr);
    auto* sv = host->FindChildByName<SScrollView>(L"sv");
    EXPECT_EQ(sv->GetSbWidth(), 12) << "the skin's cell";
    EXPECT_EQ(sv->GetClientRect(), CRect(0, 0, 88, 100));
    const CRect thumb = sv->GetSbPartRect(TRUE, SB_THUMB);
    EXPECT_EQ(thumb, CRect(88, 0, 100, 25));
    IBitmap* canvas = host->GetCanvas()->GetCurrentBitmap();
    // The thumb cell is a filled rounded bar in the middle of the cell; the rail is lighter.
    const COLORREF thumbPx = canvas->GetPixel(94, 12), railPx = canvas->GetPixel(94, 60);
    EXPECT_EQ(thumbPx & 0xFFFFFF, RGBA(0xC8, 0xC8, 0xC8, 0) & 0xFFFFFF);
    EXPECT_NE(thumbPx, railPx);

    host->GetRoot()->SendSwndMessage(UM_SET_SCALE, 150);
    EXPECT_EQ(sv->GetSbWidth(), 18);
    EXPECT_EQ(sv->GetClientRect().right, 150 - 18);
}
