/*
 * Implements the window tree: a parent owns its children, and the root holds what the tree shares,
 * such as the scale, the invalid rectangle and the count of pending layouts. Changes call
 * RequestLayout or Invalidate, which mark the root and notify its host; Move then measures,
 * arranges and tells the windows that moved, and PaintTree draws. Markup becomes windows in
 * CreateChildrenFrom, messages change state bits in ProcessSwndMessage, and events climb from
 * FireEvent to the parents. Handlers may destroy windows, so code that goes on after calling them
 * keeps a copy of m_alive to check.
 */
#include "platform/soui/core/SWindow.h"

#include "platform/soui/base/SMsgPoint.h"
#include "platform/soui/base/SUnits.h"
#include "platform/soui/core/SAccelerator.h"
#include "platform/soui/core/SHostWnd.h"
#include "platform/soui/core/SObjectFactory.h"
#include "platform/soui/render/STextMeasure.h"
#include "platform/soui/res/SUiContext.h"
#include "platform/win/CaseFold.h"

#include <algorithm>
#include <atomic>

namespace SOUI
{
namespace
{
// Shrinks rc by the widths in by. Edges that would cross give an empty rectangle instead of an
// inverted one: 0 to 10 with 8 off the left and 5 off the right becomes 8 to 8.
CRect Deflate(const CRect& rc, const CRect& by)
{
    CRect r(rc.left + by.left, rc.top + by.top, rc.right - by.right, rc.bottom - by.bottom);
    r.right = std::max(r.right, r.left);
    r.bottom = std::max(r.bottom, r.top);
    return r;
}

// What this thread is building from markup: the layouts included on the way here (outermost
// first) and how deep the windows nest. A layout that includes itself, directly or through
// others, or markup nested past any real layout would recurse until the stack runs out.
thread_local std::vector<SStringW> t_includeChain;
// Counts the CreateChildrenFrom calls in progress, so an include takes up a level just as a nested
// window does.
thread_local int t_nesting = 0;
constexpr int kMaxNesting = 256;

// Gives the level back on every way out of the scope, the early return past the limit included.
struct NestingGuard
{
    NestingGuard() { ++t_nesting; }
    ~NestingGuard() { --t_nesting; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
};

// Keeps a layout's key on the chain just while its content is built, so the same layout may be
// included again later beside it.
struct IncludeGuard
{
    explicit IncludeGuard(const SStringW& key) { t_includeChain.push_back(key); }
    ~IncludeGuard() { t_includeChain.pop_back(); }
    IncludeGuard(const IncludeGuard&) = delete;
    IncludeGuard& operator=(const IncludeGuard&) = delete;
};
} // namespace

// The flag is shared so that whoever holds a copy can still read it after the window is gone.
SWindow::SWindow() : m_alive(std::make_shared<bool>(true))
{
    static std::atomic<DWORD> next{0};
    m_swnd = ++next;
    // Lets the layout ask for the wrapped height at a width it has chosen. The callback captures
    // this, so the node must stay with its own window.
    m_layout.heightAt = [this](int width) { return GetDesiredHeight(width); };
}

// The flag falls first, so that code called from here on already sees the window as gone.
SWindow::~SWindow()
{
    *m_alive = false;
    Detach();
    // A child's destructor calls Detach, which would edit the parent's list during the walk.
    // Moving the list away and clearing each child's m_parent prevents that.
    const std::vector<SWindow*> children = std::move(m_children);
    for (SWindow* c : children)
    {
        c->m_parent = nullptr;
        delete c;
    }
}

// GetClassName is static, so this level tests its own name and leaves the remaining ones to the
// base.
BOOL SWindow::IsClass(const wchar_t* name) const
{
    return name && StrEqualNoCase(name, GetClassName()) ? TRUE : SObject::IsClass(name);
}

// Unlinks the window without deleting it; whoever calls this owns it afterwards.
void SWindow::Detach()
{
    if (!m_parent)
        return;
    auto& siblings = m_parent->m_children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    // The parent's layout node holds raw pointers to its children's nodes, so it is rebuilt at
    // once; otherwise it would point into a window that may be deleted next.
    m_parent->SyncLayoutTree();
    m_parent->RequestLayout();
    m_parent = nullptr;
}

// Takes ownership of child. With children A and B, inserting after A gives A, child, B;
// ICWND_FIRST puts it in front, and an "after" that is not a child here puts it at the end.
void SWindow::InsertChild(SWindow* child, SWindow* after)
{
    if (!child || child == this)
        return;
    child->Detach(); // moving a child between parents
    if (after == ICWND_FIRST)
        m_children.insert(m_children.begin(), child);
    else
    {
        auto it = std::find(m_children.begin(), m_children.end(), after);
        m_children.insert(it == m_children.end() ? m_children.end() : it + 1, child);
    }
    child->m_parent = this;
    SyncLayoutTree();
    RequestLayout();
}

// Hands the child back to the caller, who owns it from then on.
bool SWindow::RemoveChild(SWindow* child)
{
    if (!child || child->m_parent != this)
        return false;
    child->Detach();
    return true;
}

// Deletes only a direct child: RemoveChild refuses a window with another parent.
bool SWindow::DestroyChild(SWindow* child)
{
    if (!RemoveChild(child))
        return false;
    delete child;
    return true;
}

SWindow* SWindow::GetRoot()
{
    SWindow* w = this;
    while (w->m_parent)
        w = w->m_parent;
    return w;
}

// Mirrors one level, in the order of m_children. It must run after each change to that list; Move
// repeats it for the whole subtree.
void SWindow::SyncLayoutTree()
{
    m_layout.children.clear();
    for (SWindow* c : m_children)
        m_layout.children.push_back(&c->m_layout);
}

// Searches depth first in child order, so a match inside the first child comes before the second
// child itself. The window it is called on is not tested.
SWindow* SWindow::FindChildByName(const SStringW& name)
{
    if (name.empty())
        return nullptr;
    for (SWindow* c : m_children)
    {
        if (c->m_name == name)
            return c;
        if (SWindow* found = c->FindChildByName(name))
            return found;
    }
    return nullptr;
}

// Uses the same order as the search by name.
SWindow* SWindow::FindChildByID(int id)
{
    for (SWindow* c : m_children)
    {
        if (c->m_id == id)
            return c;
        if (SWindow* found = c->FindChildByID(id))
            return found;
    }
    return nullptr;
}

// m_text stays untranslated; the translation is looked up anew on each call, under the context of
// the tree.
SStringW SWindow::GetWindowText(BOOL bRawText) const
{
    if (bRawText)
        return m_text;
    return SUiContext::Get().Translators().tr(m_text, GetTrContext());
}

// The root's context counts, not this window's own. A root without one asks its context owner,
// whose root may in turn ask further.
SStringW SWindow::GetTrContext() const
{
    const SWindow* root = this;
    while (root->m_parent)
        root = root->m_parent;
    if (root->m_trCtx.empty())
        if (const SWindow* owner = root->GetContextOwner())
            return owner->GetTrContext();
    return root->m_trCtx;
}

SStringW SWindow::GetToolTipText() const
{
    return SUiContext::Get().Translators().tr(m_tip, GetTrContext());
}

SStringW SWindow::TrText(const SStringW& text) const
{
    return SUiContext::Get().Translators().tr(text, GetTrContext());
}

// Timers belong to the host, so without one the call answers FALSE.
BOOL SWindow::SetTimer(UINT id, UINT elapseMs)
{
    SHostWnd* host = SHostWnd::FromWindow(this);
    return host && host->Timers().SetTimer(this, id, elapseMs) ? TRUE : FALSE;
}

BOOL SWindow::KillTimer(UINT id)
{
    SHostWnd* host = SHostWnd::FromWindow(this);
    return host && host->Timers().KillTimer(this, id) ? TRUE : FALSE;
}

void SWindow::SetWindowText(const SStringW& text)
{
    m_text = text;
    RequestLayout(); // a -1 size follows its text
    Invalidate();
}

// With checkParent the walk reaches the root and one hidden ancestor is enough for FALSE; without
// it the loop ends after this window.
BOOL SWindow::IsVisible(BOOL checkParent) const
{
    for (const SWindow* w = this; w; w = checkParent ? w->m_parent : nullptr)
        if (!w->m_visible)
            return FALSE;
    return TRUE;
}

void SWindow::SetVisible(BOOL visible, BOOL)
{
    // Kept so that WM_SHOWWINDOW goes out on a real change only; the layout request and the
    // repaint happen either way.
    const BOOL was = m_visible;
    m_visible = visible ? TRUE : FALSE;
    if (!m_visible)
    {
        // Cleared so that the window does not look hovered or pushed when it is shown again.
        ModifyState(0, WndFlag_Hover | WndFlag_PushDown, FALSE);
        DropInput();
    }
    // The layout reads its own flag, which has to follow m_visible.
    m_layout.visible = m_visible != FALSE;
    if (m_parent)
        m_parent->RequestLayout();
    // Shown or hidden, the place it covers changes.
    InvalidateRect(m_layout.rect);
    // The window and (through the base's WM_SHOWWINDOW) its children hear of it.
    if (was != m_visible)
        SendSwndMessage(WM_SHOWWINDOW, m_visible, 0);
}

// The bit is kept per window. A child of a disabled parent need not carry it, so pass checkParent
// to learn whether input is blocked from above.
BOOL SWindow::IsDisabled(BOOL checkParent) const
{
    for (const SWindow* w = this; w; w = checkParent ? w->m_parent : nullptr)
        if (w->m_state & WndFlag_Disable)
            return TRUE;
    return FALSE;
}

void SWindow::EnableWindow(BOOL enable, BOOL update)
{
    if (enable)
    {
        ModifyState(0, WndFlag_Disable, update);
        return;
    }
    // One call sets and clears the bits together, so handlers get a single state event.
    ModifyState(WndFlag_Disable, WndFlag_Hover | WndFlag_PushDown, update);
    DropInput();
}

void SWindow::DropInput()
{
    // A window that can no longer take input keeps neither the mouse nor the keys.
    SHostWnd* host = SHostWnd::FromWindow(this);
    if (!host)
        return;
    // Walks up from the holder, so the mouse is also released when a descendant of this window
    // holds it.
    for (SWindow* w = host->GetCapture(); w; w = w->m_parent)
        if (w == this)
        {
            host->ReleaseCapture();
            break;
        }
    // The same walk for the focus, so a focused descendant loses it too.
    for (SWindow* w = host->GetFocus(); w; w = w->m_parent)
        if (w == this)
        {
            host->SetFocus(nullptr);
            break;
        }
}

// Bits are removed before others are added, so one named in both ends up set. Returns the former
// state; when nothing changed, there is neither a repaint nor an event.
DWORD SWindow::ModifyState(DWORD add, DWORD remove, BOOL update)
{
    const DWORD old = m_state;
    m_state = (m_state & ~remove) | add;
    if (m_state == old)
        return old;
    if (update)
        Invalidate();
    // Fired last, and only a local is read afterwards, because a handler may destroy this window.
    EventSwndStateChanged e(this, old, m_state);
    FireEvent(e);
    return old;
}

void SWindow::SetCheck(BOOL checked)
{
    if (checked)
        ModifyState(WndFlag_Check, 0);
    else
        ModifyState(0, WndFlag_Check);
}

// Picks the picture index: 0 normal, 1 hovered, 2 pushed, 3 disabled, with disabled winning over
// pushed and pushed over hovered. On a skin of 8 states a check adds 4, so checked and hovered
// gives 5; on a smaller one it gives 2.
int SWindow::SkinStateOf(ISkinObj* skin) const
{
    int state = 0;
    if (m_state & WndFlag_Disable)
        state = 3;
    else if (m_state & WndFlag_PushDown)
        state = 2;
    else if (m_state & WndFlag_Hover)
        state = 1;
    if (m_state & WndFlag_Check)
    {
        if (skin && skin->GetStates() >= 8)
            state += 4;
        else if (state < 2)
            state = 2; // a checked button on a 4-state skin looks pushed
    }
    // An index the skin does not have falls back: disabled is 3, which a 3-state skin lacks, so it
    // draws 0.
    if (skin && state >= skin->GetStates())
        state = (m_state & WndFlag_Check) && skin->GetStates() >= 8 ? 4 : 0;
    return state;
}

void SWindow::SetFocus()
{
    if (SHostWnd* host = SHostWnd::FromWindow(this))
        host->SetFocus(this);
}

BOOL SWindow::IsFocused() const
{
    SHostWnd* host = SHostWnd::FromWindow(const_cast<SWindow*>(this));
    return host && host->GetFocus() == this ? TRUE : FALSE;
}

// In a tree without a host the root is told instead, and IsCaptured asks the root in the same
// case.
void SWindow::SetCapture()
{
    if (SHostWnd* host = SHostWnd::FromWindow(this))
        host->SetCapture(this);
    else
        GetRoot()->OnRootCapture(this, TRUE);
}

void SWindow::ReleaseCapture()
{
    SHostWnd* host = SHostWnd::FromWindow(this);
    // A window that does not hold the host's capture leaves it with its holder.
    if (host && host->GetCapture() == this)
        host->ReleaseCapture();
    else if (!host)
        GetRoot()->OnRootCapture(this, FALSE);
}

BOOL SWindow::IsCaptured() const
{
    SHostWnd* host = SHostWnd::FromWindow(const_cast<SWindow*>(this));
    if (!host)
        return const_cast<SWindow*>(this)->GetRoot()->GetRootCapture() == this ? TRUE : FALSE;
    return host->GetCapture() == this ? TRUE : FALSE;
}

HWND SWindow::GetHostHwnd()
{
    SHostWnd* host = SHostWnd::FromWindow(this);
    return host ? host->m_hWnd : nullptr;
}

// Builds the font on first use and keeps it for one scale. Setting m_font to null, as the "font"
// attribute and OnScaleChanged do, forces a new one.
IFont* SWindow::GetFont() const
{
    const int scale = GetScale();
    if (m_font && m_fontScale == scale)
        return m_font;
    FontDesc desc = SUiContext::Get().GetDefaultFont();
    if (!m_fontText.empty())
        FontDesc::Parse(m_fontText, desc, SUiContext::Get().GetDefaultFont());
    // Scaled from the unscaled description, not from the previous font, so rounding does not add
    // up over several changes of scale.
    desc.size = ScaleByPercent(desc.size, scale);
    m_font = nullptr;
    // Without a factory the result is null, and the next call tries again, since a null font does
    // not count as cached.
    if (IRenderFactory* f = SUiContext::Get().RenderFactory())
        f->CreateFont(&m_font, desc);
    m_fontScale = scale;
    return m_font;
}

// A state without a colour of its own falls back to m_colorText, not to the next state: pushed and
// hovered with just a hover colour set gives m_colorText.
COLORREF SWindow::GetTextColorByState() const
{
    COLORREF c = CR_INVALID;
    if (m_state & WndFlag_Disable)
        c = m_colorTextDisable;
    else if (m_state & WndFlag_PushDown)
        c = m_colorTextPush;
    else if (m_state & WndFlag_Hover)
        c = m_colorTextHover;
    return c == CR_INVALID ? m_colorText : c;
}

UINT SWindow::GetTextFormat() const
{
    UINT f = static_cast<UINT>(m_textAlign);
    f |= m_multiLines ? DT_WORDBREAK : DT_SINGLELINE;
    // A negative m_valign means that none was set: wrapped text then starts at the top and a
    // single line is centred.
    const int v = m_valign >= 0 ? m_valign : (m_multiLines ? static_cast<int>(DT_TOP) : static_cast<int>(DT_VCENTER));
    f |= static_cast<UINT>(v);
    if (m_dotted)
        f |= DT_END_ELLIPSIS;
    return f;
}

CRect SWindow::GetClientRect() const
{
    return Deflate(m_layout.rect, SLayout::ParseEdges(m_layout.padding, GetScale()));
}

// The inset lies inside the padding: at 100 percent a window from 0 to 100 with padding 10 and
// inset 5 has its text between 15 and 85.
CRect SWindow::GetTextRect() const
{
    return Deflate(GetClientRect(), SLayout::ParseEdges(m_inset, GetScale()));
}

CSize SWindow::MeasureWindowText(const SStringW& text) const
{
    // Empty text asks for no room at all, not even for the padding.
    if (text.empty())
        return CSize();
    const int scale = GetScale();
    const CRect pad = SLayout::ParseEdges(m_layout.padding, scale);
    const CRect inset = SLayout::ParseEdges(m_inset, scale);
    const int extraW = pad.left + pad.right + inset.left + inset.right;
    const int extraH = pad.top + pad.bottom + inset.top + inset.bottom;
    int maxWidth = -1;
    UINT format = DT_SINGLELINE;
    if (m_multiLines)
    {
        format = DT_WORDBREAK;
        // m_maxWidth limits the whole window, so the edges come off before wrapping: at 100
        // percent, 200 with 10 on either side wraps at 180. The lower bound of 1 keeps the limit
        // from becoming zero or negative.
        if (m_maxWidth > 0)
            maxWidth = std::max(1, ScaleByPercent(m_maxWidth, scale) - extraW);
    }
    const CSize s = MeasureTextWith(GetFont(), text, maxWidth, format);
    return CSize(s.cx + extraW, s.cy + extraH);
}

CSize SWindow::GetDesiredSize() const
{
    return MeasureWindowText(GetWindowText());
}

// Answers the layout's question for the height at a given width; -1 says that the height does not
// depend on it, as for a single line or empty text.
int SWindow::GetDesiredHeight(int width) const
{
    if (!m_multiLines)
        return -1;
    const SStringW text = GetWindowText();
    if (text.empty())
        return -1;
    const int scale = GetScale();
    const CRect pad = SLayout::ParseEdges(m_layout.padding, scale);
    const CRect inset = SLayout::ParseEdges(m_inset, scale);
    // The edges come off the width and are added back to the height. With 10 on each side, a width
    // of 120 wraps at 100, and text 48 high gives 68.
    const int inner = std::max(1, width - pad.left - pad.right - inset.left - inset.right);
    return MeasureTextWith(GetFont(), text, inner, DT_WORDBREAK).cy + pad.top + pad.bottom + inset.top + inset.bottom;
}

void SWindow::DrawWindowText(IRenderTarget* rt, const SStringW& text)
{
    if (text.empty())
        return;
    CRect box = GetTextRect();
    IFont* old = rt->GetCurrentFont();
    // Holds a reference so that the former font still exists when it is put back, even if the
    // target lets go of it in SetFont.
    CAutoRefPtr<IFont> keep = old;
    rt->SetFont(GetFont());
    const COLORREF oldColor = rt->SetTextColor(GetTextColorByState());
    rt->DrawText(text, &box, GetTextFormat());
    rt->SetTextColor(oldColor);
    rt->SetFont(keep);
}

// Handlers tell senders apart by id or name, so a window with neither fires no command.
void SWindow::OnClick()
{
    if (m_id != 0 || !m_name.empty())
        FireCommand();
}

// The font is just dropped here; GetFont makes the new one when it is next needed.
void SWindow::OnScaleChanged(int)
{
    m_font = nullptr;
    RescaleSkin(m_skin);
    Invalidate();
}

// Writes skin only on success. An empty name succeeds and clears it, while an unknown name returns
// false and leaves the former skin in place.
bool SWindow::LookUpSkin(const SStringW& name, CAutoRefPtr<ISkinObj>& skin) const
{
    CAutoRefPtr<ISkinObj> found;
    if (!name.empty() && !(found = SUiContext::Get().Skins().GetSkin(name, GetScale())))
        return false;
    skin = found;
    return true;
}

// A skin whose Scale gives null is kept as it is.
void SWindow::RescaleSkin(CAutoRefPtr<ISkinObj>& skin) const
{
    if (skin)
        if (CAutoRefPtr<ISkinObj> scaled = skin->Scale(GetScale()))
            skin = scaled;
}

ULONG_PTR SWindow::SetUserData(ULONG_PTR data)
{
    const ULONG_PTR old = m_userData;
    m_userData = data;
    return old;
}

// The root's scale holds for the whole tree. A window moved into another tree takes on that scale,
// which GetFont notices by comparing m_fontScale.
int SWindow::GetScale() const
{
    const SWindow* root = this;
    while (root->m_parent)
        root = root->m_parent;
    return root->m_scale;
}

// Nothing is laid out here. Several changes in a row raise the count, and one Move of the root
// answers them together.
void SWindow::RequestLayout()
{
    SWindow* root = GetRoot();
    ++root->m_pendingLayouts;
    // The host carries the layout out before it paints next, so a paint must come.
    if (root->m_onInvalidate)
        root->m_onInvalidate();
}

// True for each window of the tree while a Move runs in it, the handlers it calls included. It is
// a depth, not a flag, because such a handler may start another Move.
bool SWindow::IsInLayout() const
{
    const SWindow* root = this;
    while (root->m_parent)
        root = root->m_parent;
    return root->m_layoutDepth > 0;
}

// Lays out this window and its subtree at rc: sync the nodes, measure, arrange, invalidate what
// moved, then tell those windows. The order matters, as each step uses the results of the one
// before.
void SWindow::Move(const CRect& rc)
{
    // A handler told of its new place may take the window out of its tree or destroy the tree.
    SWindow* root = GetRoot();
    const std::shared_ptr<bool> rootAlive = root->m_alive;
    ++root->m_layoutDepth;
    SyncLayoutTree();
    // Every window's node mirrors its children before the layout walks the tree.
    std::vector<SWindow*> stack(m_children.begin(), m_children.end());
    // Holds the old rectangles, with parents ahead of their children, so walking it backwards
    // measures children first. The first entry is this window, which is not measured because the
    // caller gives its rectangle.
    std::vector<std::pair<SWindow*, CRect>> before{{this, m_layout.rect}};
    while (!stack.empty())
    {
        SWindow* w = stack.back();
        stack.pop_back();
        w->SyncLayoutTree();
        before.emplace_back(w, w->m_layout.rect);
        stack.insert(stack.end(), w->m_children.begin(), w->m_children.end());
    }
    // Children before their parents: a container's content size may be made of its children's.
    for (auto it = before.rbegin(); it + 1 != before.rend(); ++it)
        it->first->m_layout.content = it->first->GetDesiredSize();
    SLayout::Arrange(m_layout, rc, GetScale());
    // Only the whole tree's layout answers every request; one of a part leaves the others pending.
    if (this == root)
        m_pendingLayouts = 0;
    // Where a window moved, both its old and its new place need painting.
    std::vector<std::pair<SWindow*, std::shared_ptr<bool>>> moved;
    // Compared before OnRelayout is called, since a handler may destroy windows that this list
    // still points to. The list of moved windows carries their flags for that reason.
    for (const auto& [w, old] : before)
        if (!(w->m_layout.rect == old))
        {
            InvalidateRect(old);
            w->Invalidate();
            moved.emplace_back(w, w->m_alive);
        }
    // Told once the whole tree is in place; a window may go while another is told.
    for (const auto& [w, alive] : moved)
        if (*alive)
            w->OnRelayout(w->m_layout.rect);
    // The root may have gone during the handlers; its counter is touched only if it still exists.
    if (*rootAlive)
        --root->m_layoutDepth;
}

BOOL SWindow::OnRelayout(const CRect& rcWnd)
{
    // A move alone is no new size.
    if (rcWnd.Size() != m_sizeTold)
    {
        // Stored before the event, so a handler that lays out again at the same size does not set
        // it off twice.
        m_sizeTold = rcWnd.Size();
        EventSwndSize e(this, m_sizeTold);
        FireEvent(e);
    }
    return TRUE;
}

// The place stays the same while the contents are measured and arranged again.
void SWindow::UpdateLayout()
{
    Move(m_layout.rect);
}

// Names arrive in lower case from SetAttribute. Branches that can change the size return S_OK,
// which outside loading leads to a layout request; the others fall through to S_FALSE and repaint
// by themselves where the look changes.
HRESULT SWindow::OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading)
{
    if (name == L"tip")
    {
        m_tip = value;
        return S_FALSE;
    }
    if (name == L"accel")
    {
        const DWORD key = SAccelerator::TranslateAccelKey(value);
        // An empty value clears the key; a text that gives no key is refused and the former key
        // stays.
        if (!key && !value.empty())
            return E_FAIL;
        m_accel = key;
        return S_FALSE;
    }
    // Asked before the names below, so a name the layout takes does not reach them.
    if (m_layout.SetAttribute(name, value))
        return S_OK;
    if (name == L"name")
        m_name = value;
    else if (name == L"id")
    {
        int id = 0;
        if (!TryParseInt(value, id))
            return E_FAIL;
        m_id = id;
    }
    else if (name == L"text")
    {
        m_text = value;
        return S_OK;
    }
    else if (name == L"colorbkgnd" || name == L"colortext" || name == L"colortexthover" ||
             name == L"colortextpush" || name == L"colortextdisable")
    {
        // Parsed into a local first, so a refused colour leaves the current one in place.
        COLORREF c = 0;
        if (!ParseColor(value, c, &SUiContext::Get().Colors()))
            return E_FAIL;
        COLORREF& slot = name == L"colorbkgnd"       ? m_colorBkgnd
                         : name == L"colortext"      ? m_colorText
                         : name == L"colortexthover" ? m_colorTextHover
                         : name == L"colortextpush"  ? m_colorTextPush
                                                     : m_colorTextDisable;
        slot = c;
        Invalidate();
    }
    else if (name == L"font")
    {
        // Parsed here just to refuse a bad text; GetFont parses it again when it builds the font
        // at the current scale. An empty text goes back to the default font.
        FontDesc desc;
        if (!value.empty() && !FontDesc::Parse(value, desc, SUiContext::Get().GetDefaultFont()))
            return E_FAIL;
        m_fontText = value;
        m_font = nullptr;
        return S_OK;
    }
    else if (name == L"multilines")
    {
        m_multiLines = ParseBool(value);
        return S_OK;
    }
    else if (name == L"dotted")
    {
        m_dotted = ParseBool(value);
        Invalidate();
    }
    else if (name == L"maxwidth")
    {
        int v = 0;
        if (!TryParseInt(value, v))
            return E_FAIL;
        m_maxWidth = v;
        return S_OK;
    }
    else if (name == L"inset")
    {
        m_inset = value;
        return S_OK;
    }
    else if (name == L"valign")
    {
        const SStringW v = StrLower(StrTrim(value));
        if (v == L"top")
            m_valign = DT_TOP;
        else if (v == L"middle" || v == L"center")
            m_valign = DT_VCENTER;
        else if (v == L"bottom")
            m_valign = DT_BOTTOM;
        else
            return E_FAIL;
        Invalidate();
    }
    else if (name == L"cursor")
        m_cursor = value;
    else if (name == L"checked")
        SetCheck(ParseBool(value));
    else if (name == L"skin")
    {
        // An empty skin takes the skin away (a class may say skin="").
        if (value.empty())
            m_skin = nullptr;
        else if (!(m_skin = SUiContext::Get().Skins().GetSkin(value, GetScale())))
            return E_FAIL;
        Invalidate();
    }
    else if (name == L"align")
        m_textAlign = value == L"center" ? DT_CENTER : value == L"right" ? DT_RIGHT : DT_LEFT;
    else if (name == L"trctx")
        m_trCtx = value;
    else if (name == L"show" || name == L"visible")
    {
        SetVisible(ParseBool(value), !bLoading);
        return S_OK;
    }
    else if (name == L"enable")
        EnableWindow(ParseBool(value) ? TRUE : FALSE, !bLoading);
    else if (name == L"msgtransparent")
        m_msgTransparent = ParseBool(value) ? TRUE : FALSE;
    else if (name == L"focusable")
        m_focusable = ParseBool(value) ? TRUE : FALSE;
    else if (name == L"data")
        m_userData = static_cast<ULONG_PTR>(static_cast<LONG_PTR>(ParseInt(value)));
    else
        return SObject::OnAttribute(name, value, bLoading);
    return S_FALSE;
}

// SetAttribute calls this outside loading only, so loading an element does not request a layout
// for each attribute.
void SWindow::OnAttributeChanged(const SStringW&, HRESULT hr)
{
    if (hr == S_OK)
        RequestLayout();
}

// The window's own attributes are complete, and OnInitFinished has run, before the children from
// the markup are made.
BOOL SWindow::InitFromXml(SXmlNode node)
{
    if (!SObject::InitFromXml(node))
        return FALSE;
    return CreateChildren(node);
}

BOOL SWindow::CreateChildren(SXmlNode node)
{
    CreateChildrenFrom(node);
    return TRUE;
}

void SWindow::CreateChildrenFrom(SXmlNode parent)
{
    const NestingGuard nesting;
    // Elements nested too deep are left out, while the levels above them stand.
    if (t_nesting > kMaxNesting)
        return;
    for (SXmlNode n : parent.Children())
    {
        const SStringW tag = n.Name();
        if (StrEqualNoCase(tag, L"include"))
        {
            const SStringW src = n.Attribute(L"src");
            // Folded so that the same layout spelled in another case is still recognised on the
            // chain.
            const SStringW key = FoldCase(src);
            // An include already on the chain is left out; the rest of the layout stands.
            if (std::find(t_includeChain.begin(), t_includeChain.end(), key) != t_includeChain.end())
                continue;
            SXmlDoc doc;
            if (SUiContext::Get().Providers().LoadXml(src, doc) && doc.Root())
            {
                const IncludeGuard on(key);
                // The included root serves as a wrapper: its children become children of this
                // window and its own attributes are not read.
                CreateChildrenFrom(doc.Root());
            }
            continue;
        }
        SObject* obj = SObjectFactory::Get().CreateObject(tag);
        auto* child = dynamic_cast<SWindow*>(obj);
        if (!child)
        {
            delete obj; // a skin or an element the layout uses for something else
            continue;
        }
        // Inserted before its attributes load, so that lookups through the root, such as the scale
        // a skin is fetched at, already see the tree it belongs to.
        InsertChild(child);
        child->InitFromXml(n);
    }
}

BOOL SWindow::CreateChildren(const SStringW& xml)
{
    SXmlDoc doc;
    if (!doc.LoadString(xml) || !doc.Root())
        return FALSE;
    // The markup is either one element or a wrapper holding several.
    SXmlNode root = doc.Root();
    // A registered root name gives one child with its attributes. Otherwise the root is a wrapper,
    // and its elements are added directly.
    if (SObjectFactory::Get().IsRegistered(root.Name()) && !StrEqualNoCase(root.Name(), L"include"))
    {
        SObject* obj = SObjectFactory::Get().CreateObject(root.Name());
        auto* child = dynamic_cast<SWindow*>(obj);
        if (!child)
        {
            // The name is registered, but for something other than a window, such as a skin.
            delete obj;
            return FALSE;
        }
        InsertChild(child);
        child->InitFromXml(root);
        return TRUE;
    }
    CreateChildrenFrom(root);
    return TRUE;
}

// Returns TRUE for a message taken here; result stays 0 for all of them.
BOOL SWindow::ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    result = 0;
    switch (msg)
    {
    case WM_SHOWWINDOW:
    {
        // As for child windows: the children hear that their parent opened or closed.
        std::vector<std::pair<SWindow*, std::shared_ptr<bool>>> children;
        // A child told of the change may destroy a sibling or change m_children, so the walk uses
        // a copy with each child's flag.
        for (SWindow* c : m_children)
            children.emplace_back(c, c->m_alive);
        for (const auto& [c, alive] : children)
            if (*alive)
                c->SendSwndMessage(WM_SHOWWINDOW, wParam, wParam ? SW_PARENTOPENING : SW_PARENTCLOSING);
        return TRUE;
    }
    case UM_SET_SCALE:
    {
        const int scale = NormalizeScale(static_cast<int>(wParam));
        if (scale != m_scale)
        {
            m_scale = scale;
            // Every window looks again at its fonts and skins, then sizes in dp follow.
            std::vector<SWindow*> walk{this};
            // The list grows while it is walked, so it is indexed: an insertion may move the
            // storage and would invalidate iterators. Parents come before their children.
            for (size_t i = 0; i < walk.size(); ++i)
            {
                walk[i]->OnScaleChanged(scale);
                walk.insert(walk.end(), walk[i]->m_children.begin(), walk[i]->m_children.end());
            }
            // A null rectangle means that there is no layout to redo yet; the first Move uses the
            // new scale anyway.
            if (!m_layout.rect.IsRectNull())
                UpdateLayout();
        }
        return TRUE;
    }
    case WM_MOUSEHOVER:
        ModifyState(WndFlag_Hover, 0);
        return TRUE;
    case WM_MOUSELEAVE:
        ModifyState(0, WndFlag_Hover);
        return TRUE;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        // With the capture held, the button's release arrives here even when the pointer has left
        // the window.
        SetCapture();
        ModifyState(WndFlag_PushDown, 0);
        return TRUE;
    case WM_MOUSEMOVE:
        if (IsCaptured())
        {
            // Held down, the window looks pushed only while the pointer is over it.
            const POINT p = PointOf(lParam);
            if (m_layout.rect.PtInRect(p))
                ModifyState(WndFlag_PushDown | WndFlag_Hover, 0);
            else
                ModifyState(0, WndFlag_PushDown | WndFlag_Hover);
        }
        return TRUE;
    case WM_LBUTTONUP:
    {
        // Both are read first, because the two calls below clear them.
        const bool held = IsCaptured() != FALSE;
        const bool pushed = (m_state & WndFlag_PushDown) != 0;
        ReleaseCapture();
        ModifyState(0, WndFlag_PushDown);
        const POINT p = PointOf(lParam);
        // A click needs the press to have begun here, the pointer to be inside on release, and no
        // disabled window up to the root. It comes last, as a handler may destroy this window.
        if (held && pushed && m_layout.rect.PtInRect(p) && !IsDisabled(TRUE))
            OnClick();
        return TRUE;
    }
    default:
        break;
    }
    (void)wParam;
    return FALSE;
}

