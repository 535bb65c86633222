/*
 * Draws and drives a scrolling list whose rows are panels lent by a pool, filled by an adapter and
 * lined up with the columns of a header child. Geometry flows one way: the locator turns row
 * indexes into pixel positions, the scroll range comes from its total, the header is shifted by
 * the horizontal position, and the rows take their left edge and cell places from the header.
 * Mouse input runs through one handler that keeps the state of a band selection or a row drag,
 * while the timer and the scroll code carry the band on when the pointer rests outside. The
 * adapter owns the set of selected rows, and the list keeps a single current row beside it.
 * Handlers of the list's events may destroy it, so code that goes on after such a call checks an
 * alive flag first.
 */
#include "ui/controls/SMCListViewEx.h"

#include "platform/soui/base/SMsgPoint.h"
#include "platform/soui/core/SHostWnd.h"
#include "platform/soui/res/SUiContext.h"
#include "platform/win/MessageClock.h"
#include "platform/win/VirtualKeys.h"
#include "ui/controls/ListDragGesture.h"
#include "ui/controls/SMCListViewDataSetObserverEx.h"

#include <algorithm>

namespace SOUI
{
namespace
{
// The tick count the gestures time themselves with: the message clock, which tests drive.
std::uint64_t GetTickCount64()
{
    return MessageClock::Now();
}

constexpr UINT WM_GETDLGCODE = 0x0087;
constexpr UINT kDlgCodeAll = 0xFFFF;
constexpr UINT kDlgCodeArrows = 0x80000001;
} // namespace

SMCListViewEx::SMCListViewEx() : m_headerHeight(30.0f, SUnit::dp), m_dividerSize(0.0f, SUnit::px)
{
    m_observer.Attach(new SMCListViewDataSetObserverEx(this));
    // A fixed-height locator stands in from the start, because the geometry methods use m_locator
    // without a null check. CreateChildren replaces it when a template is given.
    m_locator.Attach(new SListViewItemLocatorFix(SLayoutSize(30.0f, SUnit::dp), m_dividerSize));
}

SMCListViewEx::~SMCListViewEx()
{
    // The observer is reference-counted and can outlive the list, so its back pointer is cleared
    // before anything else is torn down.
    static_cast<SMCListViewDataSetObserverEx*>(m_observer.get())->Detach();
    if (m_adapter)
        m_adapter->unregisterDataSetObserver(m_observer);
    // Runs while the members are still alive, since giving up a panel's capture goes through
    // m_rows and the list itself.
    ReleaseAllPanels();
}

BOOL SMCListViewEx::IsClass(const wchar_t* name) const
{
    return name && StrEqualNoCase(name, GetClassName()) ? TRUE : SPanel::IsClass(name);
}

// The two parsing helpers write their target after a successful parse, so a bad size or colour
// returns E_FAIL and leaves the earlier setting in force. Names not matched here fall through to
// SPanel.
HRESULT SMCListViewEx::OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading)
{
    auto size = [&](SLayoutSize& out)
    {
        SLayoutSize s;
        if (!SLayoutSize::Parse(StrTrim(value), s))
            return false;
        out = s;
        return true;
    };
    auto color = [&](COLORREF& out)
    {
        COLORREF c = 0;
        if (value.empty() || !ParseColor(value, c, &SUiContext::Get().Colors()))
            return false;
        out = c;
        return true;
    };
    if (name == L"headerheight")
        return size(m_headerHeight) ? S_FALSE : E_FAIL;
    if (name == L"hottrack")
        return m_hotTrack = ParseInt(value), S_FALSE;
    if (name == L"dividerskin")
    {
        // The skin is looked up for the current scale. An unknown name fails and keeps the skin
        // already held.
        CAutoRefPtr<ISkinObj> skin = SUiContext::Get().Skins().GetSkin(value, GetScale());
        if (!skin)
            return E_FAIL;
        m_dividerSkin = skin;
        return S_OK;
    }
    // The value takes effect through the locator: CreateChildren passes it on when it builds one
    // from the template, and painting asks the locator for the divider, not this field.
    if (name == L"dividersize")
        return size(m_dividerSize) ? S_FALSE : E_FAIL;
    if (name == L"wanttab")
        return m_wantTab = ParseInt(value), S_FALSE;
    if (name == L"canswapitem")
        return m_canSwap = ParseInt(value) != 0, S_FALSE;
    if (name == L"colorswapline")
        return color(m_colorSwapLine) ? S_FALSE : E_FAIL;
    if (name == L"colordropbk")
        return color(m_colorDropBk) ? S_FALSE : E_FAIL;
    // Stored as given; painting uses the low byte alone.
    if (name == L"dropbkalpha")
        return m_dropBkAlpha = ParseInt(value), S_FALSE;
    if (name == L"hscrollshow")
        return m_hscrollShow = ParseBool(value), S_FALSE;
    if (name == L"vscrollshow")
        return m_vscrollShow = ParseBool(value), S_FALSE;
    if (name == L"droplineheight")
        return m_dropLineHeight = ParseInt(value), S_OK;
    return SPanel::OnAttribute(name, value, bLoading);
}

