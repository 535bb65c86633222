#pragma once
// The item panels of a list of rows: those showing the rows in view, top to bottom, and spares
// by view type. A row scrolled out gives its panel back to the spares of its type; the next row
// coming into view takes it before any new panel is made.
#include "platform/soui/controls/ILvAdapter.h"
#include "platform/soui/controls/SItemPanel.h"
#include "platform/soui/controls/SListViewItemLocator.h"

#include <vector>

namespace SOUI
{
class SItemPanelRows
{
public:
    // What the list decides about its rows.
    class Owner
    {
    public:
        // Where the rows show (host coordinates) and how far the list is scrolled down.
        virtual CRect RowsArea() const = 0;
        virtual int RowsScrollPos() const = 0;
        // WndState_ItemCheck and WndState_ItemHover as the list shows them now.
        virtual DWORD RowState(int iItem) const = 0;
        virtual SItemPanel* NewPanel() = 0;
        // A panel leaves its row: no longer hovered or capturing, its row states cleared.
        virtual void ReleasePanel(SItemPanel* panel) = 0;
        virtual void FillAndPlace(SItemPanel* panel, int iItem, int top, bool measure) = 0;
        // Measured rows changed the total height.
        virtual void OnRowsRemeasured() = 0;

    protected:
        ~Owner() = default;
    };

    struct Shown
    {
        SItemPanel* panel;
        int type;
    };

    SItemPanelRows() = default;
    ~SItemPanelRows() { DeleteAll(); }
    SItemPanelRows(const SItemPanelRows&) = delete;
    SItemPanelRows& operator=(const SItemPanelRows&) = delete;

    // Every panel, shown or spare, is deleted.
    void DeleteAll();
    // The spare lists for an adapter's view types (at least one); call after DeleteAll.
    void SetViewTypes(int types);
    void SetScale(int scale);
    // Gives every row in view its panel (kept, spare or new), filled and placed; the others go
    // back to the spares. Rows of a flexible locator are measured, and placed again once when
    // that changed the total height.
    void Update(Owner& owner, ILvAdapter* adapter, IListViewItemLocator& locator);

    const std::vector<Shown>& Visible() const { return m_visible; }
    // The panel showing a row, or null when the row is out of view.
    SItemPanel* Find(int iItem) const;
    // The row of the shown panel under a point, or -1.
    int HitTest(POINT pt) const;

    // The panel that wants every mouse message, or null.
    SItemPanel* Capturing() const { return m_capture; }
    // IItemContainer's capture for the list window, which holds the host's capture while a panel
    // captures; a release by a panel that is not capturing changes nothing.
    void SetCapture(SWindow* list, SItemPanel* panel, BOOL capture);
    // IItemContainer's repaint: the part inside the rows area of a panel that shows a row.
    static void InvalidatePanel(SWindow* list, SItemPanel* panel, const CRect& rc, const CRect& area);

private:
    SItemPanel* Take(Owner& owner, int type);
    void Recycle(Owner& owner, SItemPanel* panel, int type);

    std::vector<Shown> m_visible;
    std::vector<std::vector<SItemPanel*>> m_spares; // by view type
    SItemPanel* m_capture = nullptr;
};
} // namespace SOUI
