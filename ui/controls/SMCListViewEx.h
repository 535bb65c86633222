#pragma once
// The program's multi-column list ("mclistviewex"): rows from an extended adapter shown by item
// panels under a header child, several rows selected through the adapter (click, control- and
// shift-click, a rubber band that scrolls the list while it is dragged outside), selected rows
// reordered by dragging them (a drop line shows where), switches for both scroll bars.
#include "platform/soui/controls/SHeaderCtrl.h"
#include "platform/soui/controls/SItemPanel.h"
#include "platform/soui/controls/SItemPanelRows.h"
#include "platform/soui/controls/SListView.h"
#include "platform/soui/controls/SListViewItemLocator.h"
#include "platform/soui/controls/SPanel.h"
#include "ui/controls/IMcAdapterEx.h"
#include "utility/WindowHelpers.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace SOUI
{
class SMCListViewEx : public SPanel,
                      protected IItemContainer,
                      public IListItemScroll,
                      private SItemPanelRows::Owner
{
public:
    SMCListViewEx();
    ~SMCListViewEx() override;

    static const wchar_t* GetClassName() { return L"mclistviewex"; }
    static int GetClassType() { return 1; } // a window
    static const wchar_t* BaseClassName() { return L"div"; }
    const wchar_t* GetObjectClass() const override { return GetClassName(); }
    BOOL IsClass(const wchar_t* name) const override;

    using SWindow::CreateChildren;
    // The children, then the <template>; FALSE without a header child.
    BOOL CreateChildren(SXmlNode node) override;

    // Takes a reference; null empties the list.
    BOOL SetAdapter(IMcAdapterEx* adapter);
    IMcAdapterEx* GetAdapter() const { return m_adapter; }
    SHeaderCtrl* GetHeaderCtrl() const { return m_header; }
    IListViewItemLocator* GetItemLocator() const { return m_locator; }

    // The current row (-1 none). With notify, 15100 (which may veto) and 15101 are fired.
    int GetSel() const { return m_sel; }
    void SetSel(int iItem, BOOL bNotify = FALSE);
    void EnsureVisible(int iItem);
    void EnsureVisible(int iItem, bool vertical, bool alignToTop);
    // Refills one row's panel (fixed heights), else rebuilds the rows shown.
    void UpdateItem(int iItem);
    SItemPanel* GetItemPanel(int iItem) const;
    int GetVisibleCount() const { return static_cast<int>(m_rows.Visible().size()); }
    // The row under a point (host coordinates) among those shown, or -1.
    int HitTest(POINT pt) const;
    CRect GetItemRect(int iItem);

    int InsertColumn(int iCol, const SStringW& text, int width, UINT stFlag = 0, LPARAM data = 0);
    BOOL DeleteColumn(int iCol);
    BOOL SetColumnVisible(int iCol, BOOL visible);
    int GetColumnCount() const { return m_header ? m_header->GetItemCount() : 0; }

    // What a test or the drawing asks of the gestures.
    bool IsBandActive() const { return m_band.active; }
    bool IsDragActive() const { return m_drag.active; }
    bool IsBandTimerRunning() const { return m_timerRunning; }
    bool IsDropAbove() const { return m_drag.above; }
    CRect GetBandRect() const;
    int GetHeaderHeight() const { return m_headerHeight.toPixelSize(GetScale()); }
    COLORREF GetSwapLineColor() const { return m_colorSwapLine; }
    bool CanSwapItem() const { return m_canSwap; }

    // IListItemScroll: the area below the header, rows as offsets and extents.
    RECT GetListRect() const override;
    int GetItemOffset(int index, bool vertical) const override;
    int GetItemExtent(int index, bool vertical) const override;
    int GetDividerSize() const override;
    using SPanel::GetScrollPos;
    using SPanel::SetScrollPos;
    int GetScrollPos(bool vertical) const override { return SPanel::GetScrollPos(vertical ? TRUE : FALSE); }
    void SetScrollPos(bool vertical, int pos, bool redraw) override
    {
        SPanel::SetScrollPos(vertical ? TRUE : FALSE, pos, redraw ? TRUE : FALSE);
    }

    BOOL OnScroll(BOOL bVertical, UINT uCode, int nPos) override;
    int GetScrollLineSize(BOOL bVertical) override;

    // The adapter's notices (through the observer).
    void onDataSetChanged();
    void onDataSetInvalidated();

protected:
    HRESULT OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void OnPaint(IRenderTarget* rt) override;
    void ArrangeChildren(SLayoutNode& node, const CRect& area, int scale) override;
    void OnScrollPosChanged(BOOL bVertical) override;
    // The locator and every panel, shown or spare, follow the new scale.
    void OnScaleChanged(int scale) override;

    SWindow* GetContainerWindow() override { return this; }
    void OnItemSetCapture(SItemPanel* pItem, BOOL bCapture) override;
    void OnItemInvalidate(SItemPanel* pItem, const CRect& rc) override;

private:
    // SItemPanelRows::Owner
    CRect RowsArea() const override { return GetListRect(); }
    int RowsScrollPos() const override { return SPanel::GetScrollPos(TRUE); }
    DWORD RowState(int iItem) const override;
    SItemPanel* NewPanel() override;
    void ReleasePanel(SItemPanel* panel) override;
    void FillAndPlace(SItemPanel* panel, int iItem, int top, bool measure) override;
    void OnRowsRemeasured() override { UpdateScrollBar(); }

    void UpdateScrollBar();
    void UpdateHeaderLayout();
    void UpdateVisibleItems();
    void PlaceColumns(SItemPanel* panel);
    void ReleaseAllPanels();
    void SyncScale();
    int RowWidth() const;
    int ContentLeft() const { return GetListRect().left - SPanel::GetScrollPos(FALSE); }

    bool OnPanelClick(EventArgs* e);
    bool OnHeaderClick(EventArgs* e);
    bool OnHeaderRelayout(EventArgs* e);
    BOOL OnMouse(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
    BOOL OnKeyDown(WPARAM key, LRESULT& result);
    void SetHoverPanel(SItemPanel* panel);
    void StopGestures();
    void EndBand();
    void Capture(bool on);
    // The row at a point even below the shown rows' panels (list area only), or -1.
    int RowAt(POINT pt) const;

    CAutoRefPtr<IMcAdapterEx> m_adapter;
    CAutoRefPtr<ILvDataSetObserver> m_observer;
    CAutoRefPtr<IListViewItemLocator> m_locator;
    SItemPanelRows m_rows;
    std::shared_ptr<void> m_templateDoc;
    SXmlNode m_template;
    int m_sel = -1;
    SItemPanel* m_hoverPanel = nullptr;
    SHeaderCtrl* m_header = nullptr;
    SLayoutSize m_headerHeight;
    CAutoRefPtr<ISkinObj> m_dividerSkin;
    SLayoutSize m_dividerSize;
    int m_wantTab = 0;
    bool m_canSwap = true;
    COLORREF m_colorSwapLine = 0xFF000000;
    COLORREF m_colorDropBk = 0x00FF0000;
    int m_dropBkAlpha = 88;
    bool m_hscrollShow = true;
    bool m_vscrollShow = true;
    int m_dropLineHeight = 1;
    int m_hotTrack = 0;
    bool m_pendingUpdate = true;
    bool m_placing = false;
    int m_panelScale = 100;

    struct Band
    {
        bool active = false;
        POINT start{0, 0};
        POINT current{0, 0};
    } m_band;
    struct Drag
    {
        bool active = false;
        bool moved = false;
        bool above = false;
    } m_drag;
    bool m_leftOf = false, m_rightOf = false, m_above = false, m_below = false;
    bool m_timerRunning = false;
    bool m_barPress = false; // a press went to the scroll bars
    // Press times on the message clock; empty when none (a press at tick 0 still counts).
    std::optional<std::uint64_t> m_dragPressTime;
    std::optional<std::uint64_t> m_bandPressTime;
    POINT m_lastPoint{0, 0};
};
} // namespace SOUI