BOOL SMCListViewEx::CreateChildren(SXmlNode node)
{
    if (!SPanel::CreateChildren(node))
        return FALSE;
    if (SXmlNode t = node.Child(L"template"))
    {
        // SetAdapter and the row fills read the template long after loading, so the list keeps a
        // copy, with m_templateDoc as its holder.
        m_template = t.CopyOut(m_templateDoc);
        m_locator = CreateItemLocator(t, m_dividerSize);
        // The new locator has not seen the list's scale yet, and SyncScale would not tell it while
        // the scale stays the same.
        m_locator->SetScale(GetScale());
    }
    // The first header child wins; further ones get no handlers and do not steer the columns.
    for (SWindow* c : Children())
        if (c->IsClass(L"header"))
        {
            m_header = dynamic_cast<SHeaderCtrl*>(c);
            break;
        }
    if (!m_header)
        return FALSE;
    m_header->subscribeEvent(EVT_HEADER_CLICK, Subscriber(&SMCListViewEx::OnHeaderClick, this));
    // A width change and a column swap share one handler, as both call for the same new layout of
    // bars, header and rows.
    m_header->subscribeEvent(EVT_HEADER_ITEMCHANGING, Subscriber(&SMCListViewEx::OnHeaderRelayout, this));
    m_header->subscribeEvent(EVT_HEADER_ITEMSWAP, Subscriber(&SMCListViewEx::OnHeaderRelayout, this));
    return TRUE;
}

// Swaps the adapter in a fixed order: stop the old one's notices, delete the panels it filled,
// then store the new one and hand it to the locator. The current row survives if its index still
// exists under the new adapter.
BOOL SMCListViewEx::SetAdapter(IMcAdapterEx* adapter)
{
    if (m_adapter)
        m_adapter->unregisterDataSetObserver(m_observer);
    ReleaseAllPanels();
    m_adapter = adapter;
    m_locator->SetAdapter(adapter);
    if (adapter)
    {
        // The adapter sees the template before it is registered and before its view type count is
        // asked for, so the count can depend on the template.
        adapter->InitByTemplate(m_template);
        adapter->registerDataSetObserver(m_observer);
    }
    m_rows.SetViewTypes(adapter ? adapter->getViewTypeCount() : 0);
    onDataSetChanged();
    return TRUE;
}

// Clears the hover pointer and gives up the capture before the panels are deleted; otherwise both
// would point at freed panels.
void SMCListViewEx::ReleaseAllPanels()
{
    m_hoverPanel = nullptr;
    if (m_rows.Capturing())
        OnItemSetCapture(m_rows.Capturing(), FALSE);
    m_rows.DeleteAll();
}

// Brings the locator and the pooled panels to the list's scale. It is reached from both a scale
// change and a layout pass, and m_panelScale makes the second call do nothing.
void SMCListViewEx::SyncScale()
{
    const int scale = GetScale();
    if (scale == m_panelScale)
        return;
    m_panelScale = scale;
    m_locator->SetScale(scale);
    m_rows.SetScale(scale);
}

void SMCListViewEx::OnScaleChanged(int scale)
{
    SPanel::OnScaleChanged(scale);
    SyncScale();
}

RECT SMCListViewEx::GetListRect() const
{
    // The top is clamped to the bottom: a 30 pixel header in a client area 20 pixels high gives an
    // empty rect, not an inverted one.
    CRect rc = GetClientRect();
    rc.top = std::min(rc.bottom, rc.top + GetHeaderHeight());
    return rc;
}

// The columns' total width, which may be more or less than the list's own width.
int SMCListViewEx::RowWidth() const
{
    return m_header ? m_header->GetTotalWidth() : CRect(GetListRect()).Width();
}

// With vertical false the index is a header column, not a row. The header's left edge is
// subtracted, so the offset does not depend on the horizontal scroll position.
int SMCListViewEx::GetItemOffset(int index, bool vertical) const
{
    if (vertical)
        return m_locator->Item2Position(index);
    CRect rc = m_header ? m_header->GetItemRect(index) : CRect();
    return m_header ? rc.left - m_header->GetWindowRect().left : 0;
}

int SMCListViewEx::GetItemExtent(int index, bool vertical) const
{
    if (vertical)
        return m_locator->GetItemHeight(index);
    return m_header ? m_header->GetItemWidth(index) : 0;
}

int SMCListViewEx::GetDividerSize() const
{
    return m_locator->GetDividerSize();
}

int SMCListViewEx::GetScrollLineSize(BOOL bVertical)
{
    return bVertical ? m_locator->GetScrollLineSize() : SPanel::GetScrollLineSize(bVertical);
}

// Works from the window rect and takes the bars off itself, so the bars now showing have no part
// in the choice. It needs the locator's total height and the header's total width to be up to
// date.
void SMCListViewEx::UpdateScrollBar()
{
    const CRect win = GetWindowRect();
    const int sb = GetSbWidth();
    const CSize view(win.Width(), std::max(0L, static_cast<long>(win.Height() - GetHeaderHeight())));
    const int total = m_locator->GetTotalHeight();
    const int cols = m_header ? m_header->GetTotalWidth() : 0;
    // The second test covers rows that fit until the horizontal bar takes its strip. With a view
    // 100 high, a bar of 10 and rows totalling 95, wide columns bring the horizontal bar, 95
    // exceeds 90, and the vertical bar is needed too.
    const bool needV = total > view.cy || (total > view.cy - sb && cols > view.cx && m_hscrollShow);
    const bool showV = needV && m_vscrollShow;
    // The reverse case: a vertical bar narrows the view, so columns of 195 in a view of 200 with a
    // bar of 10 no longer fit in 190 and need the horizontal bar.
    const int viewW = view.cx - (needV ? sb : 0);
    const bool showH = m_hscrollShow && cols > viewW;
    m_bars = (showV ? SSB_VERT : SSB_NULL) | (showH ? SSB_HORZ : SSB_NULL);
    SScrollInfo v = GetScrollInfo(TRUE);
    v.nMin = 0;
    // The maximum is the last pixel, not the count: a total of 300 gives the range 0 to 299, and
    // an empty list gives 0 to 0.
    v.nMax = std::max(0, total - 1);
    v.nPage = std::max(0, static_cast<int>(view.cy) - (showH ? sb : 0));
    SetScrollInfo(v, TRUE);
    SScrollInfo h = GetScrollInfo(FALSE);
    h.nMin = 0;
    h.nMax = std::max(0, cols - 1);
    h.nPage = std::max(0, viewW);
    SetScrollInfo(h, FALSE);
    Invalidate();
}

