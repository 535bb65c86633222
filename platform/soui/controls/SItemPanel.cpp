/*
 * Makes one list row a window tree of its own, linked to the list by its IItemContainer. The list
 * hands messages to DoFrameEvent, which picks the target control, tracks hover, press and focus,
 * and fires the click of the row. In the other direction, invalid areas, capture requests, wheel
 * messages and bubbling events go from the panel to the container. Handlers may destroy the panel
 * or a control, so alive flags are read again after calls that can run them.
 */
#include "platform/soui/controls/SItemPanel.h"

#include "platform/soui/base/SMsgPoint.h"
#include "platform/soui/core/SHostWnd.h"
#include "platform/soui/core/SWindowHit.h"
#include "platform/soui/res/SUiContext.h"

namespace SOUI
{
namespace
{
bool IsMouseMessage(UINT msg)
{
    // Wheel messages lie just past this range, so DoFrameEvent treats them like keys and
    // ProcessSwndMessage passes them to the list.
    return msg >= WM_MOUSEMOVE && msg <= WM_MBUTTONDBLCLK;
}
} // namespace

EventOfPanel::EventOfPanel(SItemPanel* panel, EventArgs* original)
    : EventArgs(panel, EVT_OFPANEL), pPanel(panel), pOrgEvt(original), iItem(static_cast<int>(panel->GetItemIndex()))
{
    // The wrapper carries the id and name of the control that fired, so a handler on the list can
    // tell the source without unwrapping. It only points to the original event, so it must not be
    // kept after the call.
    idFrom = original->idFrom;
    nameFrom = original->nameFrom;
}

SItemPanel::SItemPanel(IItemContainer* container) : m_container(container)
{
    // The panel is a root of its own: what its controls mark for painting goes to the list.
    SetInvalidateHandler(
        [this]
        {
            // The area is taken even when there is no container to tell.
            const CRect rc = TakeInvalidRect();
            if (m_container && !rc.IsRectEmpty())
                m_container->OnItemInvalidate(this, rc);
        });
}

SItemPanel::~SItemPanel()
{
    // The handler captures this, so it is removed before the members it uses are destroyed.
    SetInvalidateHandler(nullptr);
}

BOOL SItemPanel::IsClass(const wchar_t* name) const
{
    return name && StrEqualNoCase(name, GetClassName()) ? TRUE : SWindow::IsClass(name);
}

HRESULT SItemPanel::OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading)
{
    COLORREF* target = name == L"colornormal" ? &m_crNormal
                       : name == L"colorhover" ? &m_crHover
                       : name == L"colorselected" ? &m_crSelected
                                                  : nullptr;
    if (!target)
    {
        // The list reads the template's row sizes; on the panel they are no error.
        if (name == L"itemheight" || name == L"defheight")
            return S_FALSE;
        return SWindow::OnAttribute(name, value, bLoading);
    }
    COLORREF c = 0;
    // A colour that does not parse leaves the old one in force.
    if (!ParseColor(value, c, &SUiContext::Get().Colors()))
        return E_FAIL;
    *target = c;
    Invalidate();
    return S_FALSE;
}

void SItemPanel::ModifyItemState(DWORD add, DWORD remove)
{
    // Bits are removed before others are added, so a bit in both arguments ends up set.
    const DWORD next = (m_state & ~remove) | add;
    if (next == m_state)
        return;
    m_state = next;
    Invalidate();
}

void SItemPanel::OnPaint(IRenderTarget* rt)
{
    // A colour with zero alpha counts as not set and the next choice is tried: a checked and
    // hovered row without a selected colour shows the hover colour, else the normal one. If that
    // has no alpha either, nothing is filled.
    const COLORREF bk = (m_state & WndState_ItemCheck) && (m_crSelected >> 24) ? m_crSelected
                        : (m_state & WndState_ItemHover) && (m_crHover >> 24) ? m_crHover
                                                                               : m_crNormal;
    if (bk >> 24)
        rt->FillSolidRect(GetWindowRect(), bk);
    SWindow::OnPaint(rt);
}

SWindow* SItemPanel::HitChild(POINT pt)
{
    // Always gives a window: the panel itself stands for a point on no control.
    SWindow* w = GetClientRect().PtInRect(pt) ? DeepestChildAt(this, pt) : nullptr;
    return w ? w : this;
}

SWindow* SItemPanel::GetHoverChild() const
{
    return m_hover.Get();
}

void SItemPanel::SetHoverChild(SWindow* w)
{
    SWindow* old = m_hover.Get();
    if (old == w)
        return;
    // The new hover is stored before anyone is told, so a handler that asks for it or sets it
    // again sees the current state.
    m_hover.Set(w);
    auto tell = [](SWindow* target, UINT msg, int event)
    {
        const std::shared_ptr<const bool> alive = target->AliveFlag();
        target->SendSwndMessage(msg);
        if (!*alive)
            return;
        EventArgs e(target, event);
        // Hover events stay inside the row; without bubbling, FireEvent does not wrap them for the
        // list.
        e.bubbleUp = false;
        target->FireEvent(e);
    };
    if (old)
        tell(old, WM_MOUSELEAVE, EVT_MOUSE_LEAVE);
    if (w && *w->AliveFlag())
        tell(w, WM_MOUSEHOVER, EVT_MOUSE_HOVER);
}

