/*
 * Converts between rows and pixel positions for a list, and picks the kind of conversion from the
 * list's template. The fixed kind works everything out from one stride; the flexible kind keeps a
 * height for each row and derives prefix sums from them on demand. A change of rows, scale or
 * height only empties the sums, and the next position query rebuilds them.
 */
#include "platform/soui/controls/SListViewItemLocator.h"

#include <algorithm>

namespace SOUI
{
int SListViewItemLocatorFix::GetTotalHeight()
{
    return Count() * Stride();
}

int SListViewItemLocatorFix::Position2Item(int position)
{
    // Integer division rounds toward zero, so without this test -5 would land in row 0.
    if (position < 0)
        return -1;
    const int item = position / Stride();
    return item < Count() ? item : -1;
}

void SListViewItemLocatorFlex::SetAdapter(ILvAdapter* adapter)
{
    m_adapter = adapter;
    OnDataSetChanged();
}

void SListViewItemLocatorFlex::OnDataSetChanged()
{
    m_heights.assign(m_adapter ? std::max(0, m_adapter->getCount()) : 0, -1);
    m_offsets.clear();
}

void SListViewItemLocatorFlex::SetScale(int scale)
{
    if (scale == m_scale)
        return;
    m_scale = scale;
    std::fill(m_heights.begin(), m_heights.end(), -1); // measured at the old scale
    m_offsets.clear();
}

int SListViewItemLocatorFlex::GetItemHeight(int iItem) const
{
    if (iItem >= 0 && iItem < static_cast<int>(m_heights.size()) && m_heights[iItem] >= 0)
        return m_heights[iItem];
    return m_default.toPixelSize(m_scale);
}

void SListViewItemLocatorFlex::SetItemHeight(int iItem, int nHeight)
{
    if (iItem < 0 || iItem >= static_cast<int>(m_heights.size()) || m_heights[iItem] == nHeight)
        return;
    m_heights[iItem] = std::max(0, nHeight);
    m_offsets.clear();
}

// Heights 20 and 30 with a divider of 1 give the offsets 0, 21, 52: entry i is the top of row i
// and the last entry is the total. With no rows a single 0 remains, so back() stays valid and an
// empty vector can only mean stale.
void SListViewItemLocatorFlex::Rebuild()
{
    if (!m_offsets.empty())
        return;
    const int divider = GetDividerSize();
    m_offsets.resize(m_heights.size() + 1);
    m_offsets[0] = 0;
    for (size_t i = 0; i < m_heights.size(); ++i)
        m_offsets[i + 1] = m_offsets[i] + GetItemHeight(static_cast<int>(i)) + divider;
}

int SListViewItemLocatorFlex::GetTotalHeight()
{
    Rebuild();
    return m_offsets.back();
}

int SListViewItemLocatorFlex::Item2Position(int iItem)
{
    Rebuild();
    // A negative index gives 0, and one past the end gives the total height.
    return m_offsets[std::clamp<size_t>(static_cast<size_t>(std::max(iItem, 0)), 0, m_heights.size())];
}

int SListViewItemLocatorFlex::Position2Item(int position)
{
    Rebuild();
    // With offsets 0, 21, 52, position 20 is the divider and still counts as row 0, while 21 is
    // row 1.
    if (position < 0 || position >= m_offsets.back())
        return -1;
    // The last row whose top is at or above the position.
    auto it = std::upper_bound(m_offsets.begin(), m_offsets.end(), position);
    return static_cast<int>(it - m_offsets.begin()) - 1;
}

CAutoRefPtr<IListViewItemLocator> CreateItemLocator(SXmlNode templ, SLayoutSize divider)
{
    CAutoRefPtr<IListViewItemLocator> locator;
    SLayoutSize height;
    const SStringW h = templ.Attribute(L"itemHeight");
    if (!h.empty() && SLayoutSize::Parse(StrTrim(h), height) && height.fSize > 0.0f)
        locator.Attach(new SListViewItemLocatorFix(height, divider));
    else
    {
        SLayoutSize def(30.0f, SUnit::dp);
        const SStringW d = templ.Attribute(L"defHeight");
        if (!d.empty() && !SLayoutSize::Parse(StrTrim(d), def))
            def = SLayoutSize(30.0f, SUnit::dp);
        locator.Attach(new SListViewItemLocatorFlex(def, divider));
    }
    return locator;
}
} // namespace SOUI
