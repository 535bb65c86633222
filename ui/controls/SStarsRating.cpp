/*
 * Joins the star rating state to the kit's window: attributes, pointer moves, scale changes and
 * painting arrive through the window's overrides and are passed to m_core. The core reports what
 * it does not take, and SWindow covers that. A taken attribute or pointer move ends in
 * Invalidate(), so the next OnPaint draws the new state.
 */
#include "ui/controls/SStarsRating.h"

#include "platform/soui/core/SObjectFactory.h"

namespace SOUI
{
BOOL SStarsRating::IsClass(const wchar_t* name) const
{
    return StrEqualNoCase(name, GetClassName()) || SWindow::IsClass(name);
}

void SStarsRating::EnsureRegistered()
{
    auto& factory = SObjectFactory::Get();
    if (!factory.IsRegistered(GetClassName()))
        factory.Register<SStarsRating>(GetClassType(), BaseClassName());
}

HRESULT SStarsRating::OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading)
{
    // E_NOTIMPL is the core's sign that the name is not its own; only then does the base see the
    // attribute.
    const HRESULT hr = m_core.SetAttribute(name, value, GetScale());
    if (hr == E_NOTIMPL)
        return SWindow::OnAttribute(name, value, bLoading);
    Invalidate();
    return hr;
}

CSize SStarsRating::GetDesiredSize() const
{
    // The inner margins ("padding": one length, or left, top, right, bottom) at the scale.
    CRect padding;
    std::vector<SStringW> parts = StrSplit(const_cast<SStarsRating*>(this)->LayoutNode().padding, L',');
    if (parts.size() == 1)
        parts.assign(4, parts[0]);
    if (parts.size() == 4)
    {
        LONG* edges[] = {&padding.left, &padding.top, &padding.right, &padding.bottom};
        for (int i = 0; i < 4; ++i)
        {
            // A part that does not parse counts as 0 and leaves the other three margins in force.
            SLayoutSize s;
            *edges[i] = SLayoutSize::Parse(StrTrim(parts[i]), s) ? s.toPixelSize(GetScale()) : 0;
        }
    }
    CSize size;
    if (!m_core.DesiredSize(padding, size))
        return SWindow::GetDesiredSize();
    return size;
}

BOOL SStarsRating::ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    // The kit window's own handling first, then the chosen count follows the pointer.
    const BOOL handled = SWindow::ProcessSwndMessage(msg, wParam, lParam, result);
    // The cast to short keeps the sign, so an x of 0xFFFF is read as -1, not 65535.
    if (msg == WM_MOUSEMOVE && m_core.OnMouseMove(static_cast<short>(lParam & 0xFFFF) - GetClientRect().left))
        Invalidate();
    return handled;
}

void SStarsRating::OnScaleChanged(int scale)
{
    SWindow::OnScaleChanged(scale);
    m_core.OnScaleChanged(scale);
}

void SStarsRating::OnPaint(IRenderTarget* rt)
{
    SWindow::OnPaint(rt);
    m_core.Paint(rt, GetClientRect());
}
} // namespace SOUI
