#pragma once
// One row of a list: a window tree of its own (not a child of the list) that the list places at
// its row, paints, and hands the mouse to. Points and rectangles are the host's client
// coordinates, as everywhere in the kit. Events of the row's controls reach the panel's own
// subscribers, then the list as EVT_OFPANEL (EventOfPanel), which carries the row.
#include "platform/soui/controls/ILvAdapter.h"
#include "platform/soui/core/SWindow.h"
#include "platform/soui/core/SWindowRef.h"

namespace SOUI
{
class SItemPanel;

// What a panel needs of the list that holds it.
class IItemContainer
{
public:
    // The list window: events of the panel go on from it, the host is found through it.
    virtual SWindow* GetContainerWindow() = 0;
    // The panel wants (or gives up) every mouse message until further notice.
    virtual void OnItemSetCapture(SItemPanel* pItem, BOOL bCapture) = 0;
    // Part of the panel needs painting (host coordinates).
    virtual void OnItemInvalidate(SItemPanel* pItem, const CRect& rc) = 0;

protected:
    ~IItemContainer() = default;
};

struct EventOfPanel : EventArgs
{
    EventOfPanel(SItemPanel* panel, EventArgs* original);
    SItemPanel* pPanel;
    EventArgs* pOrgEvt;
    int iItem; // the row the panel showed when the event was fired
};

class SItemPanel : public SWindow
{
public:
    explicit SItemPanel(IItemContainer* container);
    ~SItemPanel() override;

    static const wchar_t* GetClassName() { return L"itempanel"; }
    const wchar_t* GetObjectClass() const override { return GetClassName(); }
    BOOL IsClass(const wchar_t* name) const override;

    IItemContainer* GetContainer() const { return m_container; }
    // The row shown; -1 while the panel waits for reuse.
    LPARAM GetItemIndex() const { return m_index; }
    void SetItemIndex(LPARAM index) { m_index = index; }
    ULONG_PTR GetItemData() const { return m_itemData; }
    void SetItemData(ULONG_PTR data) { m_itemData = data; }

    // WndState_ItemHover / WndState_ItemCheck; a change redraws the row.
    DWORD GetItemState() const { return m_state; }
    void ModifyItemState(DWORD add, DWORD remove);

    // A mouse message for the row (host client coordinates), or WM_MOUSEHOVER/WM_MOUSELEAVE
    // as the pointer enters or leaves the row: goes to the control under the pointer (or the one
    // that was pressed), with hover, leave and the left-button event as a host gives them.
    LRESULT DoFrameEvent(UINT msg, WPARAM wParam, LPARAM lParam);
    // The control of the row under a point: the deepest shown one that takes the mouse.
    SWindow* HitChild(POINT pt);
    SWindow* GetHoverChild() const;
    // Forgets hover and press (the panel goes back to the list's spares).
    void ResetMouseState();
    // Paints the row inside clip.
    void Draw(IRenderTarget* rt, const CRect& clip) { PaintTree(rt, clip); }

    void FireEvent(EventArgs& e) override;

protected:
    HRESULT OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;
    void OnPaint(IRenderTarget* rt) override;
    // The wheel a row's focused control leaves goes on to the list, as a child's goes to its parent.
    BOOL ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    // A control of the row takes or gives up the mouse: the row keeps it, through the list.
    void OnRootCapture(SWindow* w, BOOL capture) override;
    SWindow* GetRootCapture() const override { return m_pressed.Get(); }
    // A row's texts are translated as its list's are.
    SWindow* GetContextOwner() const override { return m_container ? m_container->GetContainerWindow() : nullptr; }

private:
    void SetHoverChild(SWindow* w);

    IItemContainer* m_container;
    LPARAM m_index = -1;
    ULONG_PTR m_itemData = 0;
    DWORD m_state = 0;
    // Backgrounds by state ("colorNormal", "colorHover", "colorSelected"); transparent when unset.
    COLORREF m_crNormal = 0, m_crHover = 0, m_crSelected = 0;
    SWindowRef m_hover, m_pressed;
    bool m_leftDown = false; // a left press began in this panel
};
} // namespace SOUI
