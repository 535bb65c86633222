// CheckComboSel on the kit's combo box: an index outside the items sends the box back to item 0.
#include "platform/soui/controls/SComboBox.h"
#include "ui/WinUtilKit.h"

#include <gtest/gtest.h>

using namespace SOUI;

TEST(CheckComboSel, IndexWithinTheItemsOrBackToTheFirst)
{
    SComboBox combo;
    combo.InsertItem(-1, L"a");
    combo.InsertItem(-1, L"b");
    combo.InsertItem(-1, L"c");
    struct Row
    {
        int index;
        bool ok;
        int selAfter;
    };
    const Row rows[] = {{0, true, 2}, {2, true, 2}, {3, false, 0}, {-1, false, 0}, {100, false, 0}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.index);
        combo.SetCurSel(2);
        EventCBSelChange evt(&combo, r.index);
        EXPECT_EQ(WinUtil::CheckComboSel(&evt), r.ok);
        EXPECT_EQ(combo.GetCurSel(), r.selAfter);
    }
    // Not a combo box's selection event: nothing to check.
    EventArgs other(&combo, EVT_CB_SELCHANGE);
    EXPECT_FALSE(WinUtil::CheckComboSel(&other));
    EXPECT_FALSE(WinUtil::CheckComboSel(nullptr));
}
