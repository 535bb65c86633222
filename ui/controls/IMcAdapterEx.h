#pragma once
// The multi-select list's row source: the kit's multi-column adapter with the list's selection,
// band and drag notices added at its end. The list only calls these; which rows they select and
// what a drop moves is the adapter's business.
#include "platform/soui/controls/SAdapterBase.h"

namespace SOUI
{
// What GetSelectionInfo reports; first is -1 when nothing applies.
struct McSelectionInfo
{
    int first = -1;
    int last = -1;
};

struct IMcAdapterEx : IMcAdapter
{
    // Control-press of the left button on a row.
    virtual void OnCtrlClickItem(int iItem) = 0;
    // Shift-press of the left button on a row.
    virtual void OnShiftClickItem(int iItem) = 0;
    virtual void OnReserved3() {} // not called by the list
    // The current row was set (also when a veto restored it).
    virtual void OnCurrentChanged(int iItem) = 0;
    virtual bool IsItemSelected(int iItem) = 0;
    // A plain press that does not start a drag; -1 for empty space.
    virtual void OnClickItem(int iItem) = 0;
    // The band reached a row.
    virtual void OnBoxSelectTo(int iItem) = 0;
    // After a control or shift press, and when a band ends.
    virtual void OnSelectEnd() = 0;
    // The button was released after a drag: the rows go before position (-1: no row there).
    virtual void OnDropItems(int position) = 0;
    virtual void OnReserved10() {} // not called by the list
    // Asked while the band scrolls below the list.
    virtual McSelectionInfo GetSelectionInfo() = 0;
    // The pointer moves over a row with the button held, more than 100 ms after a plain press.
    virtual void OnPressMoveOver(int iItem) = 0;
};

// An adapter with every added notice doing nothing.
class SMcAdapterExBase : public LvAdapterImpl<IMcAdapterEx>
{
public:
    SStringW GetColumnName(int) const override { return SStringW(); }
    bool IsColumnVisible(int) const override { return true; }
    bool OnSort(int, UINT*, int) override { return false; }
    void OnCtrlClickItem(int) override {}
    void OnShiftClickItem(int) override {}
    void OnCurrentChanged(int) override {}
    bool IsItemSelected(int) override { return false; }
    void OnClickItem(int) override {}
    void OnBoxSelectTo(int) override {}
    void OnSelectEnd() override {}
    void OnDropItems(int) override {}
    McSelectionInfo GetSelectionInfo() override { return {}; }
    void OnPressMoveOver(int) override {}
};
} // namespace SOUI
