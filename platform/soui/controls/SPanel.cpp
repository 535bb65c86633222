/*
 * Gives a window scroll bars: it keeps a range, page and position for each direction, reserves
 * room at the right and bottom, draws the bars and turns mouse input into scrolling. Bar presses,
 * thumb drags, wheel notches and SetScrollPos all go through OnScroll, which clamps the position,
 * calls the OnScrollPosChanged hook and then fires the event. SetScrollInfo is the quiet way,
 * changing the numbers without hook or event. Bar rectangles are computed on demand, so painting
 * and hit testing share the same geometry.
 */
#include "platform/soui/controls/SPanel.h"

#include "platform/soui/base/SMsgPoint.h"
#include "platform/soui/core/SHostWnd.h"
#include "platform/soui/res/SUiContext.h"

#include <algorithm>

namespace SOUI
{
SPanel::SPanel() : m_sbWidth(0.0f, SUnit::px), m_sbArrowSize(-1.0f, SUnit::px), m_scrollSpeed(20.0f, SUnit::dp)
{
    // Layout reaches the virtual ArrangeChildren through this callback, so a derived panel can
    // place its own content.
    LayoutNode().arrangeChildren = [this](SLayoutNode& node, const CRect& area, int scale)
    {
        RefreshSkin(); // the bar width follows the scale
        ArrangeChildren(node, area, scale);
    };
}

BOOL SPanel::IsClass(const wchar_t* name) const
{
    return name && StrEqualNoCase(name, GetClassName()) ? TRUE : SWindow::IsClass(name);
}

// A given width wins, then the skin's own width, then 12dp. The constructor's 0 counts as not
// given, so a width of 0 does not hide the bar.
int SPanel::GetSbWidth() const
{
    if (m_sbWidth.fSize > 0.0f)
        return m_sbWidth.toPixelSize(GetScale());
    if (m_sbSkin && m_sbSkin->GetSkinSize().cx > 0)
        return m_sbSkin->GetSkinSize().cx;
    return SLayoutSize(12.0f, SUnit::dp).toPixelSize(GetScale());
}

// The limits keep a small window from giving an inverted rectangle: a window 8 wide with a bar of
// 12 has an empty client area.
CRect SPanel::GetClientRect() const
{
    CRect rc = GetWindowRect();
    const int w = GetSbWidth();
    if (m_bars & SSB_VERT)
        rc.right = std::max(rc.left, rc.right - w);
    if (m_bars & SSB_HORZ)
        rc.bottom = std::max(rc.top, rc.bottom - w);
    return rc;
}

CRect SPanel::GetScrollBarRect(BOOL bVertical) const
{
    if (!HasScrollBar(bVertical))
        return CRect();
    // With both bars shown, each stops at the client area's edge, and the corner square between
    // them belongs to neither.
    const CRect win = GetWindowRect(), client = GetClientRect();
    return bVertical ? CRect(client.right, win.top, win.right, client.bottom)
                     : CRect(win.left, client.bottom, client.right, win.bottom);
}

CRect SPanel::GetSbPartRect(BOOL bVertical, int part) const
{
    const CRect bar = GetScrollBarRect(bVertical);
    if (bar.IsRectEmpty())
        return CRect();
    const int length = bVertical ? bar.Height() : bar.Width();
    // A negative size means unset and gives buttons as long as the bar is wide. The limit of half
    // the bar stops the two buttons from overlapping: on a bar 20 long, arrows of 12 shrink to 10
    // and leave no rail.
    int arrow = m_sbArrowSize.fSize < 0.0f ? GetSbWidth() : m_sbArrowSize.toPixelSize(GetScale());
    arrow = std::clamp(arrow, 0, length / 2);
    // Along the bar: [lo, hi) in bar coordinates.
    auto span = [&](int lo, int hi)
    {
        return bVertical ? CRect(bar.left, bar.top + lo, bar.right, bar.top + hi)
                         : CRect(bar.left + lo, bar.top, bar.left + hi, bar.bottom);
    };
    switch (part)
    {
    case SB_LINEUP:
        return span(0, arrow);
    case SB_LINEDOWN:
        return span(length - arrow, length);
    case SB_RAIL:
        return span(arrow, length - arrow);
    case SB_THUMB:
    {
        const SScrollInfo& si = bVertical ? m_siVer : m_siHor;
        // On a bar 224 long with arrows of 12 the rail is 200. For a range of 0 to 999 and a page
        // of 100, the thumb is 200 * 100 / 1000 = 20 long; at position 450 of 900 it starts 180 *
        // 450 / 900 = 90 into the rail, so it spans 102 to 122. The products are 64 bits wide so
        // that large ranges do not overflow.
        const int rail = length - 2 * arrow;
        const int range = si.nMax - si.nMin + 1;
        // With nothing to scroll the thumb fills the rail.
        if (rail <= 0 || range <= 0 || si.nPage >= range)
            return span(arrow, length - arrow);
        // Keeps the thumb large enough to grab in long ranges, but never longer than the rail.
        const int minThumb = std::min(rail, GetSbWidth());
        const int thumb = std::max(minThumb, static_cast<int>(static_cast<long long>(rail) * si.nPage / range));
        const int travel = GetScrollMaxPos(bVertical) - si.nMin;
        const int at = travel > 0 ? static_cast<int>(static_cast<long long>(rail - thumb) * (si.nPos - si.nMin) / travel)
                                  : 0;
        return span(arrow + at, arrow + at + thumb);
    }
    default:
        return CRect();
    }
}

BOOL SPanel::ShowScrollBar(int wBar, BOOL bShow)
{
    const int before = m_bars;
    m_bars = bShow ? (m_bars | wBar) : (m_bars & ~wBar);
    // An unchanged state must return here, or a call made during layout would start another layout
    // each time.
    if (before == m_bars)
        return TRUE;
    // The client area changed: the children follow.
    Invalidate();
    if (!GetWindowRect().IsRectNull())
        UpdateLayout();
    return TRUE;
}

BOOL SPanel::HasScrollBar(BOOL bVertical) const
{
    return (m_bars & (bVertical ? SSB_VERT : SSB_HORZ)) != 0;
}

// nMax is itself a valid unit, hence the + 1: for 0 to 99 with a page of 10 the last position is
// 90, which shows 90 to 99. A page of 0 counts as 1, and a page larger than the range gives nMin.
int SPanel::GetScrollMaxPos(BOOL bVertical) const
{
    const SScrollInfo& si = bVertical ? m_siVer : m_siHor;
    return std::max(si.nMin, si.nMax - std::max(si.nPage, 1) + 1);
}

BOOL SPanel::SetScrollInfo(const SScrollInfo& si, BOOL bVertical)
{
    SScrollInfo& mine = bVertical ? m_siVer : m_siHor;
    mine = si;
    // The range and page are corrected before the position because GetScrollMaxPos reads them from
    // the same struct. Shrinking 0 to 99 down to 0 to 49 with a page of 10 pulls position 90 back
    // to 40. Neither hook nor event reports that move, so the caller has to refresh its content.
    mine.nMax = std::max(mine.nMax, mine.nMin);
    mine.nPage = std::max(mine.nPage, 0);
    mine.nPos = std::clamp(mine.nPos, mine.nMin, GetScrollMaxPos(bVertical));
    InvalidateRect(GetScrollBarRect(bVertical));
    return TRUE;
}

BOOL SPanel::SetScrollRange(BOOL bVertical, int nMinPos, int nMaxPos, BOOL)
{
    SScrollInfo si = GetScrollInfo(bVertical);
    si.nMin = nMinPos;
    si.nMax = nMaxPos;
    return SetScrollInfo(si, bVertical);
}

BOOL SPanel::GetScrollRange(BOOL bVertical, int* lpMinPos, int* lpMaxPos) const
{
    const SScrollInfo& si = bVertical ? m_siVer : m_siHor;
    if (lpMinPos)
        *lpMinPos = si.nMin;
    if (lpMaxPos)
        *lpMaxPos = si.nMax;
    return TRUE;
}

// Behaves like a scroll by the user: a real move runs the hook and fires the event, and the result
// is FALSE when the clamped position is the current one.
BOOL SPanel::SetScrollPos(BOOL bVertical, int nNewPos, BOOL)
{
    return OnScroll(bVertical, SB_THUMBPOSITION, nNewPos);
}

int SPanel::GetScrollLineSize(BOOL)
{
    return std::max(1, m_scrollSpeed.toPixelSize(GetScale()));
}

// Returns TRUE only when the position moved. The wheel loop relies on this to stop at an end.
BOOL SPanel::OnScroll(BOOL bVertical, UINT uCode, int nPos)
{
    SScrollInfo& si = bVertical ? m_siVer : m_siHor;
    int pos = si.nPos;
    switch (uCode)
    {
    case SB_LINEUP:
        pos -= GetScrollLineSize(bVertical);
        break;
    case SB_LINEDOWN:
        pos += GetScrollLineSize(bVertical);
        break;
    case SB_PAGEUP:
        pos -= std::max(1, si.nPage);
        break;
    case SB_PAGEDOWN:
        pos += std::max(1, si.nPage);
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
        pos = nPos;
        break;
    case SB_TOP:
        pos = si.nMin;
        break;
    case SB_BOTTOM:
        pos = GetScrollMaxPos(bVertical);
        break;
    default:
        return FALSE;
    }
    // The ends hold: a step past them changes nothing and fires nothing.
    pos = std::clamp(pos, si.nMin, GetScrollMaxPos(bVertical));
    if (pos == si.nPos)
        return FALSE;
    // Stored before the hook runs, since overrides read the new position back. The event comes
    // after the hook, so its handlers find the content already moved.
    si.nPos = pos;
    const std::shared_ptr<const bool> alive = AliveFlag();
    OnScrollPosChanged(bVertical);
    InvalidateRect(GetScrollBarRect(bVertical));
    EventScroll e(this);
    e.nSbCode = uCode;
    e.nPos = pos;
    e.bVertical = bVertical;
    FireEvent(e);
    return TRUE;
}

void SPanel::OnScrollPosChanged(BOOL)
{
    Invalidate();
}

// Returns four distances packed in a CRect, not an area: a node from 0 to 100 with an area from 4
// to 96 gives 4 on both sides.
CRect SPanel::PaddingOf(const SLayoutNode& node, const CRect& area)
{
    return CRect(area.left - node.rect.left, area.top - node.rect.top, node.rect.right - area.right,
                 node.rect.bottom - area.bottom);
}

// The area passed in does not allow for the bars, so its padding is taken off the client rectangle
// instead. In a window 100 wide with a padding of 4 and a vertical bar of 12, children lie between
// 4 and 84.
void SPanel::ArrangeChildren(SLayoutNode& node, const CRect& area, int scale)
{
    const CRect pad = PaddingOf(node, area);
    const CRect client = GetClientRect();
    CRect inner(client.left + pad.left, client.top + pad.top, client.right - pad.right, client.bottom - pad.bottom);
    inner.right = std::max(inner.right, inner.left);
    inner.bottom = std::max(inner.bottom, inner.top);
    SLayout::ArrangeChildren(node, inner, scale);
}

// Fetches the skin again by name when the scale has changed. If that finds nothing, the plain bar
// is drawn and the lookup is repeated at the next layout or paint.
void SPanel::RefreshSkin()
{
    if (m_sbSkinName.empty())
        return;
    if (!m_sbSkin || m_sbSkin->GetScale() != GetScale())
        m_sbSkin = SUiContext::Get().Skins().GetSkin(m_sbSkinName, GetScale());
}

HRESULT SPanel::OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading)
{
    if (name == L"sbskin")
    {
        // An unknown skin name is refused and the current skin stays.
        CAutoRefPtr<ISkinObj> skin = SUiContext::Get().Skins().GetSkin(value, GetScale());
        if (!skin)
            return E_FAIL;
        m_sbSkin = skin;
        m_sbSkinName = value;
        return S_OK;
    }
    if (name == L"sbwidth" || name == L"sbarrowsize" || name == L"scrollspeed")
    {
        SLayoutSize s;
        if (!SLayoutSize::Parse(StrTrim(value), s))
            return E_FAIL;
        (name == L"sbwidth" ? m_sbWidth : name == L"sbarrowsize" ? m_sbArrowSize : m_scrollSpeed) = s;
        return name == L"scrollspeed" ? S_FALSE : S_OK;
    }
    return SWindow::OnAttribute(name, value, bLoading);
}

