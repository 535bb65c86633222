#include "ui/controls/SCtrlBlurWindow.h"

namespace SOUI
{
BOOL SCtrlBlurWindow::IsClass(const wchar_t* name) const
{
    return StrEqualNoCase(name, GetClassName()) || SWindow::IsClass(name);
}

HRESULT SCtrlBlurWindow::OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading)
{
    if (!StrEqualNoCase(name, L"blur"))
        return SWindow::OnAttribute(name, value, bLoading);
    const HRESULT hr = m_core.SetBlurAttribute(value);
    Invalidate();
    return hr;
}

void SCtrlBlurWindow::OnPaint(IRenderTarget* rt)
{
    SWindow::OnPaint(rt);
    // Inside the paint clip: what is beneath and the window's own look, blurred in place.
    m_core.Paint(rt, GetWindowRect());
}
} // namespace SOUI
