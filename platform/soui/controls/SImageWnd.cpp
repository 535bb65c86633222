/*
 * Shows either a bitmap or one slice of a skin, with the bitmap taking precedence in both
 * measuring and painting. Setters and attributes store the source and its options and invalidate;
 * OnPaint then asks PictureRect for the target area and draws the source there.
 */
#include "platform/soui/controls/SImageWnd.h"

#include "platform/soui/res/SUiContext.h"

#include <algorithm>

namespace SOUI
{
SImageWnd::SImageWnd()
{
    SetMsgTransparent(TRUE); // a picture on a button or a caption lets the press through
}
SImageWnd::~SImageWnd() = default;

BOOL SImageWnd::IsClass(const wchar_t* name) const
{
    return name && StrEqualNoCase(name, GetClassName()) ? TRUE : SWindow::IsClass(name);
}

// The index is stored without a check against the skin, unlike in SetIcon. A bitmap set earlier
// still covers the new skin until SetImage gets null.
BOOL SImageWnd::SetSkin(ISkinObj* skin, int iconIndex, BOOL autoSize)
{
    m_pSkin = skin;
    m_iIcon = iconIndex;
    if (autoSize)
        RequestLayout();
    Invalidate();
    return TRUE;
}

BOOL SImageWnd::SetIcon(int iconIndex)
{
    // A refused index leaves the current slice in place; with no skin set, every index is refused.
    if (!m_pSkin || iconIndex < 0 || iconIndex >= m_pSkin->GetStates())
        return FALSE;
    m_iIcon = iconIndex;
    Invalidate();
    return TRUE;
}

void SImageWnd::SetImage(IBitmap* image, FilterLevel filter)
{
    m_pImg = image;
    m_fl = filter;
    RequestLayout();
    Invalidate();
}

CSize SImageWnd::GetDesiredSize() const
{
    if (m_pImg)
        return m_pImg->Size();
    return m_pSkin ? m_pSkin->GetSkinSize() : CSize();
}

HRESULT SImageWnd::OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading)
{
    if (name == L"skin")
    {
        if (!LookUpSkin(value, m_pSkin))
            return E_FAIL;
        Invalidate();
        return S_OK; // the desired size follows the skin
    }
    if (name == L"iconindex")
    {
        int v = 0;
        // Only the sign is checked, as the skin attribute may come after this one.
        if (!TryParseInt(value, v) || v < 0)
            return E_FAIL;
        m_iIcon = v;
        Invalidate();
        return S_FALSE;
    }
    if (name == L"tile")
    {
        m_bTile = ParseBool(value);
        Invalidate();
        return S_FALSE;
    }
    if (name == L"keepaspect")
    {
        m_bKeepAspect = ParseBool(value);
        Invalidate();
        return S_FALSE;
    }
    return SWindow::OnAttribute(name, value, bLoading);
}

CRect SImageWnd::PictureRect(const CRect& rc, CSize picture) const
{
    // A picture without a size would divide by zero below, so it gets the whole area.
    if (!m_bKeepAspect || picture.cx <= 0 || picture.cy <= 0 || rc.IsRectEmpty())
        return rc;
    // Fitted: the side that reaches the edge first decides the scale.
    const double sx = static_cast<double>(rc.Width()) / picture.cx, sy = static_cast<double>(rc.Height()) / picture.cy;
    const double s = std::min(sx, sy);
    // Adding 0.5 rounds to the nearest pixel. A 200 by 100 picture in a 100 by 100 area gets
    // scales 0.5 and 1, takes 0.5 and becomes 100 by 50, placed 25 pixels down. Smaller pictures
    // are enlarged in the same way.
    const int w = static_cast<int>(picture.cx * s + 0.5), h = static_cast<int>(picture.cy * s + 0.5);
    const int x = rc.left + (rc.Width() - w) / 2, y = rc.top + (rc.Height() - h) / 2;
    return CRect(x, y, x + w, y + h);
}

void SImageWnd::OnPaint(IRenderTarget* rt)
{
    SWindow::OnPaint(rt); // background and text
    const CRect rc = GetClientRect();
    if (m_pImg)
    {
        const CSize size = m_pImg->Size();
        rt->DrawBitmapEx(PictureRect(rc, size), m_pImg, CRect(CPoint(0, 0), size), MakeExpandMode(GetExpandMode(), m_fl));
        return;
    }
    if (m_pSkin)
        m_pSkin->DrawByState(rt, PictureRect(rc, m_pSkin->GetSkinSize()), m_iIcon);
}

void SImageWnd::OnScaleChanged(int scale)
{
    SWindow::OnScaleChanged(scale);
    RescaleSkin(m_pSkin);
}
} // namespace SOUI
