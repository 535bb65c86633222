/*
 * Keeps the column titles in a vector whose index names an item, while each item's iOrder holds
 * its place on screen. Insert, delete and swap keep these orders a gapless run from 0 to the item
 * count less one, and painting and hit testing walk them through GetItemByOrder and GetItemRect.
 * The mouse drives a small state machine in m_drag: a press starts a resize or a possible click,
 * movement may turn the latter into a swap, and the release ends it and fires the matching event.
 * Changes made through the item methods repaint by Redraw, which waits while the lock count is
 * above zero.
 */
#include "platform/soui/controls/SHeaderCtrl.h"

#include "platform/soui/base/SMsgPoint.h"
#include "platform/soui/core/SHostWnd.h"
#include "platform/soui/res/SUiContext.h"

#include <algorithm>

namespace SOUI
{
namespace
{
// A press must move this far before it drags an item to another place.
constexpr int kSwapThreshold = 4;
} // namespace

BOOL SHeaderCtrl::IsClass(const wchar_t* name) const
{
    return name && StrEqualNoCase(name, GetClassName()) ? TRUE : SWindow::IsClass(name);
}

BOOL SHeaderCtrl::CreateChildren(SXmlNode node)
{
    SXmlNode items = node.Child(L"items");
    if (!items)
        return TRUE;
    // One lock around the loop turns the repaints of many inserted items into a single one at
    // UnlockUpdate. The return above comes before the lock, so the count stays balanced.
    LockUpdate();
    for (SXmlNode item : items.Children(L"item"))
    {
        int width = 50;
        // A width that does not parse falls back to 50, the same as a missing one; a negative
        // number parses and InsertItem raises it to 0.
        if (item.HasAttribute(L"width") && !TryParseInt(item.Attribute(L"width"), width))
            width = 50;
        // Index -1 appends, so the items get their index and their display position in document
        // order.
        InsertItem(-1, StrTrim(item.Text()), width, static_cast<UINT>(ParseInt(item.Attribute(L"sortFlag"))),
                   static_cast<LPARAM>(ParseInt(item.Attribute(L"userData"))));
    }
    UnlockUpdate();
    return TRUE;
}

HRESULT SHeaderCtrl::OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading)
{
    if (name == L"itemskin" || name == L"sortskin")
    {
        CAutoRefPtr<ISkinObj> skin = SUiContext::Get().Skins().GetSkin(value, GetScale());
        // An unknown skin name fails before the assignment, so the skin in use stays.
        if (!skin)
            return E_FAIL;
        (name == L"itemskin" ? m_itemSkin : m_sortSkin) = skin;
        Redraw();
        return S_FALSE;
    }
    if (name == L"fixwidth")
        m_fixWidth = ParseBool(value) ? TRUE : FALSE;
    else if (name == L"itemswapenable")
        m_swapEnable = ParseBool(value) ? TRUE : FALSE;
    else if (name == L"sortheader")
        m_sortHeader = ParseBool(value) ? TRUE : FALSE;
    else
        return SWindow::OnAttribute(name, value, bLoading);
    return S_FALSE;
}

void SHeaderCtrl::Redraw()
{
    if (m_lock == 0)
        Invalidate();
}

void SHeaderCtrl::UnlockUpdate()
{
    // Locks nest: only the call that brings the count back to 0 repaints, and a call without a
    // lock does nothing, so the count cannot go negative.
    if (m_lock > 0 && --m_lock == 0)
        Invalidate();
}

int SHeaderCtrl::InsertItem(int iItem, const SStringW& text, int nWidth, UINT stFlag, LPARAM lParam)
{
    if (iItem < 0 || iItem > GetItemCount())
        iItem = GetItemCount();
    SHDITEM item;
    item.strText = text;
    item.cx = std::max(0, nWidth);
    item.stFlag = stFlag;
    item.lParam = lParam;
    // The new item takes the highest display position wherever it lands in the vector. Inserting
    // at index 0 of three items gives it order 3 and leaves the others' orders alone.
    item.iOrder = GetItemCount();
    m_items.insert(m_items.begin() + iItem, item);
    // Items from iItem on have moved up one index, so a drag in progress must follow its item. An
    // idle drag holds -1, which is below every valid iItem.
    if (m_drag.item >= iItem)
        ++m_drag.item;
    // The hover index may now name another item; the next mouse move finds it afresh.
    m_hover = -1;
    Redraw();
    return iItem;
}