void SPanel::DrawScrollBar(IRenderTarget* rt, BOOL bVertical)
{
    const CRect bar = GetScrollBarRect(bVertical);
    if (bar.IsRectEmpty())
        return;
    // Both bars use the same part codes, so the direction must match too, or pressing one thumb
    // would light up the other. Disabled comes before pushed, and pushed before hover.
    auto stateOf = [&](int part)
    {
        if (IsDisabled(TRUE))
            return WndState_Disable;
        if (m_pushed.second == part && m_pushed.first == bVertical)
            return WndState_PushDown;
        if (m_hot.second == part && m_hot.first == bVertical)
            return WndState_Hover;
        return WndState_Normal;
    };
    if (!m_sbSkin)
    {
        // Without a skin the bar is still seen: a grey rail and a darker thumb.
        rt->FillSolidRect(bar, RGBA(0xEE, 0xEE, 0xEE, 0xFF));
        rt->FillSolidRect(GetSbPartRect(bVertical, SB_THUMB), RGBA(0xA0, 0xA0, 0xA0, 0xFF));
        return;
    }
    // The rail is painted first because the thumb lies on top of it.
    for (int part : {SB_RAIL, SB_LINEUP, SB_LINEDOWN, SB_THUMB})
    {
        const CRect r = GetSbPartRect(bVertical, part);
        if (!r.IsRectEmpty())
            m_sbSkin->DrawByState(rt, r, MakeSbState(part, stateOf(part), bVertical != FALSE));
    }
}

