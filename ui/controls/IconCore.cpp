/*
 * Loads, scales and paints an icon stored as several "ICON" resources named by size. SetSrc2 keeps
 * the name and the size at 100 %, from which OnScaleChanged loads a fitting picture again. SetIcon
 * takes a finished picture and forgets the name, so scale changes leave that one alone.
 */
#include "ui/controls/IconCore.h"

#include "platform/soui/res/SUiContext.h"

#include <algorithm>

const std::vector<int>& IconCore::CandidateSizes()
{
    static const std::vector<int> sizes{16, 20, 24, 29, 32, 40, 48, 64, 96, 128, 256};
    return sizes;
}

// Takes the smallest size that is at least the wanted one, else the largest there is. From 16, 32
// and 48, wanted 24 gives 32 and wanted 64 gives 48; an empty list gives 0.
int IconCore::ChooseSize(const std::vector<int>& available, int wanted)
{
    int best = 0, largest = 0;
    for (int s : available)
    {
        largest = std::max(largest, s);
        if (s >= wanted && (best == 0 || s < best))
            best = s;
    }
    return best ? best : largest;
}

std::vector<int> IconCore::AvailableSizes(const SOUI::SStringW& name)
{
    std::vector<int> out;
    auto& providers = SOUI::SUiContext::Get().Providers();
    for (int s : CandidateSizes())
        if (providers.HasResource(L"ICON", name + L"_" + std::to_wstring(s)))
            out.push_back(s);
    return out;
}

SOUI::CAutoRefPtr<SOUI::IBitmap> IconCore::LoadIcon(const SOUI::SStringW& name, int width, int height)
{
    if (name.empty() || width <= 0 || height <= 0)
        return nullptr;
    // Chosen by the longer side, so the picture is scaled down rather than up where a large enough
    // one exists.
    const int size = ChooseSize(AvailableSizes(name), std::max(width, height));
    if (size == 0)
        return nullptr;
    SOUI::CAutoRefPtr<SOUI::IBitmap> picture =
        SOUI::SUiContext::Get().LoadImage(L"ICON:" + name + L"_" + std::to_wstring(size));
    if (!picture)
        return nullptr;
    if (static_cast<int>(picture->Width()) == width && static_cast<int>(picture->Height()) == height)
        return picture;
    SOUI::CAutoRefPtr<SOUI::IBitmap> scaled;
    if (FAILED(picture->Scale(&scaled, width, height, SOUI::kHigh_FilterLevel)))
        return nullptr;
    return scaled;
}

// Centres the picture in its proportions without enlarging it: 64 x 32 in a 32 x 32 client becomes
// 32 x 16, placed 8 pixels down.
SOUI::CRect IconCore::DrawRect(int w0, int h0, const SOUI::CRect& client)
{
    if (w0 <= 0 || h0 <= 0)
        return client;
    int w = std::min(w0, client.Width());
    int h = std::min(h0, client.Height());
    const float r = static_cast<float>(w0) / static_cast<float>(h0);
    if (w0 < h0)
        w = static_cast<int>(static_cast<float>(h) * r);
    else
        h = static_cast<int>(static_cast<float>(w) / r);
    const int left = client.left + (client.Width() - w) / 2;
    const int top = client.top + (client.Height() - h) / 2;
    return SOUI::CRect(left, top, left + w, top + h);
}

HRESULT IconCore::SetSrc2(const SOUI::SStringW& value, int scalePercent)
{
    const size_t colon = value.find(L':');
    m_source = value.substr(0, colon);
    m_icon = nullptr;
    if (colon != SOUI::SStringW::npos)
    {
        // "app:24" at 150 % keeps 24 as the base and loads the icon at 36 pixels.
        m_baseSize = SOUI::ParseInt(value.substr(colon + 1));
        const int px = SOUI::ScaleByPercent(m_baseSize, scalePercent);
        m_icon = LoadIcon(m_source, px, px);
    }
    else
    {
        m_icon = LoadIcon(m_source, kDefaultIconSize, kDefaultIconSize);
        // The loaded width at 100 % is the base, so a later scale change keeps the size.
        const int width = m_icon ? static_cast<int>(m_icon->Width()) : kDefaultIconSize;
        // A width of 32 at 200 % gives base 16, which scales back to 32; the check avoids dividing
        // by zero.
        m_baseSize = scalePercent > 0 ? width * 100 / scalePercent : width;
    }
    return S_FALSE;
}

void IconCore::OnScaleChanged(int scalePercent)
{
    if (m_source.empty())
        return;
    const int px = SOUI::ScaleByPercent(m_baseSize, scalePercent);
    m_icon = LoadIcon(m_source, px, px);
}

void IconCore::SetIcon(SOUI::IBitmap* icon)
{
    // Setting the same picture again keeps the source name, so it still follows scale changes.
    if (icon == m_icon.get())
        return;
    m_source.clear();
    m_icon = icon;
}

void IconCore::Paint(SOUI::IRenderTarget* rt, const SOUI::CRect& client) const
{
    if (!rt || !m_icon)
        return;
    const SOUI::CRect dst =
        DrawRect(static_cast<int>(m_icon->Width()), static_cast<int>(m_icon->Height()), client);
    rt->DrawBitmapEx(dst, m_icon,
                     SOUI::CRect(0, 0, static_cast<int>(m_icon->Width()), static_cast<int>(m_icon->Height())),
                     SOUI::MakeExpandMode(SOUI::EM_STRETCH, SOUI::kHigh_FilterLevel));
}
