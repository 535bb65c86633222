/*
 * Keeps two holders of one icon in step: the core, which loads and draws it, and the base class,
 * which is handed the core's icon after each change.
 */
#include "ui/controls/SCtrlIConEx.h"

namespace SOUI
{
BOOL SCtrlIConEx::IsClass(const wchar_t* name) const
{
    return name && StrEqualNoCase(name, GetClassName()) ? TRUE : SIconWnd::IsClass(name);
}

void SCtrlIConEx::SetIcon(IBitmap* icon)
{
    if (icon == m_core.Icon())
        return;
    m_core.SetIcon(icon);
    SIconWnd::SetIcon(icon);
    Invalidate();
}

HRESULT SCtrlIConEx::OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading)
{
    if (name != L"src2")
        return SIconWnd::OnAttribute(name, value, bLoading);
    const HRESULT hr = m_core.SetSrc2(value, GetScale());
    SIconWnd::SetIcon(m_core.Icon());
    Invalidate();
    return hr;
}

void SCtrlIConEx::OnScaleChanged(int scale)
{
    m_core.OnScaleChanged(scale);
    SIconWnd::SetIcon(m_core.Icon());
    SIconWnd::OnScaleChanged(scale);
    Invalidate();
}

void SCtrlIConEx::OnPaint(IRenderTarget* rt)
{
    // Calls the plain window's painting, skipping SIconWnd's, so the core alone draws the icon.
    SWindow::OnPaint(rt);
    m_core.Paint(rt, GetClientRect());
}
} // namespace SOUI