BOOL SItemPanel::ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if ((msg == WM_MOUSEWHEEL || msg == WM_MOUSEHWHEEL) && m_container && m_container->GetContainerWindow())
    {
        BOOL handled = FALSE;
        result = m_container->GetContainerWindow()->SendSwndMessage(msg, wParam, lParam, &handled);
        return handled;
    }
    return SWindow::ProcessSwndMessage(msg, wParam, lParam, result);
}

void SItemPanel::OnRootCapture(SWindow* w, BOOL capture)
{
    if (capture)
    {
        m_pressed.Set(w);
        if (m_container)
            m_container->OnItemSetCapture(this, TRUE);
        return;
    }
    // A release by a control that is not the pressed one is ignored. While the left button is down
    // the container keeps its capture, and the button's release in DoFrameEvent ends it.
    if (m_pressed.Get() != w)
        return;
    m_pressed.Set(nullptr);
    if (!m_leftDown && m_container)
        m_container->OnItemSetCapture(this, FALSE);
}

void SItemPanel::ResetMouseState()
{
    // The old hover control is told that the mouse left, but the container gets no capture call
    // from here.
    SetHoverChild(nullptr);
    m_pressed.Set(nullptr);
    m_leftDown = false;
    ModifyItemState(0, WndState_ItemHover);
}

LRESULT SItemPanel::DoFrameEvent(UINT msg, WPARAM wParam, LPARAM lParam)
{
    const std::shared_ptr<const bool> self = AliveFlag();
    if (msg == WM_MOUSEHOVER)
    {
        ModifyItemState(WndState_ItemHover, 0);
        return 0;
    }
    if (msg == WM_MOUSELEAVE)
    {
        SetHoverChild(nullptr);
        if (*self)
            ModifyItemState(0, WndState_ItemHover);
        return 0;
    }
    if (!IsMouseMessage(msg))
    {
        // Keys and the rest go to the row's pressed control, else to the panel.
        SWindow* target = m_pressed.Get() ? m_pressed.Get() : this;
        return target->SendSwndMessage(msg, wParam, lParam);
    }
    const POINT pt = PointOf(lParam);
    // A pressed control gets the mouse wherever the pointer is, and the hover does not change
    // meanwhile. Without one, the point decides both.
    SWindow* target = m_pressed.Get();
    if (!target)
    {
        target = HitChild(pt);
        SetHoverChild(target == this ? nullptr : target);
        if (!*self)
            return 0;
    }
    if (target->IsDisabled(TRUE))
    {
        // A control disabled while held (its own press may disable it) takes nothing more, but
        // the release still ends the press: else the row would keep every later click.
        if (msg == WM_LBUTTONUP && m_leftDown)
        {
            m_leftDown = false;
            m_pressed.Set(nullptr);
            if (m_container)
                m_container->OnItemSetCapture(this, FALSE);
        }
        return 0;
    }
    // Target and panel are watched separately, since a handler may destroy a control and leave its
    // row standing.
    const std::shared_ptr<const bool> alive = target->AliveFlag();
    const bool press = msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDOWN;
    // The panel is its own root, so the host that manages focus is found through the list's
    // window.
    if (press && target->IsFocusable())
        if (SHostWnd* host = m_container ? SHostWnd::FromWindow(m_container->GetContainerWindow()) : nullptr)
            host->SetFocus(target);
    if (!*alive || !*self)
        return 0;
    if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK)
    {
        // The pressed control keeps the mouse until the release, as a host's capture does.
        m_pressed.Set(target);
        m_leftDown = true;
        if (m_container)
            m_container->OnItemSetCapture(this, TRUE);
    }
    // The panel is not sent mouse messages meant for itself; a press on the bare row shows only
    // through the events below.
    const LRESULT result = target == this ? 0 : target->SendSwndMessage(msg, wParam, lParam);
    if (!*alive || !*self)
        return result;
    if (msg == WM_LBUTTONDOWN)
    {
        EventArgs e(target, EVT_LBUTTONDOWN);
        target->FireEvent(e);
    }
    else if (msg == WM_LBUTTONUP && m_leftDown)
    {
        // The press is cleared before the container is told, so nothing it runs finds the row
        // still pressed. Needing m_leftDown means a release whose press began elsewhere makes no
        // click.
        m_leftDown = false;
        m_pressed.Set(nullptr);
        if (m_container)
            m_container->OnItemSetCapture(this, FALSE);
        // Any release inside the row after a press in it counts as a row click, also when a
        // control was pressed.
        if (*self && GetWindowRect().PtInRect(pt))
        {
            EventArgs e(this, EVT_ITEMPANEL_CLICK);
            FireEvent(e);
        }
    }
    return result;
}

void SItemPanel::FireEvent(EventArgs& e)
{
    const std::shared_ptr<const bool> self = AliveFlag();
    SWindow::FireEvent(e);
    // The row's own handlers run first; they may destroy the panel or stop the event by clearing
    // bubbleUp, and then the list hears nothing.
    if (!*self || !e.bubbleUp || !m_container)
        return;
    if (SWindow* list = m_container->GetContainerWindow())
    {
        EventOfPanel evt(this, &e);
        list->FireEvent(evt);
    }
}
} // namespace SOUI
