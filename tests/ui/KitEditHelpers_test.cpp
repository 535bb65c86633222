// SetEditTextKeepSel on the kit's edit: the focused edit keeps its selection (0..0 selects the
// whole new text); an unfocused one takes the text with the caret at its end.
#include "tests/support/KitFixture.h"
#include "ui/KitEditHelpers.h"

#include <gtest/gtest.h>

using namespace SOUI;

TEST(SetEditTextKeepSel, SelectionKeptOnlyWhileFocused)
{
    KitFixture kit;
    ASSERT_TRUE(kit.Started());
    SHostWnd* host = kit.Build(L"<SOUI title=\"t\" width=\"200\" height=\"40\"><root>"
                               L"<edit name=\"e\" pos=\"0,0\" size=\"200,30\"/></root></SOUI>");
    ASSERT_NE(host, nullptr);
    auto* edit = dynamic_cast<SEdit*>(kit.Find(L"e"));
    ASSERT_NE(edit, nullptr);
    struct Row
    {
        bool focused;
        long s, e;
        const wchar_t* text;
        long wantS, wantE;
    };
    const Row rows[] = {
        {true, 2, 5, L"hello world", 2, 5},  // kept
        {true, 0, 0, L"hello world", 0, 11}, // nothing selected: the whole text
        {true, 0, 0, L"", 0, 0},             // nothing to select
        {true, 3, 9, L"abc", 3, 3},          // past the new end: clamped
        {false, 2, 5, L"hello world", 11, 11},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(testing::Message() << r.focused << " " << r.s << ".." << r.e);
        edit->SetWindowText(L"0123456789");
        if (r.focused)
            edit->SetFocus();
        else
            host->SetFocus(nullptr);
        kit.Pump();
        ASSERT_EQ(edit->IsFocused() != FALSE, r.focused);
        edit->SetSel(r.s, r.e);
        SetEditTextKeepSel(edit, r.text);
        EXPECT_EQ(edit->GetWindowText(), r.text);
        long s = -1, e = -1;
        edit->GetSel(s, e);
        EXPECT_EQ(s, r.wantS);
        EXPECT_EQ(e, r.wantE);
    }
    SetEditTextKeepSel(nullptr, L"x"); // nothing to do
}