// Shifts the header left by the horizontal scroll position, then refills and re-places the rows
// shown under it. Their tops and measured heights are kept, so this suits sideways changes and
// does not choose which rows are shown.
void SMCListViewEx::UpdateHeaderLayout()
{
    if (!m_header)
        return;
    const CRect client = GetClientRect();
    m_header->Move(CRect(client.left - SPanel::GetScrollPos(FALSE), client.top, client.right,
                         client.top + GetHeaderHeight()));
    for (const SItemPanelRows::Shown& v : m_rows.Visible())
        FillAndPlace(v.panel, static_cast<int>(v.panel->GetItemIndex()), v.panel->GetWindowRect().top, false);
    Invalidate();
}

void SMCListViewEx::ArrangeChildren(SLayoutNode&, const CRect&, int)
{
    // The header is the one child placed here; the rows are panels of the list's own.
    SyncScale();
    // The header's left edge needs a current horizontal position, so the bars come first. They are
    // worked out again once the header is placed, to count the column widths it has then. The rows
    // come last because they depend on both.
    UpdateScrollBar();
    UpdateHeaderLayout();
    UpdateScrollBar();
    UpdateVisibleItems();
}

// Moves a row's cells under their columns. A cell is found by the adapter's name for the column,
// so columns can be reordered in the header without touching the panel; a column with no such cell
// is skipped.
void SMCListViewEx::PlaceColumns(SItemPanel* panel)
{
    if (!m_header || !m_adapter)
        return;
    const int left = m_header->GetWindowRect().left;
    const CRect row = panel->GetWindowRect();
    for (int col = 0; col < m_header->GetItemCount(); ++col)
    {
        SWindow* cell = panel->FindChildByName(m_adapter->GetColumnName(col));
        if (!cell)
            continue;
        // Header and adapter can both hide a column, and the cell shows when neither does.
        const bool shown = m_header->IsItemVisible(col) && m_adapter->IsColumnVisible(col);
        cell->SetVisible(shown ? TRUE : FALSE, FALSE);
        if (!shown)
            continue;
        const CRect item = m_header->GetItemRect(col);
        // Header rects are absolute, so the header's own left edge is taken off. With header and
        // row both at -40 and an item at 60, the offset is 100 and the cell lands at 60.
        const int x = row.left + (item.left - left);
        cell->Move(CRect(x, row.top, x + m_header->GetItemWidth(col), row.bottom));
    }
}

// Binds a panel to a row: index and check state first, then the adapter's fill, then the height,
// then the cells. It needs an adapter. Without measure, the height the locator already holds is
// used.
void SMCListViewEx::FillAndPlace(SItemPanel* panel, int iItem, int top, bool measure)
{
    const CRect list = GetListRect();
    panel->SetItemIndex(iItem);
    // The current row is drawn as checked even when the adapter does not count it as selected.
    const bool selected = m_adapter->IsItemSelected(iItem) || iItem == m_sel;
    panel->ModifyItemState(selected ? WndState_ItemCheck : 0, selected ? 0 : WndState_ItemCheck);
    m_adapter->getView(iItem, panel, m_template);
    const int width = std::max(RowWidth(), static_cast<int>(list.Width()));
    if (measure)
    {
        // Measuring must come before the Move below, which reads the height back from the locator.
        // The width offered is never less than the list's, even if the columns are narrower.
        SIZE want{width, 0};
        m_adapter->getViewDesiredSize(&want, iItem, panel, width, -1);
        m_locator->SetItemHeight(iItem, want.cy);
    }
    const int left = ContentLeft();
    panel->Move(CRect(left, top, left + RowWidth(), top + m_locator->GetItemHeight(iItem)));
    PlaceColumns(panel);
}

DWORD SMCListViewEx::RowState(int iItem) const
{
    const bool hover = m_hoverPanel && static_cast<int>(m_hoverPanel->GetItemIndex()) == iItem;
    return (m_adapter->IsItemSelected(iItem) ? WndState_ItemCheck : 0) | (hover ? WndState_ItemHover : 0);
}

// The new panel gets the scale the pool is at. Its click handler is subscribed once and reads the
// row index from the panel at click time, so it stays right when the panel is reused for another
// row.
SItemPanel* SMCListViewEx::NewPanel()
{
    auto* p = new SItemPanel(this);
    p->SendSwndMessage(UM_SET_SCALE, m_panelScale);
    p->subscribeEvent(EVT_ITEMPANEL_CLICK, Subscriber(&SMCListViewEx::OnPanelClick, this));
    return p;
}

// Wipes what a row left on its panel, namely hover, capture, mouse state and check bits, so that
// the next row to use it does not inherit them.
void SMCListViewEx::ReleasePanel(SItemPanel* panel)
{
    if (panel == m_hoverPanel)
        m_hoverPanel = nullptr;
    if (panel == m_rows.Capturing())
        OnItemSetCapture(panel, FALSE);
    panel->ResetMouseState();
    panel->ModifyItemState(0, WndState_ItemCheck | WndState_ItemHover);
}

