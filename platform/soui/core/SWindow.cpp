#include "platform/soui/core/SWindow.h"

#include "platform/soui/base/SUnits.h"
#include "platform/soui/core/SAccelerator.h"
#include "platform/soui/core/SHostWnd.h"
#include "platform/soui/core/SObjectFactory.h"
#include "platform/soui/res/SUiContext.h"

#include <algorithm>
#include <atomic>

namespace SOUI
{
SWindow::SWindow() : m_alive(std::make_shared<bool>(true))
{
    static std::atomic<DWORD> next{0};
    m_swnd = ++next;
}

SWindow::~SWindow()
{
    *m_alive = false;
    Detach();
    const std::vector<SWindow*> children = std::move(m_children);
    for (SWindow* c : children)
    {
        c->m_parent = nullptr;
        delete c;
    }
}

BOOL SWindow::IsClass(const wchar_t* name) const
{
    return name && StrEqualNoCase(name, GetClassName()) ? TRUE : SObject::IsClass(name);
}

void SWindow::Detach()
{
    if (!m_parent)
        return;
    auto& siblings = m_parent->m_children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    m_parent->SyncLayoutTree();
    m_parent->RequestLayout();
    m_parent = nullptr;
}

void SWindow::InsertChild(SWindow* child, SWindow* after)
{
    if (!child || child == this)
        return;
    child->Detach(); // moving a child between parents
    auto it = std::find(m_children.begin(), m_children.end(), after);
    m_children.insert(it == m_children.end() ? m_children.end() : it + 1, child);
    child->m_parent = this;
    SyncLayoutTree();
    RequestLayout();
}

bool SWindow::RemoveChild(SWindow* child)
{
    if (!child || child->m_parent != this)
        return false;
    child->Detach();
    return true;
}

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

void SWindow::SyncLayoutTree()
{
    m_layout.children.clear();
    for (SWindow* c : m_children)
        m_layout.children.push_back(&c->m_layout);
}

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

SStringW SWindow::GetWindowText(BOOL bRawText) const
{
    if (bRawText)
        return m_text;
    const SWindow* root = this;
    while (root->m_parent)
        root = root->m_parent;
    return SUiContext::Get().Translators().tr(m_text, root->m_trCtx);
}

SStringW SWindow::GetToolTipText() const
{
    const SWindow* root = this;
    while (root->m_parent)
        root = root->m_parent;
    return SUiContext::Get().Translators().tr(m_tip, root->m_trCtx);
}

SStringW SWindow::TrText(const SStringW& text) const
{
    const SWindow* root = this;
    while (root->m_parent)
        root = root->m_parent;
    return SUiContext::Get().Translators().tr(text, root->m_trCtx);
}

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

BOOL SWindow::IsVisible(BOOL checkParent) const
{
    for (const SWindow* w = this; w; w = checkParent ? w->m_parent : nullptr)
        if (!w->m_visible)
            return FALSE;
    return TRUE;
}

void SWindow::SetVisible(BOOL visible, BOOL)
{
    const BOOL was = m_visible;
    m_visible = visible ? TRUE : FALSE;
    m_layout.visible = m_visible != FALSE;
    if (m_parent)
        m_parent->RequestLayout();
    // Shown or hidden, the place it covers changes.
    InvalidateRect(m_layout.rect);
    // The window and (through the base's WM_SHOWWINDOW) its children hear of it.
    if (was != m_visible)
        SendSwndMessage(WM_SHOWWINDOW, m_visible, 0);
}

BOOL SWindow::IsDisabled(BOOL checkParent) const
{
    for (const SWindow* w = this; w; w = checkParent ? w->m_parent : nullptr)
        if (w->m_disabled)
            return TRUE;
    return FALSE;
}

void SWindow::EnableWindow(BOOL enable, BOOL)
{
    m_disabled = enable ? FALSE : TRUE;
}

ULONG_PTR SWindow::SetUserData(ULONG_PTR data)
{
    const ULONG_PTR old = m_userData;
    m_userData = data;
    return old;
}

int SWindow::GetScale() const
{
    const SWindow* root = this;
    while (root->m_parent)
        root = root->m_parent;
    return root->m_scale;
}

void SWindow::RequestLayout()
{
    ++GetRoot()->m_pendingLayouts;
}

void SWindow::Move(const CRect& rc)
{
    SyncLayoutTree();
    // Every window's node mirrors its children before the layout walks the tree.
    std::vector<SWindow*> stack(m_children.begin(), m_children.end());
    std::vector<std::pair<SWindow*, CRect>> before{{this, m_layout.rect}};
    while (!stack.empty())
    {
        SWindow* w = stack.back();
        stack.pop_back();
        w->SyncLayoutTree();
        w->m_layout.content = w->GetDesiredSize();
        before.emplace_back(w, w->m_layout.rect);
        stack.insert(stack.end(), w->m_children.begin(), w->m_children.end());
    }
    SLayout::Arrange(m_layout, rc, GetScale());
    GetRoot()->m_pendingLayouts = 0;
    // Where a window moved, both its old and its new place need painting.
    std::vector<std::pair<SWindow*, std::shared_ptr<bool>>> moved;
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
}

BOOL SWindow::OnRelayout(const CRect&)
{
    return TRUE;
}

void SWindow::UpdateLayout()
{
    Move(m_layout.rect);
}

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
        if (!key && !value.empty())
            return E_FAIL;
        m_accel = key;
        return S_FALSE;
    }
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
    else if (name == L"colorbkgnd" || name == L"colortext")
    {
        COLORREF c = 0;
        if (!ParseColor(value, c, &SUiContext::Get().Colors()))
            return E_FAIL;
        (name == L"colorbkgnd" ? m_colorBkgnd : m_colorText) = c;
        Invalidate();
    }
    else if (name == L"skin")
    {
        m_skin = SUiContext::Get().Skins().GetSkin(value, GetScale());
        if (!m_skin)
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
        m_disabled = ParseBool(value) ? FALSE : TRUE;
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

void SWindow::OnAttributeChanged(const SStringW&, HRESULT hr)
{
    if (hr == S_OK)
        RequestLayout();
}

BOOL SWindow::InitFromXml(SXmlNode node)
{
    if (!SObject::InitFromXml(node))
        return FALSE;
    CreateChildrenFrom(node);
    return TRUE;
}

void SWindow::CreateChildrenFrom(SXmlNode parent)
{
    for (SXmlNode n : parent.Children())
    {
        const SStringW tag = n.Name();
        if (StrEqualNoCase(tag, L"include"))
        {
            SXmlDoc doc;
            if (SUiContext::Get().Providers().LoadXml(n.Attribute(L"src"), doc) && doc.Root())
                CreateChildrenFrom(doc.Root());
            continue;
        }
        SObject* obj = SObjectFactory::Get().CreateObject(tag);
        auto* child = dynamic_cast<SWindow*>(obj);
        if (!child)
        {
            delete obj; // a skin or an element the layout uses for something else
            continue;
        }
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
    if (SObjectFactory::Get().IsRegistered(root.Name()) && !StrEqualNoCase(root.Name(), L"include"))
    {
        SObject* obj = SObjectFactory::Get().CreateObject(root.Name());
        auto* child = dynamic_cast<SWindow*>(obj);
        if (!child)
        {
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

BOOL SWindow::ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM, LRESULT& result)
{
    if (msg == WM_SHOWWINDOW)
    {
        // As for child windows: the children hear that their parent opened or closed.
        std::vector<std::pair<SWindow*, std::shared_ptr<bool>>> children;
        for (SWindow* c : m_children)
            children.emplace_back(c, c->m_alive);
        for (const auto& [c, alive] : children)
            if (*alive)
                c->SendSwndMessage(WM_SHOWWINDOW, wParam, wParam ? SW_PARENTOPENING : SW_PARENTCLOSING);
        result = 0;
        return TRUE;
    }
    if (msg == UM_SET_SCALE)
    {
        const int scale = NormalizeScale(static_cast<int>(wParam));
        if (scale != m_scale)
        {
            m_scale = scale;
            // Sizes in dp follow at once: lay out again at the new scale.
            if (!m_layout.rect.IsRectNull())
                UpdateLayout();
        }
        result = 0;
        return TRUE;
    }
    return FALSE;
}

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
    if ((m_colorBkgnd >> 24) != 0)
        rt->FillSolidRect(rc, m_colorBkgnd);
    if (m_skin)
        m_skin->DrawByState(rt, rc, 0);
    const SStringW text = GetWindowText();
    if (text.empty() || !m_parent)
        return; // a root's text is its host's title
    CRect box = rc;
    const COLORREF old = rt->SetTextColor(m_colorText);
    rt->DrawText(text, &box, m_textAlign | DT_VCENTER | DT_SINGLELINE);
    rt->SetTextColor(old);
}

void SWindow::PaintTree(IRenderTarget* rt, const CRect& area)
{
    if (!m_visible)
        return;
    CRect clip;
    if (!clip.IntersectRect(area, m_layout.rect))
        return;
    rt->PushClipRect(clip);
    OnPaint(rt);
    for (SWindow* c : m_children)
        c->PaintTree(rt, clip);
    rt->PopClip();
}

void SWindow::FireCommand()
{
    EventArgs e(this, EVT_CMD);
    FireEvent(e);
}
} // namespace SOUI