BOOL SHeaderCtrl::DeleteItem(int iItem)
{
    if (iItem < 0 || iItem >= GetItemCount())
        return FALSE;
    const int order = m_items[iItem].iOrder;
    m_items.erase(m_items.begin() + iItem);
    // Closes the gap the item leaves in the display positions: deleting order 1 out of 0, 1, 2, 3
    // turns 2 and 3 into 1 and 2. GetItemByOrder relies on there being no holes.
    for (SHDITEM& it : m_items)
        if (it.iOrder > order)
            --it.iOrder;
    EndDrag();
    m_hover = -1;
    Redraw();
    return TRUE;
}

void SHeaderCtrl::DeleteAllItems()
{
    m_items.clear();
    EndDrag();
    m_hover = -1;
    Redraw();
}

BOOL SHeaderCtrl::GetItem(int iItem, SHDITEM* pItem) const
{
    if (iItem < 0 || iItem >= GetItemCount() || !pItem)
        return FALSE;
    *pItem = m_items[iItem];
    return TRUE;
}

int SHeaderCtrl::GetItemWidth(int iItem) const
{
    // An unknown index gives -1, since 0 is a valid width.
    return iItem >= 0 && iItem < GetItemCount() ? m_items[iItem].cx : -1;
}

BOOL SHeaderCtrl::SetItemWidth(int iItem, int nWidth)
{
    if (iItem < 0 || iItem >= GetItemCount())
        return FALSE;
    // Negative widths become 0. A width set here fires no event; the changing and changed events
    // come from dragging alone.
    m_items[iItem].cx = std::max(0, nWidth);
    Redraw();
    return TRUE;
}

UINT SHeaderCtrl::GetItemSort(int iItem) const
{
    return iItem >= 0 && iItem < GetItemCount() ? m_items[iItem].stFlag : ST_NULL;
}

BOOL SHeaderCtrl::SetItemSort(int iItem, UINT stFlag)
{
    if (iItem < 0 || iItem >= GetItemCount())
        return FALSE;
    m_items[iItem].stFlag = stFlag;
    Redraw();
    return TRUE;
}

LPARAM SHeaderCtrl::GetItemData(int iItem) const
{
    return iItem >= 0 && iItem < GetItemCount() ? m_items[iItem].lParam : 0;
}

BOOL SHeaderCtrl::SetItemData(int iItem, LPARAM lParam)
{
    if (iItem < 0 || iItem >= GetItemCount())
        return FALSE;
    m_items[iItem].lParam = lParam;
    return TRUE;
}

BOOL SHeaderCtrl::SetItemVisible(int iItem, BOOL bVisible)
{
    if (iItem < 0 || iItem >= GetItemCount())
        return FALSE;
    // A hidden item keeps its width and display position, so showing it again puts it back where
    // it was.
    m_items[iItem].bVisible = bVisible != FALSE;
    Redraw();
    return TRUE;
}

BOOL SHeaderCtrl::IsItemVisible(int iItem) const
{
    return iItem >= 0 && iItem < GetItemCount() && m_items[iItem].bVisible ? TRUE : FALSE;
}

int SHeaderCtrl::GetItemByOrder(int iOrder) const
{
    for (int i = 0; i < GetItemCount(); ++i)
        if (m_items[i].iOrder == iOrder)
            return i;
    return -1;
}

int SHeaderCtrl::GetItemOrder(int iItem) const
{
    return iItem >= 0 && iItem < GetItemCount() ? m_items[iItem].iOrder : -1;
}

int SHeaderCtrl::GetTotalWidth() const
{
    int total = 0;
    for (const SHDITEM& it : m_items)
        if (it.bVisible)
            total += it.cx;
    return total;
}

CRect SHeaderCtrl::GetItemRect(int iItem) const
{
    if (!IsItemVisible(iItem))
        return CRect();
    // The left edge is the sum of the visible items with a lower display position. With widths 50,
    // 80 and 30 in orders 0, 1 and 2, the third item starts 130 pixels from the header's left
    // edge; hiding the second moves it to 50.
    const CRect rc = GetWindowRect();
    int x = rc.left;
    for (const SHDITEM& it : m_items)
        if (it.bVisible && it.iOrder < m_items[iItem].iOrder)
            x += it.cx;
    return CRect(x, rc.top, x + m_items[iItem].cx, rc.bottom);
}

int SHeaderCtrl::DividerGrip() const
{
    return std::max(2, ScaleByPercent(3, GetScale()));
}

