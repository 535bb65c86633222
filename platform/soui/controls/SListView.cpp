/*
 * Shows an adapter's rows through a small set of reused panels, and handles scrolling, selection,
 * hover and keys for them. Layout, scrolling and adapter notifications lead to UpdateVisibleItems,
 * which lets m_rows decide which panel shows which row and calls back into RowState, NewPanel,
 * ReleasePanel and FillAndPlace. The locator turns rows into pixel positions and has to know the
 * adapter and scale before rows are placed. The panels are not child windows, so the list itself
 * paints them, passes them the mouse and holds the host's capture for them. Event handlers may
 * destroy the list, hence the AliveFlag checks.
 */
#include "platform/soui/controls/SListView.h"

#include "platform/soui/base/SMsgPoint.h"
#include "platform/soui/core/SHostWnd.h"
#include "platform/soui/res/SUiContext.h"
#include "platform/win/VirtualKeys.h"

#include <algorithm>

namespace SOUI
{
// Passes adapter notifications on to the list through a plain pointer. Detach clears that pointer,
// so an observer still referenced elsewhere cannot call into a destroyed list.
class SListView::Observer : public TObjRefImpl<ILvDataSetObserver>
{
public:
    explicit Observer(SListView* view) : m_view(view) {}
    void Detach() { m_view = nullptr; }
    void onChanged() override
    {
        if (m_view)
            m_view->onDataSetChanged();
    }
    void onInvalidated() override
    {
        if (m_view)
            m_view->onDataSetInvalidated();
    }
    void OnItemChanged(int iItem) override
    {
        if (m_view)
            m_view->onItemDataChanged(iItem);
    }

private:
    SListView* m_view;
};

SListView::SListView() : m_dividerSize(0.0f, SUnit::px)
{
    m_observer.Attach(new Observer(this));
    // A fixed-height locator exists from the start and SetItemLocator refuses null, so the other
    // methods use m_locator without a check.
    m_locator.Attach(new SListViewItemLocatorFix(SLayoutSize(30.0f, SUnit::dp), m_dividerSize));
}

SListView::~SListView()
{
    static_cast<Observer*>(m_observer.get())->Detach();
    if (m_adapter)
        m_adapter->unregisterDataSetObserver(m_observer);
    // Done here because the destructor of m_rows deletes the panels but does not give back the
    // host's capture.
    ReleaseAllPanels();
}

BOOL SListView::IsClass(const wchar_t* name) const
{
    return name && StrEqualNoCase(name, GetClassName()) ? TRUE : SPanel::IsClass(name);
}

HRESULT SListView::OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading)
{
    if (name == L"dividersize")
    {
        SLayoutSize s;
        if (!SLayoutSize::Parse(StrTrim(value), s))
            return E_FAIL;
        // CreateChildren passes this size to the locator it makes, so the attribute has to be set
        // before then.
        m_dividerSize = s;
        return S_OK;
    }
    if (name == L"dividerskin")
    {
        CAutoRefPtr<ISkinObj> skin = SUiContext::Get().Skins().GetSkin(value, GetScale());
        // An unknown skin fails the attribute and leaves the previous divider skin in place.
        if (!skin)
            return E_FAIL;
        m_dividerSkin = skin;
        return S_OK;
    }
    return SPanel::OnAttribute(name, value, bLoading);
}

BOOL SListView::CreateChildren(SXmlNode node)
{
    // <template> is the rows' markup, not a window: the factory does not know it.
    if (!SPanel::CreateChildren(node))
        return FALSE;
    SXmlNode t = node.Child(L"template");
    if (!t)
        return TRUE;
    // The list keeps its own copy, because rows are built from the template long after loading.
    m_template = t.CopyOut(m_templateDoc);
    SetItemLocator(CreateItemLocator(t, m_dividerSize));
    return TRUE;
}

void SListView::SetItemLocator(IListViewItemLocator* locator)
{
    if (!locator)
        return;
    // The new locator gets scale and adapter before onDataSetChanged, which makes it work out
    // positions again.
    m_locator = locator;
    m_locator->SetScale(GetScale());
    m_locator->SetAdapter(m_adapter);
    onDataSetChanged();
}