void SMCListViewEx::UpdateVisibleItems()
{
    // Updating the rows calls back into the list, and a remeasured row resets the scroll bars,
    // which may move the position and ask for another update. The flag turns such a nested call
    // into a no-op.
    if (m_placing)
        return;
    m_placing = true;
    // Cleared before the update, so an invalidation that arrives during it stays pending for the
    // next paint.
    m_pendingUpdate = false;
    m_rows.Update(*this, m_adapter, *m_locator);
    m_placing = false;
    Invalidate();
}

void SMCListViewEx::OnScrollPosChanged(BOOL bVertical)
{
    // A vertical move changes which rows are shown; a horizontal one shifts the same rows, so the
    // header and the present panels are enough.
    if (bVertical)
        UpdateVisibleItems();
    else
        UpdateHeaderLayout();
    SPanel::OnScrollPosChanged(bVertical);
}

// The locator is refreshed first because the scroll range is computed from it. A current row past
// the new end is dropped without an event: row 7 of a list cut to 5 becomes -1.
void SMCListViewEx::onDataSetChanged()
{
    m_locator->OnDataSetChanged();
    const int count = m_adapter ? m_adapter->getCount() : 0;
    if (m_sel >= count)
        m_sel = -1;
    // A list that has no rect yet skips the layout; ArrangeChildren does the same work once it is
    // placed.
    if (!GetWindowRect().IsRectNull())
    {
        UpdateScrollBar();
        UpdateHeaderLayout();
        UpdateScrollBar();
        UpdateVisibleItems();
    }
    Invalidate();
}

// Puts the rebuild off until the next paint, so several notices in a row cost one update.
void SMCListViewEx::onDataSetInvalidated()
{
    m_pendingUpdate = true;
    Invalidate();
}

// A row that is not shown needs nothing here, because it is filled when a panel is bound to it.
void SMCListViewEx::UpdateItem(int iItem)
{
    SItemPanel* panel = GetItemPanel(iItem);
    if (!panel)
        return;
    // With variable heights the refilled row may grow or shrink and push the rows below it, so the
    // whole visible range is redone.
    if (!m_locator->IsFixHeight())
    {
        UpdateVisibleItems();
        return;
    }
    FillAndPlace(panel, iItem, panel->GetWindowRect().top, false);
    panel->Invalidate();
}

SItemPanel* SMCListViewEx::GetItemPanel(int iItem) const
{
    return m_rows.Find(iItem);
}

// Computed from the locator, so it also works for rows without a panel. With the list's top at 30,
// a row at 90 and a scroll position of 60, the row's top is 60.
CRect SMCListViewEx::GetItemRect(int iItem)
{
    const CRect list = GetListRect();
    const int top = list.top + m_locator->Item2Position(iItem) - SPanel::GetScrollPos(TRUE);
    return CRect(ContentLeft(), top, ContentLeft() + RowWidth(), top + m_locator->GetItemHeight(iItem));
}

int SMCListViewEx::HitTest(POINT pt) const
{
    // The list rect is tested first, so a point on the header does not hit a row that is partly
    // scrolled beneath it.
    return CRect(GetListRect()).PtInRect(pt) ? m_rows.HitTest(pt) : -1;
}

int SMCListViewEx::RowAt(POINT pt) const
{
    return HitTest(pt);
}

// Scrolls by the least amount. In a view 200 high at position 0, a row at 300 with height 30 moves
// it to 130, which puts the row at the bottom edge; a row above the view is put at the top edge. A
// row already in full view moves nothing.
void SMCListViewEx::EnsureVisible(int iItem)
{
    if (!m_adapter || iItem < 0 || iItem >= m_adapter->getCount())
        return;
    const int pos = m_locator->Item2Position(iItem), height = m_locator->GetItemHeight(iItem);
    const int view = CRect(GetListRect()).Height(), cur = SPanel::GetScrollPos(TRUE);
    if (pos < cur)
        SPanel::SetScrollPos(TRUE, pos, TRUE);
    else if (pos + height > cur + view)
        SPanel::SetScrollPos(TRUE, pos + height - view, TRUE);
}

void SMCListViewEx::EnsureVisible(int iItem, bool vertical, bool alignToTop)
{
    EnsureListItemVisible(this, iItem, vertical, alignToTop);
}

// Makes a row current; -1 clears it, lower values count as -1, and an index past the end is
// ignored. The adapter's own selection is left to the adapter.
void SMCListViewEx::SetSel(int iItem, BOOL bNotify)
{
    const int count = m_adapter ? m_adapter->getCount() : 0;
    if (iItem >= count)
        return;
    iItem = std::max(iItem, -1);
    const int old = m_sel;
    const std::shared_ptr<const bool> alive = AliveFlag();
    // The new row is in place, and the adapter told, before the first event, so a handler that
    // asks the list or the adapter sees the proposed row. A veto puts both back.
    m_sel = iItem;
    if (m_adapter)
        m_adapter->OnCurrentChanged(iItem);
    if (bNotify)
    {
        EventLVSelChanging e(this);
        e.iOldSel = old;
        e.iNewSel = iItem;
        FireEvent(e);
        // The handler may have destroyed the list; no member may be touched after that.
        if (!*alive)
            return;
        if (e.bCancel)
        {
            m_sel = old;
            if (m_adapter)
                m_adapter->OnCurrentChanged(old);
            return;
        }
    }
    // The old row keeps its check mark if the adapter still counts it as selected.
    if (SItemPanel* p = GetItemPanel(old); p && old != iItem && !(m_adapter && m_adapter->IsItemSelected(old)))
        p->ModifyItemState(0, WndState_ItemCheck);
    if (SItemPanel* p = GetItemPanel(iItem))
        p->ModifyItemState(WndState_ItemCheck, 0);
    if (bNotify)
    {
        EventLVSelChanged e(this);
        e.iOldSel = old;
        e.iNewSel = iItem;
        FireEvent(e);
    }
}

