#pragma once
// "listview": rows from an adapter, each shown by an item panel made from the layout's
// <template> child. Only the rows in view have panels; a row scrolled out gives its panel back to
// a spare list of its view type, and the next row coming into view takes it. The vertical bar
// scrolls by rows; the adapter's notices rebuild the rows in view (or refill just one).
// Attributes: "dividerSize", "dividerSkin"; the template's "itemHeight" (fixed rows) or
// "defHeight" (rows as high as their panels want).
#include "platform/soui/controls/SAdapterBase.h"
#include "platform/soui/controls/SItemPanel.h"
#include "platform/soui/controls/SItemPanelRows.h"
#include "platform/soui/controls/SListViewItemLocator.h"
#include "platform/soui/controls/SPanel.h"

#include <memory>
#include <vector>

namespace SOUI
{
struct EventLVSelChanging : EventArgs
{
    explicit EventLVSelChanging(SObject* sender) : EventArgs(sender, EVT_LC_SELCHANGING) {}
    int iOldSel = -1;
    int iNewSel = -1;
    BOOL bCancel = FALSE; // a handler sets it to keep the old row
};

struct EventLVSelChanged : EventArgs
{
    explicit EventLVSelChanged(SObject* sender) : EventArgs(sender, EVT_LC_SELCHANGED) {}
    int iOldSel = -1;
    int iNewSel = -1;
};

class SListView : public SPanel, protected IItemContainer, private SItemPanelRows::Owner
{
public:
    SListView();
    ~SListView() override;

    static const wchar_t* GetClassName() { return L"listview"; }
    const wchar_t* GetObjectClass() const override { return GetClassName(); }
    BOOL IsClass(const wchar_t* name) const override;
    using SWindow::CreateChildren;
    BOOL CreateChildren(SXmlNode node) override;

    // Takes a reference; null empties the list.
    BOOL SetAdapter(ILvAdapter* adapter);
    ILvAdapter* GetAdapter() const { return m_adapter; }
    IListViewItemLocator* GetItemLocator() const { return m_locator; }
    void SetItemLocator(IListViewItemLocator* locator);
    SXmlNode GetTemplate() const { return m_template; }

    // The selected row (-1 none). With notify, EVT_LC_SELCHANGING (which may refuse) and
    // EVT_LC_SELCHANGED are fired.
    int GetSel() const { return m_sel; }
    void SetSel(int iItem, BOOL bNotify = FALSE);
    // Scrolls the least that shows the whole row.
    void EnsureVisible(int iItem);
    // The panel showing a row, or null when the row is out of view.
    SItemPanel* GetItemPanel(int iItem) const;
    // The rows in view, first to last.
    int GetVisibleCount() const { return static_cast<int>(m_rows.Visible().size()); }
    int GetFirstVisibleItem() const
    {
        const auto& shown = m_rows.Visible();
        return shown.empty() ? -1 : static_cast<int>(shown.front().panel->GetItemIndex());
    }
    // Where a row is shown (host coordinates), whether in view or not.
    CRect GetItemRect(int iItem);
    // The row under a point, or -1.
    int HitTest(POINT pt) const;

    int GetScrollLineSize(BOOL bVertical) override;

    // Notices from the adapter (through the list's observer).
    void onDataSetChanged();
    void onDataSetInvalidated();
    void onItemDataChanged(int iItem);

protected:
    HRESULT OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void OnPaint(IRenderTarget* rt) override;
    void ArrangeChildren(SLayoutNode& node, const CRect& area, int scale) override;
    void OnScrollPosChanged(BOOL bVertical) override;

    // IItemContainer
    SWindow* GetContainerWindow() override { return this; }
    void OnItemSetCapture(SItemPanel* pItem, BOOL bCapture) override;
    void OnItemInvalidate(SItemPanel* pItem, const CRect& rc) override;

    // Sets the bar's range and page from the rows' total height.
    void UpdateScrollBar();
    // Gives every row in view its panel, filled and placed; the others go back to the spares.
    void UpdateVisibleItems();
    // The area the rows are shown in (the client area).
    virtual CRect GetListRect() const { return GetClientRect(); }

private:
    // SItemPanelRows::Owner
    CRect RowsArea() const override { return GetListRect(); }
    int RowsScrollPos() const override { return GetScrollPos(TRUE); }
    DWORD RowState(int iItem) const override;
    SItemPanel* NewPanel() override;
    void ReleasePanel(SItemPanel* panel) override;
    void FillAndPlace(SItemPanel* panel, int iItem, int top, bool measure) override;
    void OnRowsRemeasured() override { UpdateScrollBar(); }

    void ReleaseAllPanels();
    void SetHoverPanel(SItemPanel* panel);
    bool OnPanelClick(EventArgs* e);
    void SyncScale();

    class Observer;
    CAutoRefPtr<ILvAdapter> m_adapter;
    CAutoRefPtr<ILvDataSetObserver> m_observer;
    CAutoRefPtr<IListViewItemLocator> m_locator;
    std::shared_ptr<void> m_templateDoc; // keeps m_template's document
    SXmlNode m_template;
    SItemPanelRows m_rows;
    SItemPanel* m_hoverPanel = nullptr;
    int m_sel = -1;
    bool m_pendingUpdate = false;
    bool m_placing = false;
    int m_panelScale = 100;
    SLayoutSize m_dividerSize;
    CAutoRefPtr<ISkinObj> m_dividerSkin;
};
} // namespace SOUI
