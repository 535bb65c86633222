/*
 * Draws and measures a box with text beside it, and toggles on a click. Measuring and painting use
 * the same skin size and scaled gap, so they must change together.
 */
#include "platform/soui/controls/SCheckBox.h"

#include "platform/soui/base/SUnits.h"

#include <algorithm>

namespace SOUI
{
SCheckBox::SCheckBox()
{
    SetAttribute(L"align", L"left", TRUE);
}

BOOL SCheckBox::IsClass(const wchar_t* name) const
{
    return name && StrEqualNoCase(name, GetClassName()) ? TRUE : SButton::IsClass(name);
}

CRect SCheckBox::BoxRect() const
{
    const CRect client = GetClientRect();
    const CSize box = GetBkgndSkin() ? GetBkgndSkin()->GetSkinSize() : CSize();
    // A 16 pixel box in a 30 pixel client area starts 7 pixels down.
    const int top = client.top + (client.Height() - box.cy) / 2;
    return CRect(client.left, top, client.left + box.cx, top + box.cy);
}

CSize SCheckBox::GetDesiredSize() const
{
    const CSize box = GetBkgndSkin() ? GetBkgndSkin()->GetSkinSize() : CSize();
    const CSize text = MeasureWindowText(GetWindowText());
    // Without text there is no gap, and the control is as wide as its box.
    const int gap = text.cx > 0 ? ScaleByPercent(kTextGap, GetScale()) : 0;
    return CSize(box.cx + gap + text.cx, std::max(box.cy, text.cy));
}

int SCheckBox::GetDesiredHeight(int width) const
{
    // The text wraps beside the box.
    const CSize box = GetBkgndSkin() ? GetBkgndSkin()->GetSkinSize() : CSize();
    const int text = SButton::GetDesiredHeight(width - box.cx - ScaleByPercent(kTextGap, GetScale()));
    // A negative text height is passed on as -1 rather than hidden by the box's height.
    return text < 0 ? -1 : std::max<int>(box.cy, text);
}

void SCheckBox::OnClick()
{
    // Toggled before the event, so a handler that asks IsChecked gets the new state.
    SetCheck(!IsChecked());
    FireCommand();
}

void SCheckBox::OnPaint(IRenderTarget* rt)
{
    const CRect rc = GetWindowRect();
    // The top byte is the alpha: a fully transparent background isn't filled.
    if ((GetBkgndColor() >> 24) != 0)
        rt->FillSolidRect(rc, GetBkgndColor());
    const CRect box = BoxRect();
    if (ISkinObj* skin = GetBkgndSkin())
        skin->DrawByState(rt, box, SkinStateOf(skin));
    const SStringW text = GetWindowText();
    if (text.empty())
        return;
    // The text starts right of the box.
    CRect area = GetTextRect();
    // Stops at the right edge, so a narrow control gives an empty area and not an inverted one.
    area.left = std::min(area.right, box.right + ScaleByPercent(kTextGap, GetScale()));
    CAutoRefPtr<IFont> oldFont = rt->GetCurrentFont();
    rt->SetFont(GetFont());
    const COLORREF old = rt->SetTextColor(GetTextColorByState());
    rt->DrawText(text, &area, GetTextFormat());
    rt->SetTextColor(old);
    rt->SetFont(oldFont);
}
} // namespace SOUI
