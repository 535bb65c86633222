#pragma once
// A kit window: a node of the window tree a host draws itself. It owns its children, lays them
// out from their attributes, finds them by name or id, shows its text in the translation context
// of the root ("trCtx"), and fires events that bubble up to its ancestors.
#include "platform/soui/core/SEvents.h"
#include "platform/soui/core/SLayout.h"
#include "platform/soui/core/SObject.h"
#include "platform/soui/render/IRenderTarget.h"
#include "platform/soui/res/ISkinObj.h"
#include "platform/win/WinUser.h"

#include <functional>
#include <memory>
#include <vector>

namespace SOUI
{
// The kit's scale message: wParam the new scale (percent), sent to a root window.
constexpr UINT UM_SET_SCALE = 2024;

// A window's state bits (GetState).
constexpr DWORD WndFlag_Hover = 0x01;
constexpr DWORD WndFlag_PushDown = 0x02;
constexpr DWORD WndFlag_Check = 0x04;
constexpr DWORD WndFlag_Disable = 0x08;

// 8106 "on_state_changed": the state before and after.
struct EventSwndStateChanged : EventArgs
{
    EventSwndStateChanged(SObject* sender_, DWORD oldState, DWORD newState)
        : EventArgs(sender_, EVT_STATECHANGED), dwOldState(oldState), dwNewState(newState)
    {
    }
    DWORD dwOldState;
    DWORD dwNewState;
};

// 8104 "on_size": the window's new size after a layout.
struct EventSwndSize : EventArgs
{
    EventSwndSize(SObject* sender_, const CSize& size) : EventArgs(sender_, EVT_SIZE), szWnd(size) {}
    CSize szWnd;
};

class SWindow;
// InsertChild's place for a child that goes beneath its siblings.
inline SWindow* const ICWND_FIRST = reinterpret_cast<SWindow*>(-1);

class SWindow : public SObject
{
public:
    SWindow();
    ~SWindow() override;

    static const wchar_t* GetClassName() { return L"window"; }
    const wchar_t* GetObjectClass() const override { return GetClassName(); }
    BOOL IsClass(const wchar_t* name) const override;

    // Loads the attributes, then the children: each element is made by the factory by its name;
    // <include src="LAYOUT:name"> takes the children of that resource's root in its place.
    BOOL InitFromXml(SXmlNode node) override;
    // Run-time markup: children made from an XML text; false when it does not parse.
    BOOL CreateChildren(const SStringW& xml);
    // The children of a layout element (InitFromXml calls it after the attributes); a control
    // that reads its own child elements overrides it, and FALSE fails the creation.
    virtual BOOL CreateChildren(SXmlNode node);

    // Takes ownership; null after inserts at the end, ICWND_FIRST before the first child. A
    // child already in a tree moves.
    void InsertChild(SWindow* child, SWindow* after = nullptr);
    // Gives up ownership (the caller deletes it); false when it is not a child.
    bool RemoveChild(SWindow* child);
    // Removes and deletes.
    bool DestroyChild(SWindow* child);
    SWindow* GetParent() const { return m_parent; }
    SWindow* GetRoot();
    const std::vector<SWindow*>& Children() const { return m_children; }

    // Depth first, this window excluded; null when absent.
    SWindow* FindChildByName(const SStringW& name);
    SWindow* FindChildByID(int id);
    template <typename T>
    T* FindChildByName2(const SStringW& name)
    {
        return dynamic_cast<T*>(FindChildByName(name));
    }

    SStringW GetName() const { return m_name; }
    int GetID() const { return m_id; }
    // The text as written, or translated in the root's "trCtx" context.
    // Virtual: an edit's text is its content, never translated.
    virtual SStringW GetWindowText(BOOL bRawText = FALSE) const;
    virtual void SetWindowText(const SStringW& text);

    // Shown itself; with checkParent, its ancestors too.
    BOOL IsVisible(BOOL checkParent = FALSE) const;
    void SetVisible(BOOL visible, BOOL update = TRUE);
    BOOL IsDisabled(BOOL checkParent = FALSE) const;
    void EnableWindow(BOOL enable, BOOL update = TRUE);
    BOOL IsMsgTransparent() const { return m_msgTransparent; }
    BOOL IsFocusable() const { return m_focusable; }

    // State: hover, pushed, checked, disabled (WndFlag_*). A change redraws the window and fires
    // 8106; the old state is returned.
    DWORD GetState() const { return m_state; }
    DWORD ModifyState(DWORD add, DWORD remove, BOOL update = TRUE);
    BOOL IsChecked() const { return (m_state & WndFlag_Check) ? TRUE : FALSE; }
    void SetCheck(BOOL checked);
    // The slice of a skin for the state: normal 0, hover 1, pushed 2, disabled 3; checked adds 4
    // when the skin has 8 states, and shows as pushed on a skin of 4.
    int SkinStateOf(ISkinObj* skin) const;