BOOL SListView::SetAdapter(ILvAdapter* adapter)
{
    if (m_adapter)
        m_adapter->unregisterDataSetObserver(m_observer);
    // Panels filled by the old adapter must not serve the new one, so they go before the adapter
    // changes.
    ReleaseAllPanels();
    m_adapter = adapter;
    // The selection is dropped without firing any selection event.
    m_sel = -1;
    m_locator->SetAdapter(adapter);
    if (adapter)
    {
        // The adapter sees the template before it is asked for its view type count, which may
        // depend on it.
        adapter->InitByTemplate(m_template);
        adapter->registerDataSetObserver(m_observer);
    }
    m_rows.SetViewTypes(adapter ? adapter->getViewTypeCount() : 0);
    onDataSetChanged();
    return TRUE;
}

void SListView::ReleaseAllPanels()
{
    m_hoverPanel = nullptr;
    // The capture is given back before the panels are deleted; otherwise m_rows would keep
    // pointing at a deleted one.
    if (m_rows.Capturing())
        OnItemSetCapture(m_rows.Capturing(), FALSE);
    m_rows.DeleteAll();
}

void SListView::SyncScale()
{
    const int scale = GetScale();
    if (scale == m_panelScale)
        return;
    // NewPanel gives this scale to later panels, so existing, spare and new ones agree.
    m_panelScale = scale;
    m_locator->SetScale(scale);
    m_rows.SetScale(scale);
}

DWORD SListView::RowState(int iItem) const
{
    // Hover belongs to a panel, not a row number, so it is compared through the row that panel
    // shows now.
    const bool hover = m_hoverPanel && static_cast<int>(m_hoverPanel->GetItemIndex()) == iItem;
    return (iItem == m_sel ? WndState_ItemCheck : 0) | (hover ? WndState_ItemHover : 0);
}

SItemPanel* SListView::NewPanel()
{
    auto* p = new SItemPanel(this);
    p->SendSwndMessage(UM_SET_SCALE, m_panelScale);
    p->subscribeEvent(EVT_ITEMPANEL_CLICK, Subscriber(&SListView::OnPanelClick, this));
    return p;
}

void SListView::ReleasePanel(SItemPanel* panel)
{
    // The pointer is cleared directly, not through SetHoverPanel, so no WM_MOUSELEAVE is sent
    // while rows are being rearranged.
    if (panel == m_hoverPanel)
        m_hoverPanel = nullptr;
    if (panel == m_rows.Capturing())
        OnItemSetCapture(panel, FALSE);
    panel->ResetMouseState();
    panel->ModifyItemState(0, WndState_ItemCheck);
}

void SListView::FillAndPlace(SItemPanel* panel, int iItem, int top, bool measure)
{
    const CRect list = GetListRect();
    // Index and check state are set before getView, so the adapter fills a panel that already
    // knows its row and selection.
    panel->SetItemIndex(iItem);
    if (iItem == m_sel)
        panel->ModifyItemState(WndState_ItemCheck, 0);
    else
        panel->ModifyItemState(0, WndState_ItemCheck);
    m_adapter->getView(iItem, panel, m_template);
    if (measure)
    {
        SIZE want{list.Width(), 0};
        m_adapter->getViewDesiredSize(&want, iItem, panel, list.Width(), -1);
        // The measured height goes into the locator first, because the Move below reads it back
        // from there.
        m_locator->SetItemHeight(iItem, want.cy);
    }
    panel->Move(CRect(list.left, top, list.right, top + m_locator->GetItemHeight(iItem)));
}

void SListView::UpdateScrollBar()
{
    const int total = m_locator->GetTotalHeight();
    // Rows as wide as the list: only a vertical bar.
    m_bars = total > GetWindowRect().Height() ? SSB_VERT : SSB_NULL;
    SScrollInfo si = GetScrollInfo(TRUE);
    si.nMin = 0;
    // The range is inclusive: 300 pixels of rows give 0 to 299, and no rows give 0 to 0.
    si.nMax = std::max(0, total - 1);
    si.nPage = GetListRect().Height();
    SetScrollInfo(si, TRUE);
    SetScrollInfo(SScrollInfo{}, FALSE);
}

void SListView::UpdateVisibleItems()
{
    // Placing rows can change the scroll position or trigger notifications that lead back here; a
    // nested run would rearrange m_rows in the middle of its own update.
    if (m_placing)
        return;
    m_placing = true;
    m_pendingUpdate = false;
    m_rows.Update(*this, m_adapter, *m_locator);
    m_placing = false;
    Invalidate();
}

void SListView::ArrangeChildren(SLayoutNode& node, const CRect& area, int scale)
{
    // The scale comes first because the total height read by UpdateScrollBar depends on it, and
    // panels are placed last, once the area is settled.
    SyncScale();
    UpdateScrollBar();
    SPanel::ArrangeChildren(node, area, scale);
    UpdateVisibleItems();
}

