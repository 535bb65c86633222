/*
 * Shows text with a one-pixel underline and reacts to a click by opening the stored target and
 * firing the command. The base class draws the text; OnPaint then measures it again with the same
 * font and format to find where the line belongs.
 */
#include "platform/soui/controls/SLink.h"

#include "platform/soui/render/STextMeasure.h"
#include "platform/win/ShellExecute.h"

#include <algorithm>

namespace SOUI
{
SLink::SLink()
{
    SetAttribute(L"cursor", L"hand", TRUE);
}

BOOL SLink::IsClass(const wchar_t* name) const
{
    return name && StrEqualNoCase(name, GetClassName()) ? TRUE : SWindow::IsClass(name);
}

HRESULT SLink::OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading)
{
    if (name == L"href")
    {
        m_href = value;
        return S_FALSE;
    }
    return SWindow::OnAttribute(name, value, bLoading);
}

void SLink::OnClick()
{
    // An empty href skips the desktop call, but the command still fires.
    if (!m_href.empty())
        ShellExecuteW(GetHostHwnd(), L"open", m_href.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    FireCommand();
}

void SLink::OnPaint(IRenderTarget* rt)
{
    SWindow::OnPaint(rt);
    const SStringW text = GetWindowText();
    if (text.empty())
        return;
    // The underline runs under the drawn text, as wide as it (cut to the text rectangle).
    const CRect area = GetTextRect();
    const UINT format = GetTextFormat();
    const CSize size = MeasureTextWith(GetFont(), text, (format & DT_WORDBREAK) ? area.Width() : -1, format);
    const int w = std::min<int>(size.cx, area.Width());
    int x = area.left;
    if (format & DT_CENTER)
        x = area.left + (area.Width() - w) / 2;
    else if (format & DT_RIGHT)
        x = area.right - w;
    // The line covers the last pixel row of the text: centred in a height of 30, text 16 high
    // gives top + 23 - 1 = top + 22.
    int y = area.top + size.cy - 1;
    if (format & DT_VCENTER)
        y = area.top + (area.Height() + size.cy) / 2 - 1;
    else if (format & DT_BOTTOM)
        y = area.bottom - 1;
    rt->FillSolidRect(CRect(x, y, x + w, y + 1), GetTextColorByState());
}
} // namespace SOUI
