/*
 * Keeps enough item panels to cover the rows in view and reuses them as the list scrolls. Update
 * asks the locator which rows fall in the area, leaves matching panels on their rows, turns the
 * others into spares, then has the Owner fill and place a panel for each row. m_visible and the
 * spare lists own their panels, which DeleteAll frees. SetViewTypes has to run before Update meets
 * an adapter with rows, since the spare lists are indexed by view type.
 */
#include "platform/soui/controls/SItemPanelRows.h"

#include "platform/soui/core/SHostWnd.h"

#include <algorithm>

namespace SOUI
{
void SItemPanelRows::DeleteAll()
{
    for (Shown& v : m_visible)
        delete v.panel;
    m_visible.clear();
    for (auto& list : m_spares)
    {
        for (SItemPanel* p : list)
            delete p;
        list.clear();
    }
}

void SItemPanelRows::SetViewTypes(int types)
{
    // This drops the pointers without deleting the panels. One list is made even for 0 types, as
    // Update clamps to types - 1.
    m_spares.clear();
    m_spares.resize(std::max(1, types));
}

void SItemPanelRows::SetScale(int scale)
{
    for (Shown& v : m_visible)
        v.panel->SendSwndMessage(UM_SET_SCALE, scale);
    // Spares are scaled too, because Take hands them out again without setting a scale.
    for (auto& list : m_spares)
        for (SItemPanel* p : list)
            p->SendSwndMessage(UM_SET_SCALE, scale);
}

SItemPanel* SItemPanelRows::Take(Owner& owner, int type)
{
    auto& spares = m_spares[type];
    if (spares.empty())
        return owner.NewPanel();
    SItemPanel* p = spares.back();
    spares.pop_back();
    return p;
}

void SItemPanelRows::Recycle(Owner& owner, SItemPanel* panel, int type)
{
    // The owner goes first, while the panel still carries the index of the row it leaves.
    owner.ReleasePanel(panel);
    panel->SetItemIndex(-1);
    m_spares[type].push_back(panel);
}

void SItemPanelRows::Update(Owner& owner, ILvAdapter* adapter, IListViewItemLocator& locator)
{
    std::vector<Shown> old = std::move(m_visible);
    m_visible.clear();
    const int count = adapter ? adapter->getCount() : 0;
    const int types = static_cast<int>(m_spares.size());
    for (int pass = 0; pass < 2; ++pass)
    {
        const CRect list = owner.RowsArea();
        const int pos = owner.RowsScrollPos();
        // With -1 no row is collected, so every old panel goes back to the spares.
        const int first = count > 0 && !list.IsRectEmpty() ? locator.Position2Item(pos) : -1;
        // Which rows are in view, and of which type.
        std::vector<std::pair<int, int>> rows;
        // The first row may start above the area: with list.top 100, a scroll of 45 and a row
        // beginning at 30, top starts at 85.
        for (int i = first, top = list.top + (first >= 0 ? locator.Item2Position(first) - pos : 0);
             i >= 0 && i < count && top < list.bottom; ++i)
        {
            // The clamp keeps the adapter's type a valid index into m_spares.
            rows.emplace_back(i, std::clamp(adapter->getItemViewType(i, owner.RowState(i)), 0, types - 1));
            top += locator.GetItemHeight(i) + locator.GetDividerSize();
        }
        // Panels of rows that stay keep them; the others become spares first, so the rows
        // coming into view take them before any new panel is made.
        std::vector<Shown> kept;
        for (Shown& v : old)
        {
            const int row = static_cast<int>(v.panel->GetItemIndex());
            // A row whose view type changed gives up its panel too, since spares are kept apart by
            // type.
            const bool stays = std::any_of(rows.begin(), rows.end(), [&](const auto& r)
                                           { return r.first == row && r.second == v.type; });
            if (stays)
                kept.push_back(v);
            else
                Recycle(owner, v.panel, v.type);
        }
        const int before = locator.GetTotalHeight();
        int top = list.top + (first >= 0 ? locator.Item2Position(first) - pos : 0);
        for (const auto& shown : rows)
        {
            // Named copies, not a structured binding: clang before 16 cannot capture one.
            const int row = shown.first;
            const int type = shown.second;
            auto it = std::find_if(kept.begin(), kept.end(),
                                   [&](const Shown& v) { return v.panel->GetItemIndex() == row; });
            SItemPanel* panel = nullptr;
            if (it != kept.end())
            {
                panel = it->panel;
                kept.erase(it);
            }
            else
                panel = Take(owner, type);
            owner.FillAndPlace(panel, row, top, !locator.IsFixHeight());
            m_visible.push_back({panel, type});
            // The height is read after FillAndPlace, so a row measured just now pushes the next
            // one down by its new height.
            top += locator.GetItemHeight(row) + locator.GetDividerSize();
        }
        // Measured rows may change the total: the bar follows, and the rows are placed again.
        if (locator.IsFixHeight() || locator.GetTotalHeight() == before)
            break;
        owner.OnRowsRemeasured();
        old = std::move(m_visible);
        m_visible.clear();
    }
}

SItemPanel* SItemPanelRows::Find(int iItem) const
{
    for (const Shown& v : m_visible)
        if (v.panel->GetItemIndex() == iItem)
            return v.panel;
    return nullptr;
}

int SItemPanelRows::HitTest(POINT pt) const
{
    // Dividers belong to no panel, so a point between two rows gives -1.
    for (const Shown& v : m_visible)
        if (v.panel->GetWindowRect().PtInRect(pt))
            return static_cast<int>(v.panel->GetItemIndex());
    return -1;
}

void SItemPanelRows::SetCapture(SWindow* list, SItemPanel* panel, BOOL capture)
{
    SHostWnd* host = SHostWnd::FromWindow(list);
    if (capture)
    {
        m_capture = panel;
        if (host)
            host->SetCapture(list);
        return;
    }
    if (m_capture != panel)
        return;
    // Cleared before the host is asked, so code run by ReleaseCapture already sees no capturing
    // panel.
    m_capture = nullptr;
    if (host && host->GetCapture() == list)
        host->ReleaseCapture();
}

void SItemPanelRows::InvalidatePanel(SWindow* list, SItemPanel* panel, const CRect& rc, const CRect& area)
{
    if (panel->GetItemIndex() < 0)
        return; // a spare shows nowhere
    CRect shown;
    if (shown.IntersectRect(rc, area))
        list->InvalidateRect(shown);
}
} // namespace SOUI