    // Focus and capture inside the host (no effect outside one).
    void SetFocus();
    BOOL IsFocused() const;
    void SetCapture();
    void ReleaseCapture();
    BOOL IsCaptured() const;
    // The native window of the host holding this window, or null.
    HWND GetHostHwnd();

    // Text look: "font" at the window's scale (the default font when none is set), the colour
    // for the state ("colorText", "colorTextHover", "colorTextPush", "colorTextDisable"), the
    // DrawText format ("align", "valign", "multiLines", "dotted") and where the text goes (the
    // rectangle less "padding" and "inset").
    IFont* GetFont() const;
    COLORREF GetTextColorByState() const;
    UINT GetTextFormat() const;
    // Where the children are shown and take the mouse: the window less its "padding", less what
    // a control keeps for itself (a panel's scroll bars).
    virtual CRect GetClientRect() const;
    CRect GetTextRect() const;
    // "cursor" as written (the window system shows the arrow).
    SStringW GetCursorName() const { return m_cursor; }
    ULONG_PTR GetUserData() const { return m_userData; }
    ULONG_PTR SetUserData(ULONG_PTR data);

    // Layout: the window's rectangle in host coordinates after the last layout.
    CRect GetWindowRect() const { return m_layout.rect; }
    // Lays out this window at rc and everything under it; a root lays out at its own rectangle.
    void Move(const CRect& rc);
    void UpdateLayout();
    // The layout gave the window a new rectangle (called only on a change, after the layout of
    // the whole tree); TRUE when the rectangle changed. The base fires 8104 when the size changed.
    virtual BOOL OnRelayout(const CRect& rcWnd);
    // The size this window's own layout attributes ask for inside a parent of that size.
    CSize MeasureSize(const CSize& parent) const { return SLayout::Measure(m_layout, parent, GetScale()); }
    int GetScale() const;
    // How often a relayout was asked for since the root's last layout; a host lays its root out
    // again before it paints while any is pending.
    int PendingLayouts() const { return m_pendingLayouts; }
    // True while a layout of this window's tree is under way (a host never starts one inside).
    bool IsInLayout() const;
    // The size -1 takes: the base measures its text (wrapped at "maxWidth" when multi-line),
    // plus padding and inset; none without text.
    virtual CSize GetDesiredSize() const;
    // The height -1 takes when the layout gives the window a width of its own: the base wraps
    // its multi-line text at that width (less padding and inset); -1 when the height does not
    // follow the width (a single line, no text).
    virtual int GetDesiredHeight(int width) const;

    // Painting: Invalidate marks the window's rectangle for the next paint of its host; the root
    // gathers the marks (TakeInvalidRect empties them).
    void Invalidate();
    void InvalidateRect(const CRect& rc);
    CRect TakeInvalidRect();
    // Called by the root on each mark and each layout asked for (the host schedules a paint).
    void SetInvalidateHandler(std::function<void()> handler) { m_onInvalidate = std::move(handler); }
    // Paints this window and its visible children in z-order inside area, each clipped to its
    // rectangle.
    void PaintTree(IRenderTarget* rt, const CRect& area);
    COLORREF GetBkgndColor() const { return m_colorBkgnd; }

    // Kit messages: the window's map answers with the handled flag; UM_SET_SCALE is the base's.
    LRESULT SendSwndMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0, BOOL* pbHandled = nullptr);

