#pragma once
// "combobox": a list of texts of which one is shown; a press opens the list as a pop-up below it
// (above when there is no room), run on the thread's one pump. Choosing another item, by the
// list or by SetCurSel, fires "on_combobox_sel_change" (19000) with the new index; choosing the
// item already selected fires nothing. Items come from the layout:
//   <combobox curSel="0" dropHeight="200" itemHeight="26">
//     <items><item text="高" data="1"/>...</items>
//   </combobox>
// The texts are shown in the layout's translation context. The list is not editable.
#include "platform/soui/core/SWindow.h"

#include <vector>

namespace SOUI
{
struct EventCBSelChange : EventArgs
{
    EventCBSelChange(SObject* sender, int curSel) : EventArgs(sender, EVT_CB_SELCHANGE), nCurSel(curSel) {}
    int nCurSel;
};

class SComboBox : public SWindow
{
public:
    SComboBox() = default;
    static const wchar_t* GetClassName() { return L"combobox"; }
    const wchar_t* GetObjectClass() const override { return GetClassName(); }
    BOOL IsClass(const wchar_t* name) const override;
    BOOL InitFromXml(SXmlNode node) override;

    int GetCount() const { return static_cast<int>(m_items.size()); }
    int GetCurSel() const { return m_cur; }
    // -1 clears the selection; FALSE (nothing changes) for an index outside the items.
    BOOL SetCurSel(int index);
    // The item's text as shown (translated), or as written; empty outside the items.
    SStringW GetItemText(int index, BOOL bRawText = FALSE) const;
    int GetLBText(int index, SStringW& text) const;
    LPARAM GetItemData(int index) const;
    BOOL SetItemData(int index, LPARAM data);
    // Inserts before index (-1 or past the end appends); returns the item's index. The selection
    // keeps its item.
    int InsertItem(int index, const SStringW& text, LPARAM data = 0);
    BOOL DeleteString(int index);
    void ResetContent();

    // Opens the list and returns once it is closed (chosen, Esc, a press outside).
    void DropDown();
    void CloseUp();
    BOOL GetDroppedState() const { return m_dropped; }

    int GetItemHeightPx() const;
    int GetDropHeightPx() const;

protected:
    HRESULT OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void OnPaint(IRenderTarget* rt) override;

private:
    struct Item
    {
        SStringW text;
        LPARAM data = 0;
    };
    std::vector<Item> m_items;
    int m_cur = -1;
    int m_pendingSel = -1; // "curSel" before the items are read
    int m_itemHeight = 26;
    int m_dropHeight = 200;
    int m_textMargin = 6;
    COLORREF m_colorText = RGBA(0x33, 0x33, 0x33, 0xFF);
    CAutoRefPtr<ISkinObj> m_btnSkin, m_dropSkin;
    bool m_dropped = false;
    bool m_hover = false;
    class SComboListWnd* m_list = nullptr;
};
} // namespace SOUI