// Calls the handler directly, without a queue; pbHandled may be null.
LRESULT SWindow::SendSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, BOOL* pbHandled)
{
    LRESULT result = 0;
    const BOOL handled = ProcessSwndMessage(msg, wParam, lParam, result);
    if (pbHandled)
        *pbHandled = handled;
    return result;
}

void SWindow::FireEvent(EventArgs& e)
{
    // Filled in once, so the event keeps its sender's id and name while it climbs. If the sender
    // has neither, the first ancestor that has one fills them in.
    if (e.idFrom == 0 && e.nameFrom.empty())
    {
        e.idFrom = m_id;
        e.nameFrom = m_name;
    }
    // A handler may destroy this window (or its parents): stop once it is gone.
    const std::shared_ptr<bool> alive = m_alive;
    m_events.FireEvent(e);
    if (!*alive || !e.bubbleUp || !m_parent)
        return;
    m_parent->FireEvent(e);
}

void SWindow::Invalidate()
{
    InvalidateRect(m_layout.rect);
}

// The root keeps one bounding rectangle, not a list: 0,0,10,10 and then 90,90,100,100 make
// 0,0,100,100. The host is notified on each call, not just on the first.
void SWindow::InvalidateRect(const CRect& rc)
{
    if (rc.IsRectEmpty())
        return;
    SWindow* root = GetRoot();
    const bool first = root->m_invalid.IsRectEmpty();
    if (first)
        root->m_invalid = rc;
    else
        root->m_invalid.UnionRect(root->m_invalid, rc);
    if (root->m_onInvalidate)
        root->m_onInvalidate();
}

