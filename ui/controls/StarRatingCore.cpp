/*
 * Holds what a star row needs to be measured, hit and drawn. Attributes fill in two skins and
 * three numbers; Geometry() packs the numbers with the star skin's size for each measurement or
 * pointer move. Without the star skin there is no size, so OnMouseMove and DesiredSize return
 * false.
 */
#include "ui/controls/StarRatingCore.h"

#include "platform/soui/res/SUiContext.h"

HRESULT StarRatingCore::SetAttribute(const SOUI::SStringW& name, const SOUI::SStringW& value, int scale)
{
    using SOUI::StrEqualNoCase;
    auto& skins = SOUI::SUiContext::Get().Skins();
    if (StrEqualNoCase(name, L"starfore"))
    {
        // The name is kept beside the skin because OnScaleChanged has to look the skin up again.
        m_foreName = value;
        m_fore = skins.GetSkin(value, scale);
    }
    else if (StrEqualNoCase(name, L"starchoose"))
    {
        m_chooseName = value;
        m_choose = skins.GetSkin(value, scale);
    }
    else if (StrEqualNoCase(name, L"stargap"))
        m_gap = SOUI::ParseInt(value);
    else if (StrEqualNoCase(name, L"starnums"))
        m_count = SOUI::ParseInt(value);
    else if (StrEqualNoCase(name, L"starchoosenums"))
        m_chosen = SOUI::ParseInt(value);
    else
        return E_NOTIMPL;
    return S_OK;
}

void StarRatingCore::OnScaleChanged(int scale)
{
    auto& skins = SOUI::SUiContext::Get().Skins();
    if (!m_foreName.empty())
        m_fore = skins.GetSkin(m_foreName, scale);
    if (!m_chooseName.empty())
        m_choose = skins.GetSkin(m_chooseName, scale);
}

StarRatingGeometry StarRatingCore::Geometry() const
{
    const SOUI::CSize size = m_fore ? m_fore->GetSkinSize() : SOUI::CSize();
    return StarRatingGeometry{size.cx, size.cy, m_gap, m_count};
}

bool StarRatingCore::OnMouseMove(int x)
{
    if (!m_fore)
        return false;
    // The old count goes in as the fallback for a pointer past the last star.
    m_chosen = Geometry().ChooseAt(x, m_chosen);
    return true;
}

bool StarRatingCore::DesiredSize(const SOUI::CRect& padding, SOUI::CSize& out) const
{
    if (!m_fore)
        return false;
    out = Geometry().DesiredSize(padding);
    return true;
}

void StarRatingCore::Paint(SOUI::IRenderTarget* rt, const SOUI::CRect& client) const
{
    if (!rt)
        return;
    auto row = [&](SOUI::ISkinObj* skin, int count)
    {
        if (!skin)
            return;
        const SOUI::CSize size = skin->GetSkinSize();
        for (int i = 0; i < count; ++i)
        {
            // With a client left of 10, stars 20 wide and a gap of 4, the stars start at 10, 34
            // and 58.
            const int left = client.left + i * (size.cx + m_gap);
            skin->DrawByState(rt, SOUI::CRect(left, client.top, left + size.cx, client.top + size.cy), 0);
        }
    };
    row(m_fore, m_count);
    // Drawn second, so the chosen stars cover the plain ones from the left; skins of different
    // widths would not line up.
    row(m_choose, m_chosen);
}
