/*
 * Reads columns from the layout, keeps their widths as weights and reshapes the columns when the
 * header's width changes. CreateChildren fills the weights, the layout hook set in the constructor
 * notices a new width and calls ResizeColumnsByWeight, and DrawItem puts dividers around the kit's
 * own item drawing. The "matchparent" attribute must be set before the columns are read, because
 * weights are only stored while it is 1.
 */
#include "ui/controls/SHeaderCtrlEx.h"

#include "platform/soui/res/SUiContext.h"
#include "ui/controls/HeaderColumnWeights.h"
#include "ui/controls/HeaderDividers.h"
#include "ui/controls/HeaderItems.h"

namespace SOUI
{
SHeaderCtrlEx::SHeaderCtrlEx()
{
    // The kit tells a window of its new size by laying it out: that is this header's WM_SIZE.
    LayoutNode().arrangeChildren = [this](SLayoutNode& node, const CRect& area, int scale)
    {
        const int width = GetClientRect().Width();
        // The stored width starts at -1, so the first layout always counts as a change; later
        // layouts at the same width leave the columns alone.
        if (width != m_lastWidth)
        {
            m_lastWidth = width;
            if (m_matchParent == 1)
                ResizeColumnsByWeight();
        }
        SLayout::ArrangeChildren(node, area, scale);
    };
}

BOOL SHeaderCtrlEx::IsClass(const wchar_t* name) const
{
    return name && StrEqualNoCase(name, GetClassName()) ? TRUE : SHeaderCtrl::IsClass(name);
}

BOOL SHeaderCtrlEx::CreateChildren(SXmlNode node)
{
    std::vector<HeaderItem> items;
    // A failed read returns before a column has been inserted.
    if (!HeaderItems::Read(node, [this](const SStringW& text) { return TrText(text); }, items))
        return FALSE;
    LockUpdate();
    for (HeaderItem& item : items)
    {
        const int index = InsertItem(-1, item.text, item.width, item.sortFlag, static_cast<LPARAM>(item.userData));
        if (m_matchParent == 1)
        {
            // The weights are indexed like the columns, so the list grows with zeros up to the
            // index InsertItem gave. Columns of width 100 and 300 leave {100, 300}.
            if (static_cast<int>(m_weights.size()) <= index)
                m_weights.resize(index + 1, 0);
            m_weights[index] = item.width;
        }
    }
    UnlockUpdate();
    if (m_matchParent == 1)
        SetFixWidth(TRUE);
    return TRUE;
}

void SHeaderCtrlEx::ResizeColumnsByWeight()
{
    std::vector<int> widths(GetItemCount());
    for (int i = 0; i < GetItemCount(); ++i)
        widths[i] = GetItemWidth(i);
    // The widths go in as they are now and come back changed in place; the weights stay the
    // original proportions, so repeated resizes start from the same shares.
    HeaderColumnWeights::Resize(m_weights, widths, GetClientRect().Width());
    LockUpdate();
    for (int i = 0; i < GetItemCount(); ++i)
        if (widths[i] != GetItemWidth(i))
            SetItemWidth(i, widths[i]);
    --m_lock; // the kit redraws after the size change itself
}

HRESULT SHeaderCtrlEx::OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading)
{
    if (name == L"matchparent")
    {
        m_matchParent = ParseInt(value);
        return S_FALSE;
    }
    if (name == L"dividerskin")
    {
        // The name is kept beside the skin so that OnScaleChanged can fetch the skin again for the
        // new scale.
        m_dividerSkinName = value;
        m_dividerSkin = SUiContext::Get().Skins().GetSkin(value, GetScale());
        Invalidate();
        return S_OK;
    }
    if (name == L"dividerright")
    {
        m_dividerRight = ParseBool(value);
        Invalidate();
        return S_OK;
    }
    return SHeaderCtrl::OnAttribute(name, value, bLoading);
}

void SHeaderCtrlEx::OnScaleChanged(int scale)
{
    SHeaderCtrl::OnScaleChanged(scale);
    if (!m_dividerSkinName.empty())
        m_dividerSkin = SUiContext::Get().Skins().GetSkin(m_dividerSkinName, scale);
}

void SHeaderCtrlEx::DrawItem(IRenderTarget* rt, const CRect& rcItem, const SHDITEM* pItem)
{
    // Splits the item's rectangle into divider strips and the rest, which the base draws. Both
    // flags must be false without a skin, as the draws below use the pointer unchecked.
    const HeaderDividers d = HeaderDividers::For(rcItem, pItem->iOrder, GetItemCount(), m_dividerSkin != nullptr, m_dividerRight);
    if (d.hasLeft)
        m_dividerSkin->DrawByState(rt, d.left, static_cast<int>(pItem->state));
    if (d.hasRight)
        m_dividerSkin->DrawByState(rt, d.right, static_cast<int>(pItem->state));
    SHeaderCtrl::DrawItem(rt, d.item, pItem);
}
} // namespace SOUI