void SListView::OnScrollPosChanged(BOOL bVertical)
{
    if (bVertical)
        UpdateVisibleItems();
    SPanel::OnScrollPosChanged(bVertical);
}

int SListView::GetScrollLineSize(BOOL)
{
    return m_locator->GetScrollLineSize();
}

void SListView::onDataSetChanged()
{
    m_locator->OnDataSetChanged();
    const int count = m_adapter ? m_adapter->getCount() : 0;
    // Selection is by index: with 5 rows left, 7 becomes -1 without an event, while 3 stays 3
    // whatever item is there now.
    if (m_sel >= count)
        m_sel = -1;
    // Before the first layout there is no rectangle to place rows in.
    if (!GetWindowRect().IsRectNull())
        UpdateLayout();
    Invalidate();
}

void SListView::onDataSetInvalidated()
{
    // Rows are refilled by the next OnPaint, so several calls before one paint cost a single
    // update.
    m_pendingUpdate = true;
    Invalidate();
}

void SListView::onItemDataChanged(int iItem)
{
    SItemPanel* panel = GetItemPanel(iItem);
    // A row out of view needs no work here, as it is filled when it gets a panel.
    if (!panel)
        return;
    if (!m_locator->IsFixHeight())
    {
        // A row's height may change: the rows after it move.
        UpdateVisibleItems();
        return;
    }
    FillAndPlace(panel, iItem, panel->GetWindowRect().top, false);
    panel->UpdateLayout(); // new texts may take other sizes
    panel->Invalidate();
}

SItemPanel* SListView::GetItemPanel(int iItem) const
{
    return m_rows.Find(iItem);
}

CRect SListView::GetItemRect(int iItem)
{
    const CRect list = GetListRect();
    // Also works for rows out of view: with list.top 50, a row at 120 and a scroll of 100, top is
    // 70.
    const int top = list.top + m_locator->Item2Position(iItem) - GetScrollPos(TRUE);
    return CRect(list.left, top, list.right, top + m_locator->GetItemHeight(iItem));
}

int SListView::HitTest(POINT pt) const
{
    // Panels at the edges reach past the list area, so the point is tested against the area first.
    return GetListRect().PtInRect(pt) ? m_rows.HitTest(pt) : -1;
}

void SListView::EnsureVisible(int iItem)
{
    if (!m_adapter || iItem < 0 || iItem >= m_adapter->getCount())
        return;
    const int pos = m_locator->Item2Position(iItem), height = m_locator->GetItemHeight(iItem);
    const int view = GetListRect().Height(), cur = GetScrollPos(TRUE);
    // Scrolls no further than needed. In a view of 100 at scroll 0, a row at 90 with height 30
    // ends at 120, so the scroll becomes 20.
    if (pos < cur)
        SetScrollPos(TRUE, pos, TRUE);
    else if (pos + height > cur + view)
        SetScrollPos(TRUE, pos + height - view, TRUE);
}