int SMCListViewEx::InsertColumn(int iCol, const SStringW& text, int width, UINT stFlag, LPARAM data)
{
    if (!m_header)
        return -1;
    const int r = m_header->InsertItem(iCol, text, width, stFlag, data);
    // The change of columns alters the total width and the cells' places, so bars, header and rows
    // are all redone.
    onDataSetChanged();
    return r;
}

BOOL SMCListViewEx::DeleteColumn(int iCol)
{
    if (!m_header || !m_header->DeleteItem(iCol))
        return FALSE;
    onDataSetChanged();
    return TRUE;
}

BOOL SMCListViewEx::SetColumnVisible(int iCol, BOOL visible)
{
    if (!m_header || !m_header->SetItemVisible(iCol, visible))
        return FALSE;
    onDataSetChanged();
    return TRUE;
}

bool SMCListViewEx::OnPanelClick(EventArgs* e)
{
    auto* panel = dynamic_cast<SItemPanel*>(e->sender);
    // A click on the row that is already current is dropped, so it fires no second pair of
    // selection events.
    if (panel && panel->GetItemIndex() >= 0 && panel->GetItemIndex() != m_sel)
        SetSel(static_cast<int>(panel->GetItemIndex()), TRUE);
    return true;
}

// Offers the adapter a sort. The flags are passed in display order, not item order: with items
// shown as 2, 0, 1, flags[0] belongs to item 2.
bool SMCListViewEx::OnHeaderClick(EventArgs* e)
{
    auto* click = static_cast<EventHeaderClick*>(e);
    if (!m_adapter || !m_header)
        return true;
    const int n = m_header->GetItemCount();
    std::vector<UINT> flags(n);
    for (int order = 0; order < n; ++order)
        flags[order] = m_header->GetItemSort(m_header->GetItemByOrder(order));
    // The adapter may rewrite the flags in place. They go back to the header when it reports a
    // sort; otherwise header and rows stay as they were.
    if (m_adapter->OnSort(click->iItem, flags.data(), n))
    {
        for (int order = 0; order < n; ++order)
            m_header->SetItemSort(m_header->GetItemByOrder(order), flags[order]);
        onDataSetChanged();
    }
    return true;
}

bool SMCListViewEx::OnHeaderRelayout(EventArgs*)
{
    UpdateScrollBar();
    UpdateHeaderLayout();
    UpdateVisibleItems();
    return true;
}

void SMCListViewEx::OnItemSetCapture(SItemPanel* pItem, BOOL bCapture)
{
    m_rows.SetCapture(this, pItem, bCapture);
}

void SMCListViewEx::OnItemInvalidate(SItemPanel* pItem, const CRect& rc)
{
    SItemPanelRows::InvalidatePanel(this, pItem, rc, GetListRect());
}

void SMCListViewEx::SetHoverPanel(SItemPanel* panel)
{
    if (panel == m_hoverPanel)
        return;
    SItemPanel* old = m_hoverPanel;
    // Stored before the leave event goes out, since handling that event may set another hover
    // panel. The test further down then skips the hover event for a panel that is no longer
    // current.
    m_hoverPanel = panel;
    if (old)
    {
        old->DoFrameEvent(WM_MOUSELEAVE, 0, 0);
        old->Invalidate();
    }
    if (panel && panel == m_hoverPanel)
    {
        panel->DoFrameEvent(WM_MOUSEHOVER, 0, 0);
        panel->Invalidate();
    }
}

void SMCListViewEx::Capture(bool on)
{
    SHostWnd* host = SHostWnd::FromWindow(this);
    if (!host)
        return;
    // On the way out, the capture is kept while a panel inside the list still holds the mouse, and
    // left alone if another window has it.
    if (on)
        host->SetCapture(this);
    else if (host->GetCapture() == this && !m_rows.Capturing())
        host->ReleaseCapture();
}

CRect SMCListViewEx::GetBandRect() const
{
    // The corners are sorted because a band may be drawn in any direction: a start of (80,120) and
    // a current point of (20,60) give the rect from (20,60) to (80,120).
    CRect r(std::min(m_band.start.x, m_band.current.x), std::min(m_band.start.y, m_band.current.y),
            std::max(m_band.start.x, m_band.current.x), std::max(m_band.start.y, m_band.current.y));
    CRect shown;
    shown.IntersectRect(r, GetListRect());
    return shown;
}

// Ends the band for good: flag and timer go first, then the adapter hears that the selection is
// complete.
void SMCListViewEx::EndBand()
{
    m_band.active = false;
    KillTimer(ListDragGesture::kBandTimerId);
    m_timerRunning = false;
    Invalidate();
    if (m_adapter)
        m_adapter->OnSelectEnd();
}

void SMCListViewEx::StopGestures()
{
    m_drag = Drag{};
    if (m_band.active)
        EndBand();
    KillTimer(ListDragGesture::kBandTimerId);
    m_timerRunning = false;
    Capture(false);
}