int SHeaderCtrl::HitTest(POINT pt, bool* onDivider) const
{
    if (onDivider)
        *onDivider = false;
    const CRect rc = GetWindowRect();
    if (pt.y < rc.top || pt.y >= rc.bottom)
        return -1;
    // Dividers are tested before item bodies. With a grip of 3 and a first item 50 wide at x 0, x
    // from 47 to 52 is its divider, though 50 to 52 lies in the next item. Going from the last
    // position down also lets an item of width 0 be widened again, as its divider coincides with
    // that of the item before it.
    const int grip = DividerGrip();
    // The divider of an item reaches a little into the next one, which the last item's wins.
    for (int order = GetItemCount() - 1; order >= 0; --order)
    {
        const int i = GetItemByOrder(order);
        if (i < 0 || !m_items[i].bVisible)
            continue;
        const CRect r = GetItemRect(i);
        if (pt.x >= r.right - grip && pt.x < r.right + grip)
        {
            if (onDivider)
                *onDivider = true;
            return i;
        }
    }
    for (int i = 0; i < GetItemCount(); ++i)
        if (GetItemRect(i).PtInRect(pt))
            return i;
    return -1;
}

void SHeaderCtrl::SetItemState(int iItem, DWORD state)
{
    // Index -1 is accepted and ignored, so callers can pass m_hover or a failed hit without a
    // check. An unchanged state costs no repaint.
    if (iItem < 0 || iItem >= GetItemCount() || m_items[iItem].state == state)
        return;
    m_items[iItem].state = state;
    // Repaints just this item, and does so even while updates are locked.
    InvalidateRect(GetItemRect(iItem));
}

void SHeaderCtrl::EndDrag()
{
    const bool had = m_drag.mode != Drag::None;
    if (m_drag.item >= 0 && m_drag.item < GetItemCount())
        SetItemState(m_drag.item, WndState_Normal);
    // The drag is cleared before the capture is released, so code run by that release finds no
    // drag in progress.
    m_drag = Drag{};
    if (!had)
        return;
    // Capture is given back only if this header still holds it; another window may have taken it
    // meanwhile.
    if (SHostWnd* host = SHostWnd::FromWindow(this); host && host->GetCapture() == this)
        host->ReleaseCapture();
}

BOOL SHeaderCtrl::ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    // The shared flag outlives the window, so it can be read after an event handler has destroyed
    // the header.
    const std::shared_ptr<const bool> alive = AliveFlag();
    switch (msg)
    {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    {
        const POINT pt = PointOf(lParam);
        bool divider = false;
        const int i = HitTest(pt, &divider);
        if (i < 0)
            break;
        m_drag = Drag{};
        m_drag.item = i;
        m_drag.startX = pt.x;
        m_drag.startWidth = m_items[i].cx;
        // With fixed widths a press on a divider counts as a press on the item, so it can still
        // end as a click or a swap.
        if (divider && !m_fixWidth)
            m_drag.mode = Drag::Resize;
        else
        {
            m_drag.mode = Drag::Press;
            SetItemState(i, WndState_PushDown);
        }
        // With the capture, moves and the release arrive here even when the pointer leaves the
        // header.
        if (SHostWnd* host = SHostWnd::FromWindow(this))
            host->SetCapture(this);
        result = 0;
        return TRUE;
    }
    case WM_MOUSEMOVE:
    {
        const POINT pt = PointOf(lParam);
        if (m_drag.mode == Drag::Resize)
        {
            // Measured from the press, not from the last move, so no error builds up. An item 80
            // wide pressed at x 120 is 50 wide at x 90 and stops at 0 from x 40 leftwards.
            const int width = std::max(0, m_drag.startWidth + (pt.x - m_drag.startX));
            if (width != m_items[m_drag.item].cx)
            {
                m_items[m_drag.item].cx = width;
                Invalidate();
                EventHeaderItemChanging e(this);
                e.iItem = m_drag.item;
                e.nWidth = width;
                FireEvent(e);
            }
            result = 0;
            return TRUE;
        }
        // Pressed at x 100, the item is still a click at 104 and becomes a swap at 105. Once
        // swapping, it does not turn back into a click.
        if (m_drag.mode == Drag::Press && m_swapEnable && std::abs(pt.x - m_drag.startX) > kSwapThreshold)
            m_drag.mode = Drag::Swap;
        if (m_drag.mode == Drag::Swap)
        {
            // The header's own top replaces the pointer's height, so straying above or below the
            // row keeps the target. Beyond the row's ends there is no item, the target is -1 and a
            // release there swaps nothing.
            const int over = HitTest(POINT{pt.x, GetWindowRect().top});
            m_drag.target = over >= 0 ? m_items[over].iOrder : -1;
            result = 0;
            return TRUE;
        }
        if (m_drag.mode == Drag::None)
        {
            const int over = HitTest(pt);
            if (over != m_hover)
            {
                SetItemState(m_hover, WndState_Normal);
                m_hover = over;
                SetItemState(over, WndState_Hover);
            }
        }
        break;
    }
    case WM_LBUTTONUP:
    {
        if (m_drag.mode == Drag::None)
            break;
        // EndDrag resets m_drag, so the release works on a copy. Ending the drag first also means
        // the handlers below run with no drag active and the capture given back.
        const Drag drag = m_drag;
        const POINT pt = PointOf(lParam);
        EndDrag();
        if (drag.mode == Drag::Resize)
        {
            EventHeaderItemChanged e(this);
            e.iItem = drag.item;
            e.nWidth = m_items[drag.item].cx;
            FireEvent(e);
        }
        else if (drag.mode == Drag::Press && HitTest(pt) == drag.item)
        {
            if (m_sortHeader)
            {
                // One sorted column: a click turns its flag and clears the others'.
                const UINT next = m_items[drag.item].stFlag == ST_UP ? ST_DOWN : ST_UP;
                // A column with no flag or ST_DOWN turns to ST_UP, and ST_UP turns to ST_DOWN; a
                // click never leaves it unsorted. The flags are set before the click event, so its
                // handler reads the new one.
                for (SHDITEM& it : m_items)
                    it.stFlag = ST_NULL;
                m_items[drag.item].stFlag = next;
                Redraw();
            }
            EventHeaderClick e(this);
            e.iItem = drag.item;
            FireEvent(e);
        }
        else if (drag.mode == Drag::Swap && drag.target >= 0 && drag.target != m_items[drag.item].iOrder)
        {
            // The dragged item takes the target's place; those between shift by one.
            const int from = m_items[drag.item].iOrder, to = drag.target;
            // Moving order 0 to 2 makes 1 and 2 into 0 and 1; moving 3 to 1 makes 1 and 2 into 2
            // and 3. The dragged item matches neither test and gets its place after the loop. Only
            // orders change, so item indices held by callers stay valid.
            for (SHDITEM& it : m_items)
                if (from < to && it.iOrder > from && it.iOrder <= to)
                    --it.iOrder;
                else if (from > to && it.iOrder >= to && it.iOrder < from)
                    ++it.iOrder;
            m_items[drag.item].iOrder = to;
            Redraw();
            EventHeaderItemSwap e(this);
            e.iOldIndex = from;
            e.iNewIndex = to;
            FireEvent(e);
        }
        if (!*alive)
            return TRUE;
        result = 0;
        return TRUE;
    }
    case WM_MOUSELEAVE:
        // During a drag the pressed item keeps its look when the pointer leaves.
        if (m_drag.mode == Drag::None)
        {
            SetItemState(m_hover, WndState_Normal);
            m_hover = -1;
        }
        break;
    default:
        break;
    }
    return SWindow::ProcessSwndMessage(msg, wParam, lParam, result);
}

