/*
 * Wraps a painter that holds the pictures and does the drawing, adding the window's side:
 * repainting after changes, and a new layout where a code or image was set. Attributes are offered
 * to the painter first and reach the base window only when it answers E_NOTIMPL.
 */
#include "ui/controls/SCtrlImgCore.h"

using namespace SOUI;

BOOL SCtrlImgCore::IsClass(const wchar_t* name) const
{
    return StrEqualNoCase(name, GetClassName()) || SWindow::IsClass(name);
}

HRESULT SCtrlImgCore::OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading)
{
    const HRESULT hr = m_painter.SetAttribute(name, value, GetScale());
    if (hr == E_NOTIMPL)
        return SWindow::OnAttribute(name, value, bLoading);
    Invalidate();
    return hr;
}

int SCtrlImgCore::SetCodeText(const SStringW& text, int option1, int option2, int option3)
{
    const int r = m_painter.SetCodeText(text, option1, option2, option3);
    // Done on failure too, since the painter then shows no code and the old one must disappear.
    RequestLayout();
    Invalidate();
    return r;
}

int SCtrlImgCore::SetBkgMask(const SStringW& color)
{
    const int r = m_painter.SetBkgMask(color);
    Invalidate();
    return r;
}

int SCtrlImgCore::SetImageFile(const SStringW& path, FilterLevel filter)
{
    const int r = m_painter.SetImageFile(path, filter);
    if (r == 0)
    {
        RequestLayout();
        Invalidate();
    }
    return r;
}

int SCtrlImgCore::SetSkin(ISkinObj* skin)
{
    Invalidate();
    m_painter.SetSkin(skin);
    if (!skin)
        return 0;
    Invalidate();
    return 1;
}

void SCtrlImgCore::OnPaint(IRenderTarget* rt)
{
    // The window's own look goes first, beneath the code picture.
    SWindow::OnPaint(rt);
    m_painter.Paint(rt, GetWindowRect());
}
