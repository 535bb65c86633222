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
    m_coreScale = GetScale();
    const HRESULT hr = m_core.SetAttribute(name, value, m_coreScale);
    if (hr == E_NOTIMPL)
        return SWindow::OnAttribute(name, value, bLoading);
    Invalidate();
    return hr;
}

CSize SStarsRating::GetDesiredSize() const
{
    CSize size;
    if (!m_core.DesiredSize(CRect(), size))
        return SWindow::GetDesiredSize();
    return size;
}

BOOL SStarsRating::ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (msg == UM_SET_SCALE || msg == WM_MOUSEMOVE)
    {
        // The base's handling first, then ours; neither consumes what the other needs.
        const BOOL handled = SWindow::ProcessSwndMessage(msg, wParam, lParam, result);
        if (msg == UM_SET_SCALE)
        {
            if (GetScale() != m_coreScale)
            {
                m_coreScale = GetScale();
                m_core.OnScaleChanged(m_coreScale);
            }
            return handled;
        }
        const int x = static_cast<short>(lParam & 0xFFFF) - GetWindowRect().left;
        if (m_core.OnMouseMove(x))
            Invalidate();
        return handled;
    }
    return SWindow::ProcessSwndMessage(msg, wParam, lParam, result);
}

void SStarsRating::OnPaint(IRenderTarget* rt)
{
    SWindow::OnPaint(rt);
    // The skins follow the window's scale, also when it changed at the root.
    if (GetScale() != m_coreScale)
    {
        m_coreScale = GetScale();
        m_core.OnScaleChanged(m_coreScale);
    }
    m_core.Paint(rt, GetWindowRect());
}
} // namespace SOUI