void SHeaderCtrl::OnPaint(IRenderTarget* rt)
{
    SWindow::OnPaint(rt);
    for (int order = 0; order < GetItemCount(); ++order)
    {
        const int i = GetItemByOrder(order);
        if (i < 0 || !m_items[i].bVisible)
            continue;
        const CRect r = GetItemRect(i);
        if (r.IsRectEmpty())
            continue;
        // Clipping keeps a long title out of the neighbouring columns.
        rt->PushClipRect(r);
        DrawItem(rt, r, &m_items[i]);
        rt->PopClip();
    }
}

void SHeaderCtrl::DrawItem(IRenderTarget* rt, const CRect& rcItem, const SHDITEM* pItem)
{
    if (m_itemSkin)
        m_itemSkin->DrawByState(rt, rcItem, static_cast<int>(pItem->state));
    else
    {
        // Without a skin: a light face that darkens when hovered or pressed, and a divider line.
        const BYTE shade = pItem->state == WndState_PushDown ? 0xD8 : pItem->state == WndState_Hover ? 0xE8 : 0xF4;
        rt->FillSolidRect(rcItem, RGBA(shade, shade, shade, 0xFF));
        rt->FillSolidRect(CRect(rcItem.right - 1, rcItem.top, rcItem.right, rcItem.bottom), RGBA(0xC8, 0xC8, 0xC8, 0xFF));
    }
    CRect text = rcItem;
    if (m_sortSkin && pItem->stFlag != ST_NULL)
    {
        // The arrow sits 4 pixels from the right edge, centred in height, and the title is centred
        // in what is left of it. In an item 100 by 24 with an 8 by 8 arrow, the arrow covers x 88
        // to 96 and y 8 to 16, and the text ends at 88.
        const CSize s = m_sortSkin->GetSkinSize();
        const CRect arrow(rcItem.right - s.cx - 4, rcItem.top + (rcItem.Height() - s.cy) / 2, rcItem.right - 4,
                          rcItem.top + (rcItem.Height() - s.cy) / 2 + s.cy);
        m_sortSkin->DrawByState(rt, arrow, pItem->stFlag == ST_UP ? 0 : 1);
        text.right = arrow.left;
    }
    rt->DrawText(pItem->strText, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}
} // namespace SOUI
