/*
 * Parses the blur radius and applies it to the canvas; "%f" takes a leading number, so "12px" sets
 * 12.
 */
#include "ui/controls/BlurWindowCore.h"

#include <cwchar>

HRESULT BlurWindowCore::SetBlurAttribute(const SOUI::SStringW& value)
{
    float radius = 0;
    if (std::swscanf(value.c_str(), L"%f", &radius) == 1)
        m_radius = radius;
    return S_OK;
}

void BlurWindowCore::Paint(SOUI::IRenderTarget* rt, const SOUI::CRect& client) const
{
    if (!rt || client.Width() <= 0 || client.Height() <= 0)
        return;
    rt->Blur(client, m_radius);
}