    // Events: subscribers of this window, then (while bubbleUp holds) those of its ancestors.
    SEventSet& GetEventSet() { return m_events; }
    bool subscribeEvent(int id, std::shared_ptr<ISubscriber> s) { return m_events.subscribeEvent(id, std::move(s)); }
    bool subscribeEvent(const SStringW& name, std::shared_ptr<ISubscriber> s)
    {
        return m_events.subscribeEvent(name, std::move(s));
    }
    virtual void FireEvent(EventArgs& e);
    // A click (10000) from this window.
    void FireCommand();
    // Kit timers: the window gets WM_TIMER with wParam id through its host; FALSE without one.
    BOOL SetTimer(UINT id, UINT elapseMs);
    BOOL KillTimer(UINT id);
    // A number for this window, unique in the run (tooltips key on it).
    DWORD GetSwnd() const { return m_swnd; }
    // "tip", in the root's translation context like the text.
    SStringW GetToolTipText() const;
    // A text of the window's own (a list item's) in the root's translation context.
    SStringW TrText(const SStringW& text) const;
    // The translation context the window's texts use: its root's "trCtx"; a root without one
    // that stands for another window (a list's row) takes that window's context.
    SStringW GetTrContext() const;
    // "accel" as SAccelerator reads it; 0 when none.
    DWORD GetAccelKey() const { return m_accel; }
    // False once the window is destroyed (holders of a plain pointer check it first).
    std::shared_ptr<const bool> AliveFlag() const { return m_alive; }

protected:
    HRESULT OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;
    void OnAttributeChanged(const SStringW& name, HRESULT hr) override;
    // The window's own message map; return TRUE when handled. The base keeps the state: hover
    // and leave, a press pushes and captures, the release inside is a click (OnClick).
    virtual BOOL ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
    // A press and release inside the window: the base fires 10000 when it has a name or an id.
    virtual void OnClick();
    // The root's scale changed (every window of the tree hears it, parents first).
    virtual void OnScaleChanged(int scale);
    // The named skin at the window's scale into skin (null for an empty name); false, skin kept,
    // when no skin has that name.
    bool LookUpSkin(const SStringW& name, CAutoRefPtr<ISkinObj>& skin) const;
    // A skin the window holds takes its form at the window's scale; kept when it has none.
    void RescaleSkin(CAutoRefPtr<ISkinObj>& skin) const;
    void SetFocusable(BOOL focusable) { m_focusable = focusable; }
    void SetMsgTransparent(BOOL transparent) { m_msgTransparent = transparent; }
    ISkinObj* GetBkgndSkin() const { return m_skin; }
    bool IsMultiLines() const { return m_multiLines; }
    // The text drawn by OnPaint's last step, in the text rectangle.
    void DrawWindowText(IRenderTarget* rt, const SStringW& text);
    CSize MeasureWindowText(const SStringW& text) const;
    void RequestLayout();
    // A root outside any host (a list's row) keeps the capture of its own tree.
    virtual void OnRootCapture(SWindow* /*w*/, BOOL /*capture*/) {}
    virtual SWindow* GetRootCapture() const { return nullptr; }
    // The window's layout record (a control that places its children itself hooks it).
    SLayoutNode& LayoutNode() { return m_layout; }
    const SLayoutNode& LayoutNode() const { return m_layout; }
    // The window's own look: background colour, skin, then its text.
    virtual void OnPaint(IRenderTarget* rt);

private:
    void CreateChildrenFrom(SXmlNode parent);
    void SyncLayoutTree();
    void Detach();
    // Gives up the host's capture and focus held by this window or one inside it.
    void DropInput();
    // The window a tree without a parent belongs to (a list's row: its list), or null.
    virtual SWindow* GetContextOwner() const { return nullptr; }

    SWindow* m_parent = nullptr;
    std::vector<SWindow*> m_children;
    SLayoutNode m_layout;
    SStringW m_name;
    int m_id = 0;
    SStringW m_text;
    SStringW m_trCtx;
    SStringW m_tip;
    DWORD m_accel = 0;
    DWORD m_swnd = 0;
    BOOL m_visible = TRUE;
    DWORD m_state = 0;
    BOOL m_msgTransparent = FALSE;
    BOOL m_focusable = FALSE;
    ULONG_PTR m_userData = 0;
    CSize m_sizeTold; // the size 8104 last reported
    int m_scale = 100;
    int m_pendingLayouts = 0; // root only
    int m_layoutDepth = 0;    // root only: Moves of the tree under way
    SEventSet m_events;
    std::shared_ptr<bool> m_alive;
    COLORREF m_colorBkgnd = 0; // transparent
    COLORREF m_colorText = RGBA(0, 0, 0, 255);
    CAutoRefPtr<ISkinObj> m_skin;
    int m_textAlign = DT_LEFT;
    int m_valign = -1; // DT_TOP, DT_VCENTER, DT_BOTTOM; -1: centred for one line, top for more
    bool m_multiLines = false;
    bool m_dotted = false;
    int m_maxWidth = -1;
    SStringW m_inset;
    SStringW m_cursor;
    COLORREF m_colorTextHover = CR_INVALID;
    COLORREF m_colorTextPush = CR_INVALID;
    COLORREF m_colorTextDisable = CR_INVALID;
    SStringW m_fontText; // "font" as written; empty: the default font
    mutable CAutoRefPtr<IFont> m_font;
    mutable int m_fontScale = 0;
    CRect m_invalid; // root only
    std::function<void()> m_onInvalidate;
};
} // namespace SOUI
