/*
 * Lays the children out in a view that may be larger than the client area and turns the excess
 * into scroll bars. The two texts of the view size are kept as written and resolved anew at each
 * layout, so a change of scale or client size needs no extra work. ArrangeChildren settles the
 * bars and the view together, sets the scroll ranges, then places the children shifted by the
 * bars' positions. A scroll change leads back to a new layout, except while a layout is itself
 * setting the bars.
 */
#include "platform/soui/controls/SScrollView.h"

#include <algorithm>

namespace SOUI
{
namespace
{
// One axis of "viewSize": -1 the content, -2 (or nothing) the client, else pixels at the scale.
int ViewAxis(const SStringW& text, int client, int content, int scale)
{
    SLayoutSize s;
    if (text.empty() || !SLayoutSize::Parse(StrTrim(text), s) || s.fSize == -2.0f)
        return client;
    if (s.fSize == -1.0f)
        return content;
    return std::max(0, s.toPixelSize(scale));
}

// True for a size of 0 or more, which can be known without the content; -1, -2, empty and
// unreadable texts are not fixed. ArrangeChildren skips its trial layout only when both axes are
// fixed.
bool IsFixed(const SStringW& text)
{
    SLayoutSize s;
    return !text.empty() && SLayoutSize::Parse(StrTrim(text), s) && s.fSize >= 0.0f;
}
} // namespace

BOOL SScrollView::IsClass(const wchar_t* name) const
{
    return name && StrEqualNoCase(name, GetClassName()) ? TRUE : SPanel::IsClass(name);
}

HRESULT SScrollView::OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading)
{
    if (name == L"viewsize")
    {
        const std::vector<SStringW> parts = StrSplit(value, L',');
        SLayoutSize s;
        // Both items are tested before either is stored, so a value with one item, such as "100",
        // fails and leaves the former view size in place.
        if (parts.size() != 2 || !SLayoutSize::Parse(StrTrim(parts[0]), s) || !SLayoutSize::Parse(StrTrim(parts[1]), s))
            return E_FAIL;
        m_viewW = StrTrim(parts[0]);
        m_viewH = StrTrim(parts[1]);
        return S_OK;
    }
    return SPanel::OnAttribute(name, value, bLoading);
}

// Two shown children of 50x20 and 80x30 with an interval of 5 need 80x55 in a vbox and 135x30 in
// an hbox. In other layouts the larger of each side counts, here 80x30, whatever positions the
// children have.
CSize SScrollView::GetDesiredSize() const
{
    const SLayoutNode& node = LayoutNode();
    const SStringW kind = StrLower(StrTrim(node.layout));
    const int scale = GetScale();
    SLayoutSize gap;
    const int interval = SLayoutSize::Parse(StrTrim(node.interval), gap) ? std::max(0, gap.toPixelSize(scale)) : 0;
    CSize total;
    int shown = 0;
    for (const SWindow* c : Children())
    {
        // A hidden child takes neither room nor an interval, since only measured children raise
        // the count.
        if (!c->IsVisible(FALSE))
            continue;
        const CSize s = c->MeasureSize(CSize());
        if (kind == L"vbox")
        {
            total.cx = std::max(total.cx, s.cx);
            total.cy += s.cy + (shown ? interval : 0);
        }
        else if (kind == L"hbox")
        {
            total.cx += s.cx + (shown ? interval : 0);
            total.cy = std::max(total.cy, s.cy);
        }
        else
            total = CSize(std::max(total.cx, s.cx), std::max(total.cy, s.cy));
        ++shown;
    }
    // "padding": one value for all sides or four.
    std::vector<SStringW> pad = node.padding.empty() ? std::vector<SStringW>() : StrSplit(node.padding, L',');
    // One value is spread to four sides, so a padding of 4 pixels adds 8 to each axis. A list of
    // two or three values adds nothing.
    if (pad.size() == 1)
        pad.assign(4, pad[0]);
    if (pad.size() == 4)
    {
        int v[4] = {0, 0, 0, 0};
        for (int i = 0; i < 4; ++i)
        {
            SLayoutSize s;
            v[i] = SLayoutSize::Parse(StrTrim(pad[i]), s) ? s.toPixelSize(scale) : 0;
        }
        total.cx += v[0] + v[2];
        total.cy += v[1] + v[3];
    }
    return total;
}

void SScrollView::SetViewSize(const CSize& size)
{
    // Stored as text, so that the size passes through the same parsing as the attribute; a
    // negative side becomes 0.
    m_viewW = std::to_wstring(std::max<LONG>(0, size.cx)) + L"px";
    m_viewH = std::to_wstring(std::max<LONG>(0, size.cy)) + L"px";
    if (!GetWindowRect().IsRectNull())
        UpdateLayout();
}