// Needs an adapter, which ProcessSwndMessage checks. The order matters: bars and header, then
// wheel, then band and drag, then hover and the row's own panel, and last the release that ends a
// gesture.
BOOL SMCListViewEx::OnMouse(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    const POINT pt = PointOf(lParam);
    // Kept for the band timer and OnScroll, which run without a mouse message of their own.
    m_lastPoint = pt;
    // A press on the bars keeps them the mouse until the release.
    const bool gesture = m_band.active || m_drag.active || m_dragPressTime.has_value() || m_rows.Capturing();
    // Outside the rows the base class gets the message first. Moves are excepted so that hover can
    // be updated, and a running gesture keeps its messages wherever the pointer is.
    if (m_barPress || (!gesture && !CRect(GetListRect()).PtInRect(pt) && msg != WM_MOUSEMOVE))
    {
        const BOOL taken = SPanel::ProcessSwndMessage(msg, wParam, lParam, result);
        m_barPress = msg == WM_LBUTTONUP ? false : (m_barPress || (taken && msg == WM_LBUTTONDOWN));
        if (taken)
            return TRUE;
    }
    if (msg == WM_MOUSEWHEEL || msg == WM_MOUSEHWHEEL)
    {
        // The current row's panel may use the wheel for itself; if it declines, the list scrolls.
        if (SItemPanel* p = GetItemPanel(m_sel))
            if (p->DoFrameEvent(msg, wParam, lParam))
                return TRUE;
        return SPanel::ProcessSwndMessage(msg, wParam, lParam, result);
    }
    const int row = RowAt(pt);
    SItemPanel* panel = row >= 0 ? GetItemPanel(row) : nullptr;
    const std::uint64_t now = GetTickCount64();
    const CRect list = GetListRect();

    if (msg == WM_MOUSEMOVE && (wParam & MK_LBUTTON))
    {
        // A drag starts on a move made after the button has been held longer than the arming
        // delay, so a quick click with a slight slip does not reorder rows.
        if (m_dragPressTime && m_canSwap && now - *m_dragPressTime > ListDragGesture::kArmDelayMs)
            m_drag.active = true;
        if (m_bandPressTime && now - *m_bandPressTime > ListDragGesture::kArmDelayMs && row >= 0)
            m_adapter->OnPressMoveOver(row);
        if (m_band.active)
        {
            // The old area is invalidated before the point changes and the new one after it, so a
            // shrinking band leaves no trace.
            InvalidateRect(GetBandRect());
            m_band.current = pt;
            InvalidateRect(GetBandRect());
            if (row >= 0)
                m_adapter->OnBoxSelectTo(row);
            else
            {
                // With the pointer beside the list, the row level with it is looked up at the x
                // where the band began, so the band still follows up and down.
                const int probe = RowAt(POINT{m_band.start.x, pt.y});
                if (probe >= 0)
                    m_adapter->OnBoxSelectTo(probe);
                m_leftOf = pt.x < list.left;
                m_rightOf = pt.x >= list.right;
                m_above = pt.y < list.top;
                m_below = pt.y >= list.bottom;
                if (!m_timerRunning)
                {
                    // No mouse messages come while the pointer rests outside, so a timer keeps the
                    // list scrolling. It is started once per band and runs until the band ends or
                    // focus is lost.
                    SetTimer(ListDragGesture::kBandTimerId, ListDragGesture::kBandTimerMs);
                    m_timerRunning = true;
                }
            }
        }
        else if (m_drag.active)
        {
            m_drag.moved = true;
            if (panel)
            {
                const CRect rc = panel->GetWindowRect();
                // The upper or lower part of the row decides whether the drop goes before or after
                // it; painting and the release both read this flag.
                m_drag.above = ListDragGesture::DropAbove(rc.top, rc.Height(), pt.y);
                SetHoverPanel(panel);
                InvalidateRect(rc);
                const CRect client = GetClientRect();
                // A dragged row scrolls the list when it is over an edge row: one line up if the
                // row touches or lies under the header, one line down if it reaches the bottom of
                // the client area.
                if (rc.bottom < client.bottom && rc.top <= client.top + GetHeaderHeight())
                    OnScroll(TRUE, SB_LINEUP, 0);
                else if (rc.bottom >= client.bottom)
                    OnScroll(TRUE, SB_LINEDOWN, 0);
            }
        }
    }
    else if (msg == WM_LBUTTONDOWN && row >= 0 && (wParam & MK_SHIFT))
    {
        m_dragPressTime = now;
        m_adapter->OnShiftClickItem(row);
        // This press starts no band, so the selection is reported as finished at once.
        m_adapter->OnSelectEnd();
        Capture(true);
        return TRUE;
    }
    else if (msg == WM_LBUTTONDOWN && row >= 0 && (wParam & MK_CONTROL))
    {
        m_dragPressTime = now;
        m_adapter->OnCtrlClickItem(row);
        if (panel)
        {
            // The click may have selected or deselected the row, so the mark is taken from the
            // adapter's answer.
            const bool selected = m_adapter->IsItemSelected(row);
            panel->ModifyItemState(selected ? WndState_ItemCheck : 0, selected ? 0 : WndState_ItemCheck);
            panel->Invalidate();
        }
        m_adapter->OnSelectEnd();
        Capture(true);
        return TRUE;
    }
    else if (msg == WM_LBUTTONDOWN && wParam == MK_LBUTTON)
    {
        // SetSel fires events below, and a handler may destroy the list.
        const std::shared_ptr<const bool> alive = AliveFlag();
        // A plain press on a selected row leaves the selection alone, because it may be the start
        // of dragging the whole group.
        if (row >= 0 && m_adapter->IsItemSelected(row) && m_canSwap)
        {
            m_drag = Drag{};
            m_dragPressTime = now;
        }
        else
        {
            if (row >= 0)
                SetSel(-1, TRUE);
            if (!*alive)
                return TRUE;
            m_band.active = true;
            m_band.start = m_band.current = pt;
            // On empty space the row is -1 and the adapter is still told. The press time below is
            // set for presses on a row alone, so OnPressMoveOver needs a press that began on one.
            m_adapter->OnClickItem(row);
            if (row >= 0)
                m_bandPressTime = now;
        }
        Capture(true);
    }

    // Hover follows the pointer; presses on empty space clear the current row; the row's panel
    // gets the message unless a drag is under way.
    SItemPanel* target = m_rows.Capturing() ? m_rows.Capturing() : panel;
    // While a panel holds the mouse, hover stays as it was even if the pointer crosses other rows.
    if (!m_rows.Capturing())
        SetHoverPanel(panel);
    if (!target)
    {
        if (msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN)
            SetSel(-1, TRUE);
    }
    else if (!m_drag.active)
        result = target->DoFrameEvent(msg, wParam, lParam);

    if (msg == WM_LBUTTONUP)
    {
        m_bandPressTime.reset();
        if (!(wParam & (MK_SHIFT | MK_CONTROL)))
            m_dragPressTime.reset();
        if (m_drag.active)
        {
            if (!m_drag.moved && panel)
            {
                panel->DoFrameEvent(WM_LBUTTONDOWN, MK_LBUTTON, lParam);
                panel->DoFrameEvent(WM_LBUTTONUP, 0, lParam);
            }
            // Worked out before the drag state is reset, as it needs the above flag; -1 means the
            // release was not over a row. The state is cleared before the adapter moves the items,
            // so a refresh it triggers no longer sees a drag.
            const int position = row >= 0 ? ListDragGesture::DropPosition(row, m_drag.above) : -1;
            m_drag = Drag{};
            Invalidate();
            m_adapter->OnDropItems(position);
        }
        else if (m_band.active)
            EndBand();
        if (m_hoverPanel)
            m_hoverPanel->Invalidate();
        Capture(false);
    }

    return TRUE;
}