void SPanel::OnPaint(IRenderTarget* rt)
{
    SWindow::OnPaint(rt);
    RefreshSkin();
    DrawScrollBar(rt, TRUE);
    DrawScrollBar(rt, FALSE);
}

std::pair<BOOL, int> SPanel::HitBar(POINT pt) const
{
    for (BOOL vertical : {TRUE, FALSE})
    {
        if (!GetScrollBarRect(vertical).PtInRect(pt))
            continue;
        // The thumb is tested before the rail that contains it; the other way round, a press on
        // the thumb would scroll by a page.
        for (int part : {SB_THUMB, SB_LINEUP, SB_LINEDOWN, SB_RAIL})
            if (GetSbPartRect(vertical, part).PtInRect(pt))
                return {vertical, part};
    }
    return {FALSE, -1};
}

// The inverse of the thumb's placement in GetSbPartRect. With a rail of 200, a thumb of 20 and 900
// positions to travel, a thumb grabbed 5 pixels from its start and held 95 into the rail gives 90
// * 900 / 180 = 450. Points beyond the rail are held at its ends.
int SPanel::ThumbPosFromPoint(BOOL bVertical, POINT pt) const
{
    const SScrollInfo& si = bVertical ? m_siVer : m_siHor;
    const CRect rail = GetSbPartRect(bVertical, SB_RAIL), thumb = GetSbPartRect(bVertical, SB_THUMB);
    const int free = bVertical ? rail.Height() - thumb.Height() : rail.Width() - thumb.Width();
    const int at = (bVertical ? pt.y - rail.top : pt.x - rail.left) - m_drag.grabOffset;
    if (free <= 0)
        return si.nMin;
    const int travel = GetScrollMaxPos(bVertical) - si.nMin;
    return si.nMin + static_cast<int>(static_cast<long long>(std::clamp(at, 0, free)) * travel / free);
}