void SListView::SetSel(int iItem, BOOL bNotify)
{
    const int count = m_adapter ? m_adapter->getCount() : 0;
    if (iItem >= count)
        return;
    // Any negative index means no selection, while an index past the end was ignored above.
    iItem = std::max(iItem, -1);
    if (iItem == m_sel)
        return;
    const int old = m_sel;
    const std::shared_ptr<const bool> alive = AliveFlag();
    if (bNotify)
    {
        EventLVSelChanging e(this);
        e.iOldSel = old;
        e.iNewSel = iItem;
        FireEvent(e);
        if (!*alive || e.bCancel)
            return;
    }
    // Set before the panels and the changed event, so handlers already read the new selection.
    // Find gives null for -1 or a row out of view, so only shown panels are touched.
    m_sel = iItem;
    if (SItemPanel* p = GetItemPanel(old))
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

bool SListView::OnPanelClick(EventArgs* e)
{
    auto* panel = dynamic_cast<SItemPanel*>(e->sender);
    if (panel && panel->GetItemIndex() >= 0)
        SetSel(static_cast<int>(panel->GetItemIndex()), TRUE);
    return true;
}

void SListView::SetHoverPanel(SItemPanel* panel)
{
    if (panel == m_hoverPanel)
        return;
    SItemPanel* old = m_hoverPanel;
    m_hoverPanel = panel;
    // A leave handler may destroy the list (and its panels).
    const std::shared_ptr<const bool> alive = AliveFlag();
    if (old)
        old->DoFrameEvent(WM_MOUSELEAVE, 0, 0);
    // The leave handler may have moved the hover or released this panel, so it is entered only if
    // it is still the hovered one.
    if (*alive && panel && panel == m_hoverPanel)
        panel->DoFrameEvent(WM_MOUSEHOVER, 0, 0);
}

void SListView::OnItemSetCapture(SItemPanel* pItem, BOOL bCapture)
{
    m_rows.SetCapture(this, pItem, bCapture);
}

void SListView::OnItemInvalidate(SItemPanel* pItem, const CRect& rc)
{
    SItemPanelRows::InvalidatePanel(this, pItem, rc, GetListRect());
}

BOOL SListView::ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    // The wheel messages lie past this range and go to the base class.
    const bool mouse = msg >= WM_MOUSEMOVE && msg <= WM_MBUTTONDBLCLK;
    if (msg == WM_MOUSELEAVE)
    {
        // A capturing panel stays hovered even when the pointer leaves the list.
        if (!m_rows.Capturing())
            SetHoverPanel(nullptr);
        OnBarMouse(msg, wParam, lParam, result);
        return TRUE;
    }
    if (mouse)
    {
        // The bars first (a thumb drag keeps them the mouse), then the rows.
        if (!m_rows.Capturing() && OnBarMouse(msg, wParam, lParam, result))
        {
            SetHoverPanel(nullptr);
            return TRUE;
        }
        const POINT pt = PointOf(lParam);
        // While a panel captures, it gets every message wherever the pointer is, and hover does
        // not change.
        SItemPanel* target = m_rows.Capturing();
        if (!target)
        {
            const int row = HitTest(pt);
            target = row >= 0 ? GetItemPanel(row) : nullptr;
            SetHoverPanel(target);
        }
        if (target)
            result = target->DoFrameEvent(msg, wParam, lParam);
        return TRUE;
    }
    if (msg == WM_KEYDOWN && m_adapter)
    {
        const int count = m_adapter->getCount();
        // A page is one row less than fits, so a row of context remains: with 10 visible, row 20
        // goes to 29 or 11.
        const int page = std::max(1, GetVisibleCount() - 1);
        int next = m_sel;
        switch (static_cast<int>(wParam))
        {
        case VK_UP:
            next = std::max(0, m_sel - 1);
            break;
        case VK_DOWN:
            next = std::min(count - 1, m_sel + 1);
            break;
        case VK_PRIOR:
            next = std::max(0, m_sel - page);
            break;
        case VK_NEXT:
            next = std::min(count - 1, m_sel + page);
            break;
        case VK_HOME:
            next = 0;
            break;
        case VK_END:
            next = count - 1;
            break;
        default:
            // Other keys go to the selected row's panel if it is in view, otherwise to the base
            // class.
            if (SItemPanel* p = GetItemPanel(m_sel))
            {
                result = p->DoFrameEvent(msg, wParam, lParam);
                return TRUE;
            }
            return SPanel::ProcessSwndMessage(msg, wParam, lParam, result);
        }
        // An empty list stops here: Home gives 0 and End gives -1, but count is 0.
        if (count > 0 && next >= 0)
        {
            // Scrolling comes before SetSel, whose handlers may destroy the list; no member is
            // used after it.
            EnsureVisible(next);
            SetSel(next, TRUE);
        }
        result = 0;
        return TRUE;
    }
    return SPanel::ProcessSwndMessage(msg, wParam, lParam, result);
}

void SListView::OnPaint(IRenderTarget* rt)
{
    if (m_pendingUpdate)
        UpdateVisibleItems();
    SPanel::OnPaint(rt);
    const CRect list = GetListRect();
    const int divider = m_locator->GetDividerSize();
    for (const SItemPanelRows::Shown& v : m_rows.Visible())
    {
        const CRect row = v.panel->GetWindowRect();
        CRect shown;
        // The divider strip counts as part of the row, so it is still drawn when only that strip
        // is left in view.
        if (!shown.IntersectRect(CRect(row.left, row.top, row.right, row.bottom + divider), list))
            continue;
        v.panel->Draw(rt, list);
        if (m_dividerSkin && divider > 0)
        {
            // The divider is drawn by the list, outside the panel's own clipping, so it needs its
            // own clip to the rows area.
            rt->PushClipRect(list);
            m_dividerSkin->DrawByState(rt, CRect(row.left, row.bottom, row.right, row.bottom + divider), 0);
            rt->PopClip();
        }
    }
}
} // namespace SOUI