BOOL SMCListViewEx::OnKeyDown(WPARAM key, LRESULT& result)
{
    result = 0;
    // With wanttab set, the current row's panel has first refusal of the key, ahead of the list's
    // navigation.
    if (m_wantTab)
        if (SItemPanel* p = GetItemPanel(m_sel))
            if (p->DoFrameEvent(WM_KEYDOWN, key, 0))
                return TRUE;
    // Esc and Enter are the window's (its dialog map closes or confirms): left unhandled.
    if (key == VK_ESCAPE || key == VK_RETURN)
        return FALSE;
    const int count = m_adapter ? m_adapter->getCount() : 0;
    if (count <= 0)
        return FALSE;
    int next = m_sel;
    switch (static_cast<int>(key))
    {
    case VK_DOWN:
        // With no current row (-1), Down and Up both lead to row 0; at either end the row stays
        // put.
        next = std::min(count - 1, m_sel + 1);
        break;
    case VK_UP:
        next = std::max(0, m_sel - 1);
        break;
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME:
    {
        const UINT code = key == VK_PRIOR ? SB_PAGEUP : key == VK_NEXT ? SB_PAGEDOWN : key == VK_END ? SB_BOTTOM : SB_TOP;
        // The list scrolls first, and the new current row is then picked from the rows shown: the
        // first for Page Up and Home, the last for Page Down and End.
        OnScroll(TRUE, code, 0);
        const auto& shown = m_rows.Visible();
        if (shown.empty())
            return TRUE;
        const bool first = key == VK_PRIOR || key == VK_HOME;
        next = static_cast<int>((first ? shown.front() : shown.back()).panel->GetItemIndex());
        break;
    }
    default:
        if (SItemPanel* p = GetItemPanel(m_sel))
        {
            result = p->DoFrameEvent(WM_KEYDOWN, key, 0);
            return TRUE;
        }
        return FALSE;
    }
    if (next != m_sel)
    {
        // Scrolling comes first so that the row has a panel by the time SetSel sets its check
        // mark.
        EnsureVisible(next);
        SetSel(next, TRUE);
    }
    return TRUE;
}

BOOL SMCListViewEx::ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (msg >= WM_MOUSEMOVE && msg <= WM_MOUSEHWHEEL)
    {
        // OnMouse calls the adapter without checking it, so a list without one leaves the mouse to
        // the base class.
        if (!m_adapter)
            return SPanel::ProcessSwndMessage(msg, wParam, lParam, result);
        return OnMouse(msg, wParam, lParam, result);
    }
    switch (msg)
    {
    case WM_MOUSELEAVE:
        if (!m_rows.Capturing())
            SetHoverPanel(nullptr);
        return SPanel::ProcessSwndMessage(msg, wParam, lParam, result);
    case WM_TIMER:
        if (wParam != ListDragGesture::kBandTimerId)
            return SPanel::ProcessSwndMessage(msg, wParam, lParam, result);
        {
            // Uses the last known pointer position. The sign of the result gives the direction; a
            // tick scrolls one line whatever the size.
            const int lines = ListDragGesture::BandScrollLines(m_lastPoint.y, CRect(GetListRect()).top, CRect(GetListRect()).bottom);
            if (lines > 0)
                OnScroll(TRUE, SB_LINEDOWN, 0);
            else if (lines < 0)
                OnScroll(TRUE, SB_LINEUP, 0);
        }
        result = 0;
        return TRUE;
    case WM_KILLFOCUS:
        // Losing focus abandons a drag without dropping anything, while a band keeps what it has
        // selected and reports the end.
        m_drag = Drag{};
        if (m_band.active)
        {
            m_band.active = false;
            Invalidate();
            if (m_adapter)
                m_adapter->OnSelectEnd();
        }
        KillTimer(ListDragGesture::kBandTimerId);
        m_timerRunning = false;
        Capture(false);
        return SPanel::ProcessSwndMessage(msg, wParam, lParam, result);
    case WM_KEYDOWN:
        if (OnKeyDown(wParam, result))
            return TRUE;
        return SPanel::ProcessSwndMessage(msg, wParam, lParam, result);
    case WM_CHAR:
    case WM_KEYUP:
        if (SItemPanel* p = GetItemPanel(m_sel))
        {
            result = p->DoFrameEvent(msg, wParam, lParam);
            return TRUE;
        }
        break;
    case WM_GETDLGCODE:
        // The wanttab setting chooses which of the two key claims the list answers with.
        result = m_wantTab ? kDlgCodeAll : kDlgCodeArrows;
        return TRUE;
    default:
        break;
    }
    return SPanel::ProcessSwndMessage(msg, wParam, lParam, result);
}

