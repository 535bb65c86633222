// CheckComboSel on the kit's combo box: an index outside the items sends the box back to item 0.
// RegisterDropTargetTree: every window of a host's tree holds the target once.
#include "platform/soui/controls/SComboBox.h"
#include "tests/support/KitFixture.h"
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

namespace
{
class CountingTarget : public TObjRefImpl<IDropTarget>
{
public:
    HRESULT Drop(const std::vector<SStringW>&, POINT, DWORD*) override { return S_OK; }
};
} // namespace

TEST(RegisterDropTargetTree, EveryWindowOfTheTreeHoldsTheTarget)
{
    KitFixture kit;
    ASSERT_TRUE(kit.Started());
    SHostWnd* host = kit.Build(L"<SOUI title=\"t\" width=\"100\" height=\"100\"><root>"
                               L"<window name=\"a\" pos=\"0,0\" size=\"50,50\"><window name=\"b\" pos=\"0,0\" size=\"10,10\"/>"
                               L"<window name=\"c\" pos=\"10,0\" size=\"10,10\"/></window>"
                               L"<window name=\"d\" pos=\"50,0\" size=\"50,50\"/></root></SOUI>");
    ASSERT_NE(host, nullptr);
    CAutoRefPtr<CountingTarget> target;
    target.Attach(new CountingTarget());
    EXPECT_TRUE(WinUtil::RegisterDropTargetTree(host->GetRoot(), target));
    SDropTargetDispatcher& d = SDropTargetDispatcher::ForHost(host->m_hWnd);
    EXPECT_EQ(d.Count(), 5u); // root, a, b, c, d
    EXPECT_EQ(target->GetRefCount(), 6);
    for (const wchar_t* name : {L"a", L"b", L"c", L"d"})
        EXPECT_EQ(d.GetDropTarget(kit.Find(name)->GetSwnd()), target.get()) << S_CW2A(name);
    // Again: each window's registration is replaced, not added to.
    RegisterDropTargetTree(host->GetRoot(), target);
    EXPECT_EQ(target->GetRefCount(), 6);
    EXPECT_TRUE(d.RevokeDragDrop(kit.Find(L"b")->GetSwnd()));
    EXPECT_FALSE(d.RevokeDragDrop(kit.Find(L"b")->GetSwnd()));
    EXPECT_EQ(target->GetRefCount(), 5);
    SDropTargetDispatcher::RemoveHost(host->m_hWnd);
    EXPECT_EQ(target->GetRefCount(), 1);

    // A tree in no container registers nothing.
    SWindow loose;
    EXPECT_FALSE(WinUtil::RegisterDropTargetTree(&loose, target));
    EXPECT_FALSE(WinUtil::RegisterDropTargetTree(nullptr, target));
    EXPECT_EQ(target->GetRefCount(), 1);
}
