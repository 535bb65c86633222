/*
 * Holds a reference to one bitmap, set by SetIcon or loaded by the "src" attribute, and paints it
 * over the window's own background. The bitmap's size is the desired size, and IconRect decides at
 * each paint where it goes.
 */
#include "platform/soui/controls/SIconWnd.h"

#include "platform/soui/res/SUiContext.h"

#include <algorithm>

namespace SOUI
{
SIconWnd::SIconWnd() = default;
SIconWnd::~SIconWnd() = default;

BOOL SIconWnd::IsClass(const wchar_t* name) const
{
    return name && StrEqualNoCase(name, GetClassName()) ? TRUE : SWindow::IsClass(name);
}

void SIconWnd::SetIcon(IBitmap* icon)
{
    m_theIcon = icon;
    RequestLayout();
    Invalidate();
}

CSize SIconWnd::GetDesiredSize() const
{
    return m_theIcon ? m_theIcon->Size() : CSize();
}

HRESULT SIconWnd::OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading)
{
    if (name == L"src")
    {
        CAutoRefPtr<IBitmap> icon;
        // An empty value clears the icon. A failed load returns before the assignment, so the old
        // icon stays.
        if (!value.empty() && !(icon = SUiContext::Get().LoadImage(value)))
            return E_FAIL;
        m_theIcon = icon;
        Invalidate();
        return S_OK;
    }
    return SWindow::OnAttribute(name, value, bLoading);
}

CRect SIconWnd::IconRect(const CRect& client) const
{
    if (!m_theIcon || client.IsRectEmpty())
        return CRect();
    const CSize size = m_theIcon->Size();
    int w = size.cx, h = size.cy;
    if (w > client.Width() || h > client.Height())
    {
        // The tighter side sets the scale: a 64 by 32 icon in a 32 by 32 area gets 0.5, becomes 32
        // by 16 and sits 8 pixels down. The minimum of 1 keeps a very thin icon from vanishing.
        const double s = std::min(static_cast<double>(client.Width()) / w, static_cast<double>(client.Height()) / h);
        w = std::max(1, static_cast<int>(w * s));
        h = std::max(1, static_cast<int>(h * s));
    }
    const int x = client.left + (client.Width() - w) / 2, y = client.top + (client.Height() - h) / 2;
    return CRect(x, y, x + w, y + h);
}

void SIconWnd::OnPaint(IRenderTarget* rt)
{
    SWindow::OnPaint(rt);
    if (!m_theIcon)
        return;
    const CSize size = m_theIcon->Size();
    rt->DrawBitmapEx(IconRect(GetClientRect()), m_theIcon, CRect(CPoint(0, 0), size),
                     MakeExpandMode(EM_STRETCH, kHigh_FilterLevel));
}
} // namespace SOUI