// Scrolls through the base class and compares positions to see whether anything moved, which is
// also the return value. During a band it extends the selection to the row now under the pointer's
// height.
BOOL SMCListViewEx::OnScroll(BOOL bVertical, UINT uCode, int nPos)
{
    const int old = SPanel::GetScrollPos(bVertical);
    SPanel::OnScroll(bVertical, uCode, nPos);
    const int now = SPanel::GetScrollPos(bVertical);
    const CRect list = GetListRect();
    const POINT probe{m_band.start.x, m_lastPoint.y};
    auto boxToEdge = [&](bool checkInfo)
    {
        // With the pointer past the rows, the band reaches to the first row shown if it is above
        // the list, otherwise to the last.
        if (!m_adapter || m_rows.Visible().empty())
            return;
        if (probe.y < list.top)
            m_adapter->OnBoxSelectTo(static_cast<int>(m_rows.Visible().front().panel->GetItemIndex()));
        else if (!checkInfo || m_adapter->GetSelectionInfo().first != -1)
            m_adapter->OnBoxSelectTo(static_cast<int>(m_rows.Visible().back().panel->GetItemIndex()));
    };
    // At the end of the range nothing moves, yet the band is still brought up to the pointer.
    // Below the rows this requires that the adapter already has a selection.
    if (now == old)
    {
        if (m_band.active && m_adapter)
        {
            const int row = RowAt(probe);
            if (row >= 0)
                m_adapter->OnBoxSelectTo(row);
            else
                boxToEdge(true);
        }
        return FALSE;
    }
    if (bVertical && m_band.active && m_adapter)
    {
        const int row = RowAt(probe);
        if (row >= 0)
            m_adapter->OnBoxSelectTo(row);
        else
            boxToEdge(false);
        // The band's start stays on the same content.
        m_band.start.y -= now - old;
        Invalidate();
    }
    return TRUE;
}

void SMCListViewEx::OnPaint(IRenderTarget* rt)
{
    // Rebuilds the rows before anything is drawn, so the paint does not show rows an invalidation
    // has made stale.
    if (m_pendingUpdate)
        UpdateVisibleItems();
    SPanel::OnPaint(rt);
    const CRect list = GetListRect();
    const int divider = m_locator->GetDividerSize();
    rt->PushClipRect(list);
    for (const SItemPanelRows::Shown& v : m_rows.Visible())
    {
        const CRect row = v.panel->GetWindowRect();
        CRect shown;
        // The divider below the row counts as part of it, so a row with nothing but its divider in
        // view is still handled.
        if (!shown.IntersectRect(CRect(row.left, row.top, row.right, row.bottom + divider), list))
            continue;
        v.panel->Draw(rt, list);
        if (m_dividerSkin && divider > 0)
            m_dividerSkin->DrawByState(rt, CRect(row.left, row.bottom, row.right, row.bottom + divider), 0);
    }
    rt->PopClip();
    const CRect client = GetClientRect();
    if (m_band.active)
    {
        const CRect band = GetBandRect();
        if (!band.IsRectEmpty())
        {
            // The colour's own top byte is replaced by the low byte of the alpha setting: 88 is
            // 0x58, so 0x00FF0000 becomes 0x58FF0000, and a setting of 300 would act as 44.
            const COLORREF fill = (m_colorDropBk & 0x00FFFFFF) | (static_cast<COLORREF>(m_dropBkAlpha & 0xFF) << 24);
            rt->FillSolidRect(band, fill);
            const COLORREF edge = m_colorDropBk;
            // The unclipped band decides which edges are drawn: where the band runs on past the
            // view, that side stays open instead of showing a false border.
            const CRect raw(std::min(m_band.start.x, m_band.current.x), std::min(m_band.start.y, m_band.current.y),
                            std::max(m_band.start.x, m_band.current.x), std::max(m_band.start.y, m_band.current.y));
            if (raw.top >= list.top)
                rt->FillSolidRect(CRect(band.left, band.top, band.right, band.top + 1), edge);
            if (raw.bottom <= client.bottom)
                rt->FillSolidRect(CRect(band.left + 1, band.bottom - 1, band.right - 1, band.bottom), edge);
            if (raw.left >= client.left)
                rt->FillSolidRect(CRect(band.left, band.top, band.left + 1, band.bottom), edge);
            if (raw.right <= client.right)
                rt->FillSolidRect(CRect(band.right - 1, band.top + 1, band.right, band.bottom - 1), edge);
        }
    }
    else if (m_drag.active && m_hoverPanel)
    {
        // The line lies inside the row under the pointer. For a row from 100 to 130 and a height
        // of 1, it covers 100 to 101 for a drop above and 129 to 130 for a drop below.
        const CRect row = m_hoverPanel->GetWindowRect();
        CRect line = m_drag.above ? CRect(row.left, row.top, row.right, row.top + m_dropLineHeight)
                                  : CRect(row.left, row.bottom - m_dropLineHeight, row.right, row.bottom);
        CRect shown;
        if (shown.IntersectRect(line, client))
            rt->FillSolidRect(shown, m_colorSwapLine);
    }
}
} // namespace SOUI