BOOL SPanel::ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    // The bars see the message first. Hover tracking returns FALSE, so plain moves and leaves
    // still reach the base class.
    if (OnBarMouse(msg, wParam, lParam, result))
        return TRUE;
    return SWindow::ProcessSwndMessage(msg, wParam, lParam, result);
}

BOOL SPanel::OnBarMouse(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    switch (msg)
    {
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
    {
        // Vertical wheel scrolls the vertical range when there is one, else the horizontal.
        BOOL vertical = msg == WM_MOUSEWHEEL;
        if (vertical && GetScrollMaxPos(TRUE) == m_siVer.nMin && GetScrollMaxPos(FALSE) > m_siHor.nMin)
            vertical = FALSE;
        const SScrollInfo& si = vertical ? m_siVer : m_siHor;
        if (GetScrollMaxPos(vertical) == si.nMin)
            return FALSE; // nothing to scroll: the panel around may take it
        // The high word is signed, and the cast restores its sign: 0xFF88 becomes -120.
        int delta = static_cast<short>((wParam >> 16) & 0xFFFF);
        if (msg == WM_MOUSEHWHEEL)
            delta = -delta; // a right tilt is positive and scrolls right
        // A delta of -240 scrolls two lines, while a small one such as 30 still scrolls one.
        const int notches = std::max(1, std::abs(delta) / WHEEL_DELTA);
        for (int i = 0; i < notches; ++i)
            if (!OnScroll(vertical, delta > 0 ? SB_LINEUP : SB_LINEDOWN, 0))
                break;
        // Reported as handled even when already at an end, so an outer panel does not start to
        // move there.
        result = 0;
        return TRUE;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    {
        const POINT pt = PointOf(lParam);
        const auto [vertical, part] = HitBar(pt);
        if (part < 0)
            break;
        m_pushed = {vertical, part};
        if (part == SB_THUMB)
        {
            const CRect thumb = GetSbPartRect(vertical, SB_THUMB);
            // The grab offset holds the point of the thumb that was pressed under the pointer, so
            // the thumb does not jump when the drag begins.
            m_drag = {true, vertical, vertical ? pt.y - thumb.top : pt.x - thumb.left};
        }
        else if (part == SB_RAIL)
        {
            const CRect thumb = GetSbPartRect(vertical, SB_THUMB);
            // A press on the rail pages toward the pointer, judged by which side of the thumb it
            // is on.
            const bool before = vertical ? pt.y < thumb.top : pt.x < thumb.left;
            OnScroll(vertical, before ? SB_PAGEUP : SB_PAGEDOWN, 0);
        }
        else
            OnScroll(vertical, part == SB_LINEUP ? SB_LINEUP : SB_LINEDOWN, 0);
        // With the capture, moves and the release keep arriving after the pointer leaves the bar;
        // without it a drag could stay active with the button up.
        if (SHostWnd* host = SHostWnd::FromWindow(this))
            host->SetCapture(this);
        InvalidateRect(GetScrollBarRect(vertical));
        result = 0;
        return TRUE;
    }
    case WM_MOUSEMOVE:
    {
        const POINT pt = PointOf(lParam);
        if (m_drag.active)
        {
            OnScroll(m_drag.vertical, SB_THUMBTRACK, ThumbPosFromPoint(m_drag.vertical, pt));
            result = 0;
            return TRUE;
        }
        const auto hot = HitBar(pt);
        if (hot != m_hot)
        {
            // Old and new bars are both redrawn, since the pointer can pass from one straight to
            // the other.
            InvalidateRect(GetScrollBarRect(m_hot.first));
            m_hot = hot;
            InvalidateRect(GetScrollBarRect(hot.first));
        }
        break;
    }
    case WM_LBUTTONUP:
        // A release whose press did not start on a bar is left to the base class.
        if (m_pushed.second < 0 && !m_drag.active)
            break;
        if (m_drag.active)
        {
            m_drag.active = false;
            // Fires an event only if the release point gives a position other than the last one
            // tracked.
            OnScroll(m_drag.vertical, SB_THUMBPOSITION, ThumbPosFromPoint(m_drag.vertical, PointOf(lParam)));
        }
        // Must come before the reset below, which forgets which bar was pushed.
        InvalidateRect(GetScrollBarRect(m_pushed.first));
        m_pushed = {FALSE, -1};
        // Gives the capture back only while this panel still holds it, since a scroll handler may
        // have moved it elsewhere.
        if (SHostWnd* host = SHostWnd::FromWindow(this); host && host->GetCapture() == this)
            host->ReleaseCapture();
        result = 0;
        return TRUE;
    case WM_MOUSELEAVE:
        if (m_hot.second >= 0)
        {
            InvalidateRect(GetScrollBarRect(m_hot.first));
            m_hot = {FALSE, -1};
        }
        break;
    default:
        break;
    }
    return FALSE;
}
} // namespace SOUI