void SScrollView::SetViewOrigin(const CPoint& origin)
{
    SetScrollPos(FALSE, origin.x, TRUE);
    SetScrollPos(TRUE, origin.y, TRUE);
}

void SScrollView::OnScrollPosChanged(BOOL bVertical)
{
    // ArrangeChildren sets the ranges while m_arranging is up. Without this test a position
    // changed by a new range could start a layout inside the running one.
    if (!m_arranging && !GetWindowRect().IsRectNull())
        UpdateLayout(); // the children move with the origin
    SPanel::OnScrollPosChanged(bVertical);
}

void SScrollView::ArrangeChildren(SLayoutNode& node, const CRect& area, int scale)
{
    m_arranging = true;
    const CRect pad = PaddingOf(node, area);
    const CRect win = node.rect;
    const int sbw = GetSbWidth();
    // The window less the room of the given bars: 200x100 with a vertical bar of 16 leaves
    // 184x100. A window narrower than the bar ends at width 0, not below.
    auto clientFor = [&](int bars)
    {
        CRect c = win;
        if (bars & SSB_VERT)
            c.right = std::max(c.left, c.right - sbw);
        if (bars & SSB_HORZ)
            c.bottom = std::max(c.top, c.bottom - sbw);
        return c;
    };
    // The bars take room, which may change what the content needs: settle in a few passes.
    int bars = SSB_NULL;
    CSize view;
    CRect client = clientFor(bars);
    // A fixed view of 200x300 in a 200x100 window with bars of 16 first wants the vertical bar.
    // That leaves a width of 184, so the second pass wants the horizontal one too, and the third
    // finds nothing to change. The limit ends the loop where bars and content keep changing each
    // other.
    for (int pass = 0; pass < 3; ++pass)
    {
        client = clientFor(bars);
        CSize content;
        if (!IsFixed(m_viewW) || !IsFixed(m_viewH))
        {
            // How far the children reach when laid out in a view of the client's size.
            const int pw = ViewAxis(m_viewW, client.Width(), client.Width(), scale);
            const int ph = ViewAxis(m_viewH, client.Height(), client.Height(), scale);
            CRect probe(client.left + pad.left, client.top + pad.top, client.left + pw - pad.right,
                        client.top + ph - pad.bottom);
            // Padding wider than the client would turn the rectangle inside out; it becomes empty
            // instead.
            probe.right = std::max(probe.right, probe.left);
            probe.bottom = std::max(probe.bottom, probe.top);
            SLayout::ArrangeChildren(node, probe, scale);
            for (const SLayoutNode* c : node.children)
                if (c->visible)
                {
                    content.cx = std::max<LONG>(content.cx, c->rect.right - client.left + pad.right);
                    content.cy = std::max<LONG>(content.cy, c->rect.bottom - client.top + pad.bottom);
                }
        }
        view = CSize(ViewAxis(m_viewW, client.Width(), content.cx, scale),
                     ViewAxis(m_viewH, client.Height(), content.cy, scale));
        const int wanted = (view.cy > client.Height() ? SSB_VERT : 0) | (view.cx > client.Width() ? SSB_HORZ : 0);
        if (wanted == bars)
            break;
        bars = wanted;
    }
    // Needed when the last pass still changed the bars, as client then belongs to the former set.
    client = clientFor(bars);
    m_bars = bars;
    m_viewSize = view;
    SScrollInfo v = GetScrollInfo(TRUE), h = GetScrollInfo(FALSE);
    v.nMin = h.nMin = 0;
    // The last unit counts as part of the range, so a view 300 high gets 299.
    v.nMax = std::max<LONG>(0, view.cy - 1);
    v.nPage = client.Height();
    h.nMax = std::max<LONG>(0, view.cx - 1);
    h.nPage = client.Width();
    SetScrollInfo(v, TRUE);
    SetScrollInfo(h, FALSE);
    // Read after the ranges are set, so the children are placed by the positions the bars hold
    // now.
    const CPoint origin = GetViewOrigin();
    CRect inner(client.left - origin.x + pad.left, client.top - origin.y + pad.top,
                client.left - origin.x + view.cx - pad.right, client.top - origin.y + view.cy - pad.bottom);
    inner.right = std::max(inner.right, inner.left);
    inner.bottom = std::max(inner.bottom, inner.top);
    SLayout::ArrangeChildren(node, inner, scale);
    m_arranging = false;
}
} // namespace SOUI