// Hands the collected area over and resets it, so what is invalidated afterwards starts a new one.
CRect SWindow::TakeInvalidRect()
{
    SWindow* root = GetRoot();
    const CRect r = root->m_invalid;
    root->m_invalid = CRect();
    return r;
}

void SWindow::OnPaint(IRenderTarget* rt)
{
    const CRect rc = m_layout.rect;
    // A top byte of 0 in the colour means no fill, so whatever was drawn underneath stays visible.
    if ((m_colorBkgnd >> 24) != 0)
        rt->FillSolidRect(rc, m_colorBkgnd);
    if (m_skin)
        m_skin->DrawByState(rt, rc, SkinStateOf(m_skin));
    if (!m_parent)
        return; // a root's text is its host's title
    DrawWindowText(rt, GetWindowText());
}

// Draws the window, then its children in list order, so later siblings lie on top. A hidden
// window, or one outside the area, takes its whole subtree with it.
void SWindow::PaintTree(IRenderTarget* rt, const CRect& area)
{
    if (!m_visible)
        return;
    CRect clip;
    if (!clip.IntersectRect(area, m_layout.rect))
        return;
    // There must be no return between here and PopClip, or the clip would stay on for the siblings
    // drawn next.
    rt->PushClipRect(clip);
    OnPaint(rt);
    CRect inner;
    // Children are held to the client area, so they cannot paint over the padding: a clip of 0 to
    // 50 and a client area of 10 to 90 leave them 10 to 50.
    if (inner.IntersectRect(clip, GetClientRect()))
        for (SWindow* c : m_children)
            c->PaintTree(rt, inner);
    rt->PopClip();
}

// Fires without the test for an id or name that OnClick makes.
void SWindow::FireCommand()
{
    EventArgs e(this, EVT_CMD);
    FireEvent(e);
}
} // namespace SOUI
