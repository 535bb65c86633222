#pragma once
// "header": a row of column titles. Each item has a width, a text, a data value, a sort flag,
// a state and a display position. Dragging the divider at an item's right edge changes its width
// (EVT_HEADER_ITEMCHANGING while dragging, EVT_HEADER_ITEMCHANGED at the release) unless
// "fixWidth"; a click fires EVT_HEADER_CLICK ("sortHeader" turns the item's sort flag first);
// with "itemSwapEnable" an item dragged onto another takes its display position
// (EVT_HEADER_ITEMSWAP). Layout: <items><item width="80">text</item>...</items>.
// Attributes: "itemSkin" (item background by state), "sortSkin" (state 0 up, 1 down).
#include "platform/soui/core/SWindow.h"

#include <vector>

namespace SOUI
{
enum SHDSORTFLAG : UINT
{
    ST_NULL = 0,
    ST_UP = 1,
    ST_DOWN = 2,
};

struct SHDITEM
{
    SStringW strText;
    int cx = 50;
    UINT stFlag = ST_NULL;
    LPARAM lParam = 0;
    DWORD state = WndState_Normal; // WndState_Normal, _Hover or _PushDown
    int iOrder = 0;                 // display position
    bool bVisible = true;
};

struct EventHeaderClick : EventArgs
{
    explicit EventHeaderClick(SObject* sender) : EventArgs(sender, EVT_HEADER_CLICK) {}
    int iItem = -1;
};

struct EventHeaderItemChanging : EventArgs
{
    explicit EventHeaderItemChanging(SObject* sender) : EventArgs(sender, EVT_HEADER_ITEMCHANGING) {}
    int iItem = -1;
    int nWidth = 0;
};

struct EventHeaderItemChanged : EventArgs
{
    explicit EventHeaderItemChanged(SObject* sender) : EventArgs(sender, EVT_HEADER_ITEMCHANGED) {}
    int iItem = -1;
    int nWidth = 0;
};

struct EventHeaderItemSwap : EventArgs
{
    explicit EventHeaderItemSwap(SObject* sender) : EventArgs(sender, EVT_HEADER_ITEMSWAP) {}
    int iOldIndex = -1; // display positions
    int iNewIndex = -1;
};

class SHeaderCtrl : public SWindow
{
public:
    static const wchar_t* GetClassName() { return L"header"; }
    const wchar_t* GetObjectClass() const override { return GetClassName(); }
    BOOL IsClass(const wchar_t* name) const override;
    using SWindow::CreateChildren;
    // Reads <items>; other child elements are not windows of a header.
    BOOL CreateChildren(SXmlNode node) override;

    // Inserts before iItem (-1 or past the end: appends), shown last; the new item's index.
    int InsertItem(int iItem, const SStringW& text, int nWidth, UINT stFlag = ST_NULL, LPARAM lParam = 0);
    BOOL DeleteItem(int iItem);
    void DeleteAllItems();
    int GetItemCount() const { return static_cast<int>(m_items.size()); }
    BOOL GetItem(int iItem, SHDITEM* pItem) const;
    int GetItemWidth(int iItem) const;
    BOOL SetItemWidth(int iItem, int nWidth);
    UINT GetItemSort(int iItem) const;
    BOOL SetItemSort(int iItem, UINT stFlag);
    LPARAM GetItemData(int iItem) const;
    BOOL SetItemData(int iItem, LPARAM lParam);
    BOOL SetItemVisible(int iItem, BOOL bVisible);
    BOOL IsItemVisible(int iItem) const;
    // The item shown at a display position, or -1.
    int GetItemByOrder(int iOrder) const;
    int GetItemOrder(int iItem) const;
    // The shown items' widths together.
    int GetTotalWidth() const;
    // Where the item is shown (host coordinates); empty when hidden or unknown.
    CRect GetItemRect(int iItem) const;
    // The item under a point, or -1; onDivider tells whether it is the item's resizing edge.
    int HitTest(POINT pt, bool* onDivider = nullptr) const;

    // While locked, item changes do not redraw (adding many columns).
    void LockUpdate() { ++m_lock; }
    void UnlockUpdate();
    BOOL IsUpdateLocked() const { return m_lock > 0; }
    BOOL IsFixWidth() const { return m_fixWidth; }
    void SetFixWidth(BOOL fix) { m_fixWidth = fix; }
    BOOL IsItemSwapEnable() const { return m_swapEnable; }
    BOOL IsSortHeader() const { return m_sortHeader; }

protected:
    HRESULT OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void OnPaint(IRenderTarget* rt) override;
    // Draws one item in its rectangle.
    virtual void DrawItem(IRenderTarget* rt, const CRect& rcItem, const SHDITEM* pItem);
    void Redraw();
    // Half the width of the grip around an item's right edge.
    int DividerGrip() const;

    std::vector<SHDITEM> m_items;
    CAutoRefPtr<ISkinObj> m_itemSkin, m_sortSkin;
    BOOL m_fixWidth = FALSE;
    BOOL m_swapEnable = FALSE;
    BOOL m_sortHeader = TRUE;
    int m_lock = 0;

private:
    void SetItemState(int iItem, DWORD state);
    void EndDrag();

    struct Drag
    {
        enum Mode
        {
            None,
            Press,  // pressed on an item; a click if released on it
            Resize, // dragging an item's divider
            Swap,   // dragging an item to another position
        } mode = None;
        int item = -1;
        int startX = 0;
        int startWidth = 0;
        int target = -1; // display position under the pointer while swapping
    } m_drag;
    int m_hover = -1;
};
} // namespace SOUI
