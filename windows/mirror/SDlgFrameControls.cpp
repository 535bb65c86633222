// The mirror window's layout and controls: the size that keeps the picture's ratio, full screen,
// pin on top, minimise, the screen of the phone, the tool bars and their hints.
#include "mirror/android/AndroidPlayManager.h"
#include "mirror/android/InjectBase.h"
#include "platform/soui/base/SMsgPoint.h"
#include "platform/soui/controls/SScrollView.h"
#include "platform/soui/controls/STabCtrl.h"
#include "platform/win/VirtualKeys.h"
#include "ui/controls/SCtrlRealWnd.h"
#include "ui/dialogs/DpiFunctions.h"
#include "windows/mirror/SDlgFrame.h"
#include "windows/mirror/SDlgPaint.h"
#include "windows/mirror/SDlgPlayWnd.h"

using namespace SOUI;

namespace
{
// Turns window messages, button clicks and bar events into changes of the frame's size, mode and
// tool bars. OnSize swaps the normal layout for the full-screen one and posts WM_EXITSIZEMOVE, so
// that OnExitSizeMove can settle the final size once the layout is done. The right bar's scroll
// state is the shared range m_barStart to m_barEnd, end left out, counted in shown buttons;
// ScrollToolbar and OnToolbarScroll write it and then redock the paint window, which depends on
// it. Several buttons exist in both the normal and the full-screen bar, so their checks are
// changed together.
bool IsUnder(SWindow* w, SWindow* ancestor)
{
    for (; w && ancestor; w = w->GetParent())
        if (w == ancestor)
            return true;
    return false;
}

// The shown buttons of a bar's column, in order.
std::vector<SWindow*> ShownButtons(SWindow* bar)
{
    std::vector<SWindow*> shown;
    if (SWindow* column = bar ? bar->FindChildByName(L"wnd_button") : nullptr)
        for (SWindow* b : column->Children())
            if (b->IsVisible())
                shown.push_back(b);
    return shown;
}

int HeightOf(SWindow* w)
{
    if (!w)
        return 0;
    const int h = w->GetWindowRect().Height();
    // A control without a laid-out height yet is measured instead, so a size can be worked out
    // before its first layout.
    return h > 0 ? h : w->MeasureSize(CSize()).cy;
}
} // namespace

bool SDlgFrame::InFullScreen() const
{
    // The mode is read from the layout itself, which OnSize switches. Minimising changes neither
    // layout, so the answer from before it stands; without m_wndNormal the answer is false.
    return m_wndNormal && !m_wndNormal->IsVisible();
}

// Returns true when the message is dealt with here and result holds its answer, false when the
// host should go on handling it, even if something was done here first.
bool SDlgFrame::OnControlsMap(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    result = 0;
    switch (msg)
    {
    case WM_MOVE:
        OnMove(lParam);
        return true;
    case WM_SIZING:
        OnSizing(wParam, reinterpret_cast<RECT*>(lParam));
        // TRUE tells Windows that the drag rectangle was handled, so the size written into it by
        // OnSizing is used.
        result = TRUE;
        return true;
    case WM_SIZE:
        OnSize(static_cast<UINT>(wParam));
        return false; // the host lays its tree out too
    case WM_MBUTTONDOWN:
        if (!m_tabMaxRight || !m_tabMaxRight->IsVisible())
            return false;
        ToggleMaxToolbar();
        return true;
    case WM_LBUTTONDOWN:
        return OnLButtonDown(lParam);
    case WM_EXITSIZEMOVE:
        OnExitSizeMove();
        return true;
    case WM_MOUSEMOVE:
        OnMouseMove(lParam);
        return false;
    case WM_ENABLE:
        OnEnable(wParam != 0);
        return true;
    case WM_KEYDOWN:
        // Escape is taken only while the full-screen bar is visible; otherwise the key passes on.
        if (wParam != VK_ESCAPE || !m_tabMaxRight || !m_tabMaxRight->IsVisible())
            return false;
        SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_RESTORE, 0);
        return true;
    case WM_DPICHANGED:
        // Posted, so the ratio is checked after the host has dealt with the new DPI, not in the
        // middle of it.
        PostMessageW(m_hWnd, WM_EXITSIZEMOVE, 0, 0);
        return false;
    default:
        return false;
    }
}

// Returns false for a name it doesn't know, leaving the command to others. Buttons in the
// scrolling column are first brought into the bar's range, which also covers a command fired by
// code while the button is scrolled away.
bool SDlgFrame::OnControlsCommand(SWindow* sender)
{
    const SStringW name = sender->GetName();
    if (name == L"btn_rotate")
    {
        EnsureButtonVisible(sender);
        OnRotate();
    }
    else if (name == L"btn_accused")
    {
        EnsureButtonVisible(sender);
        OnReverseControl();
    }
    else if (name == L"btn_screenoff")
    {
        EnsureButtonVisible(sender);
        OnScreenOff();
    }
    else if (name == L"check_fixed")
        OnCheckFixed(sender);
    else if (name == L"btn_min")
    {
        EnsureButtonVisible(sender);
        OnMinimize();
    }
    else if (name == L"btn_max")
    {
        EnsureButtonVisible(sender);
        OnMaximize();
    }
    else if (name == L"btn_restore")
    {
        EnsureButtonVisible(sender);
        OnRestore();
    }
    else if (name == L"btn_max_show" || name == L"btn_max_hide")
        ToggleMaxToolbar();
    else if (name == L"btn_normal_show" || name == L"btn_normal_hide")
        OnNormalToolbarShowHide(name == L"btn_normal_show");
    else if (name == L"btn_up" || name == L"btn_down")
    {
        SWindow* bar = IsUnder(sender, m_tabMaxRight) ? static_cast<SWindow*>(m_tabMaxRight) : m_tabNormalRight;
        const ToolbarRange::Range now{m_barStart, m_barEnd};
        const bool up = name == L"btn_up";
        const ToolbarRange::Range next = up ? ToolbarRange::Up(now) : ToolbarRange::Down(now, ToolbarFullEnd());
        // Going up lines the view up with the first button of the range. Going down does the same
        // unless the range reaches the full end, where ScrollToolbar goes to the very bottom.
        ScrollToolbar(bar, next.start, next.end, up);
    }
    else
        return false;
    return true;
}

bool SDlgFrame::OnBarEvent(EventArgs* e)
{
    auto* sender = dynamic_cast<SWindow*>(e->sender);
    if (!sender)
        return false;
    const SStringW name = sender->GetName();
    if (e->id == EVT_STATECHANGED && (name == L"btn_up" || name == L"btn_down"))
    {
        // A disabled arrow lets clicks through to what lies beneath.
        sender->SetAttribute(L"msgTransparent", sender->IsDisabled() ? L"1" : L"0");
        return true;
    }
    if (e->id == EVT_SIZE && name == L"wnd_right")
    {
        OnRightBarSize();
        return true;
    }
    // The view, or the column in it when buttons come or go.
    if (e->id == EVT_SIZE && (name == L"scroll_rightbtn" || name == L"wnd_button") && IsUnder(sender, m_tabNormalRight))
    {
        // OnButtonsViewSize looks for the column inside what it is given, so an event from the
        // column itself passes on its parent.
        OnButtonsViewSize(name == L"wnd_button" ? sender->GetParent() : sender);
        return true;
    }
    if (e->id == EVT_SCROLL && name == L"scroll_rightbtn")
    {
        OnToolbarScroll(sender);
        return true;
    }
    return false;
}

// ---- size and place ----

void SDlgFrame::OnSizing(WPARAM edge, RECT* rect)
{
    if (!rect)
        return;
    const FrameGeometry::Size extra = ExtraSize();
    // The ratio holds for the picture alone, so the part of the window that isn't picture (extra)
    // is passed separately. The size is fitted to the work area before the rectangle is rebuilt
    // for the dragged edge.
    const FrameGeometry::Size picture = FrameGeometry::SizingPicture(edge, *rect, extra, m_ratio);
    const FrameGeometry::Size size = FitToWorkArea(picture.cx, picture.cy, extra);
    *rect = FrameGeometry::SizeByEdge(edge, *rect, size);
}

// Runs after a drag by the user, and also from the WM_EXITSIZEMOVE that OnSize and a DPI change
// post.
void SDlgFrame::OnExitSizeMove()
{
    if (InFullScreen())
    {
        MONITORINFO mi{};
        mi.cbSize = sizeof(mi);
        GetMonitorInfoW(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTOPRIMARY), &mi);
        const RECT& m = mi.rcMonitor;
        // Covers the whole monitor, rcMonitor, and not just the work area, so the taskbar's space
        // is used too.
        SetWindowPos(m_hWnd, nullptr, m.left, m.top, m.right - m.left, m.bottom - m.top, SWP_NOZORDER);
        m_lastPointer = POINT{(m.left + m.right) / 2, (m.top + m.bottom) / 2};
        // The bars are laid out for the new size now: beside the btn_draw in view.
        RedockPaintWindow();
        return;
    }
    RedockPaintWindow();
    RECT window{};
    GetWindowRect(m_hWnd, &window);
    const FrameGeometry::Size extra = ExtraSize();
    // A window of 500 by 900 with an extra of 80 by 60 has a picture of 420 by 840, and that is
    // what is held against m_ratio.
    const FrameGeometry::Size picture{(window.right - window.left) - extra.cx, (window.bottom - window.top) - extra.cy};
    if (FrameGeometry::KeepsAspect(picture, m_ratio))
        return;
    RECT r = window;
    // Corrects the size as if the bottom left corner had been dragged. The change of size comes
    // back through OnSize as another posted WM_EXITSIZEMOVE, and the round ends at the check above
    // once the ratio holds.
    OnSizing(WMSZ_BOTTOMLEFT, &r);
    SetWindowPos(m_hWnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER);
}

void SDlgFrame::OnMove(LPARAM origin)
{
    // Moves made by minimising are held back from the picture's control, since they don't give a
    // place where the frame is shown.
    if (!m_minimising && m_realPhone)
        m_realPhone->SendSwndMessage(WM_MOVE, 0, origin);
}

// Hands the picture's control from one parent to the other. It returns false when a window is
// missing or the old parent doesn't give the control up, and the caller then skips the steps that
// belong to a real move.
bool SDlgFrame::MoveRealPhone(SWindow* from, SWindow* to, bool first)
{
    if (!m_realPhone || !from || !to || !from->RemoveChild(m_realPhone))
        return false;
    to->InsertChild(m_realPhone, first ? ICWND_FIRST : nullptr);
    return true;
}

void SDlgFrame::OnSize(UINT type)
{
    // Sizes that arrive before the controls are set up are ignored.
    if (!m_initialised)
        return;
    if (type == SIZE_MAXIMIZED)
    {
        if (m_paint)
            m_paint->SetMaxMode(true);
        if (m_wndNormal)
            m_wndNormal->SetVisible(FALSE);
        for (STabCtrl* tab : {m_tabMaxRight, m_tabMaxBottom})
            if (tab)
                tab->SetVisible(TRUE);
        // The picture goes along: beneath the full-screen bars, filling the screen.
        if (MoveRealPhone(m_wndVideo, m_wndTop, true))
        {
            // Only full screen follows m_fullRender; the normal window, which already keeps the
            // picture's ratio, is always filled.
            if (m_play)
                m_play->SetFillWindow(m_fullRender);
            m_wndTop->SetVisible(FALSE);
            m_wndTop->SetVisible(TRUE);
        }
        // Posted and not called, because the host lays out its tree only after this handler
        // returns. OnExitSizeMove then reads rectangles that belong to the new layout.
        PostMessageW(m_hWnd, WM_EXITSIZEMOVE, 0, 0);
    }
    else if (type == SIZE_RESTORED)
    {
        if (m_paint)
            m_paint->SetMaxMode(false);
        if (m_wndNormal)
            m_wndNormal->SetVisible(TRUE);
        for (STabCtrl* tab : {m_tabMaxBottom, m_tabMaxRight})
            if (tab)
                tab->SetVisible(FALSE);
        if (MoveRealPhone(m_wndTop, m_wndVideo, false))
        {
            if (m_play)
                m_play->SetFillWindow(true);
            m_wndTop->SetVisible(FALSE);
            m_wndTop->SetVisible(TRUE);
        }
        // Open the next time full screen begins.
        if (m_tabMaxRight && m_tabMaxRight->GetCurSel() == 0)
            ToggleMaxToolbar();
        KillTimer(m_hWnd, TIMER_FRAME_HINT);
        PostMessageW(m_hWnd, WM_EXITSIZEMOVE, 0, 0);
    }
    // Minimised, the frame takes the picture it composes with it: the play window stays as it is.
    PlaceDockedWindows();
}

void SDlgFrame::OnMinimize()
{
    // SendMessageW returns only after the minimising is carried out, so the flag covers the
    // WM_MOVE messages sent during it and OnMove drops them.
    m_minimising = true;
    SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    m_minimising = false;
}

void SDlgFrame::OnMaximize()
{
    ++m_usage.fullscreen;
    SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
}

void SDlgFrame::OnRestore()
{
    SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_RESTORE, 0);
}

// ---- full-screen bar and hints ----

void SDlgFrame::ToggleMaxToolbar()
{
    if (!m_tabMaxRight)
        return;
    // Page 1 is the open bar and page 0 the collapsed one. The variable holds the state before the
    // switch, so true below means the bar is closing: page 0 is chosen, the paint tool window is
    // hidden, and m_btnMaxShow appears with its timer.
    const bool open = m_tabMaxRight->GetCurSel() == 1;
    const int page = open ? 0 : 1;
    for (STabCtrl* tab : {m_tabMaxRight, m_tabMaxBottom})
        if (tab)
        {
            tab->SetCurSel(page);
            // Collapsed, the tabs let the mouse through to the picture beneath them; open, they
            // take it.
            tab->SetAttribute(L"msgTransparent", open ? L"1" : L"0");
        }
    // The open paint tool window goes and comes with the bar.
    if (SWindow* drawPaint = m_tabMaxRight->FindChildByName(L"btn_draw_paint");
        drawPaint && drawPaint->IsChecked() && m_paint && m_paint->m_hWnd)
        ShowWindow(m_paint->m_hWnd, open ? SW_HIDE : SW_SHOWNORMAL);
    if (m_btnMaxShow)
        m_btnMaxShow->SetVisible(open ? TRUE : FALSE);
    if (open)
    {
        SetTimer(m_hWnd, TIMER_FRAME_HINT, 1000, nullptr);
        m_hintTicks = 0;
    }
    else
        KillTimer(m_hWnd, TIMER_FRAME_HINT);
}

void SDlgFrame::HintTick()
{
    ++m_hintTicks;
    const bool collapsed = m_tabMaxRight && m_tabMaxRight->GetCurSel() == 0;
    const bool busy = (m_painter && m_painter->IsVisible()) || (m_ctrlControl && m_ctrlControl->IsVisible());
    // The test is for exactly 3, so the button is hidden about three seconds after the bar
    // collapses or the pointer last moves. If the board or the control window is visible at that
    // tick, the button stays until a later move sets the count back to 0.
    if (m_hintTicks == 3 && collapsed && !busy && m_btnMaxShow)
        m_btnMaxShow->SetVisible(FALSE);
}

void SDlgFrame::OnMouseMove(LPARAM point)
{
    if (!InFullScreen())
        return;
    const POINT p = PointOf(point);
    // Windows also sends WM_MOUSEMOVE when the pointer hasn't moved. Without this test such
    // messages would keep setting the count back, and the button might not go away.
    if (p.x == m_lastPointer.x && p.y == m_lastPointer.y)
        return;
    m_lastPointer = p;
    m_hintTicks = 0;
    if (m_tabMaxRight && m_tabMaxRight->GetCurSel() == 0 && m_btnMaxShow)
        m_btnMaxShow->SetVisible(TRUE);
}

bool SDlgFrame::OnLButtonDown(LPARAM point)
{
    if (!m_wndMoveTip || !m_wndMoveTip->IsVisible())
        return false;
    const POINT p = PointOf(point);
    if (m_wndMoveTip->GetWindowRect().PtInRect(p))
        return false;
    // A press outside the tip closes it and is used up, so it doesn't reach what lies beneath. A
    // press inside passes on to the tip's own controls.
    OnIKnow();
    return true;
}

void SDlgFrame::OnNormalToolbarShowHide(bool show)
{
    if (m_wndNormal)
        m_wndNormal->SetAttribute(L"skin", show ? L"bg_shawdown" : L"bg_hideshawdown");
    // Here page 0 is the open bar and page 1 the hidden one, the other way round from the
    // full-screen tabs.
    if (m_tabNormalRight)
        m_tabNormalRight->SetCurSel(show ? 0 : 1);
}

// ---- device and window buttons ----

void SDlgFrame::OnScreenOff()
{
    // The normal bar's button gives the state for both, since ForBoth keeps the two alike.
    SWindow* button = m_tabNormalRight ? m_tabNormalRight->FindChildByName(L"btn_screenoff") : nullptr;
    const bool off = button && button->IsChecked();
    auto* power = new Android::InjectSetScreenPower;
    power->mode = off ? 2 : 0; // checked: the screen is off, so this turns it on
    // Loaded once into a local, so the pointer tested is also the one used if m_android changes
    // meanwhile.
    Android::AndroidPlayManager* android = m_android.load();
    if (!android || !android->ControlStream().PushMsg(power))
    {
        // A message that wasn't pushed still belongs to this method and is deleted here. The
        // checks stay as they were, because they change only after a successful push.
        delete power;
        return;
    }
    ForBoth(L"btn_screenoff", [&](SWindow* w) { w->SetCheck(off ? FALSE : TRUE); });
}

void SDlgFrame::OnCheckFixed(SWindow* clicked)
{
    SWindow* twin = clicked == m_checkFixed[0] ? m_checkFixed[1] : m_checkFixed[0];
    // The picture is composed into the frame: the frame is what stays on top.
    if (clicked->IsChecked())
    {
        // The clicked button changes first and is set back if Windows refuses the new order. The
        // twin, the captions and the usage count follow only on success, so both buttons keep
        // showing the frame's real state.
        clicked->SetCheck(FALSE);
        if (!SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE))
        {
            clicked->SetCheck(TRUE);
            return;
        }
        for (SWindow* w : m_checkFixed)
            if (w)
                w->SetWindowText(Tr(L"置顶"));
        if (twin)
            twin->SetCheck(FALSE);
        return;
    }
    clicked->SetCheck(TRUE);
    if (!SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE))
    {
        clicked->SetCheck(FALSE);
        return;
    }
    ++m_usage.topwindow;
    for (SWindow* w : m_checkFixed)
        if (w)
            w->SetWindowText(Tr(L"取消置顶"));
    if (twin)
        twin->SetCheck(TRUE);
}

void SDlgFrame::OnEnable(bool enabled)
{
    // Out of the topmost band while disabled, so the program's modal dialog comes in front.
    if (m_checkFixed[1] && m_checkFixed[1]->IsChecked())
        SetWindowPos(m_hWnd, enabled ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    if (GetRoot())
        GetRoot()->EnableWindow(enabled ? TRUE : FALSE);
}

// ---- the right tool bar's range ----

int SDlgFrame::ToolbarFullEnd()
{
    std::vector<std::wstring> names;
    for (SWindow* b : ShownButtons(m_tabNormalRight))
        names.push_back(b->GetName());
    // The end depends on which buttons are shown and on whether control is available, so it is
    // worked out anew on each call and not stored.
    return ToolbarRange::FullEnd(names, m_controlAvailable.load());
}

// Shows the buttons from start up to, but not including, end. With fromTop the first of them is
// lined up with the top; without it a range that reaches the full end is scrolled to the bottom.
void SDlgFrame::ScrollToolbar(SWindow* bar, int start, int end, bool fromTop)
{
    if (!bar)
        return;
    const int full = ToolbarFullEnd();
    SWindow* up = bar->FindChildByName(L"btn_up");
    SWindow* down = bar->FindChildByName(L"btn_down");
    auto* view = dynamic_cast<SScrollView*>(bar->FindChildByName(L"scroll_rightbtn"));
    SWindow* holder = up ? up->GetParent() : nullptr;
    const ToolbarRange::Arrows arrows = ToolbarRange::ArrowsFor({start, end}, full);
    for (SWindow* arrow : {up, down})
        if (arrow)
            arrow->SetVisible(arrows.shown ? TRUE : FALSE);
    if (!arrows.shown)
    {
        if (holder)
            holder->UpdateLayout();
        // Without arrows the whole column is in range, whatever start and end were asked for.
        m_barStart = 0;
        m_barEnd = full;
        RedockPaintWindow();
        return;
    }
    if (up)
        up->EnableWindow(arrows.upEnabled ? TRUE : FALSE);
    if (down)
        down->EnableWindow(arrows.downEnabled ? TRUE : FALSE);
    if (holder)
        holder->UpdateLayout();
    if (view)
    {
        const std::vector<SWindow*> shown = ShownButtons(bar);
        if (fromTop || end != full)
        {
            // The distance between two buttons doesn't depend on the present scroll position: tops
            // of 100, 148 and 196 give 96 for start 2, and so do 52, 100 and 148 after scrolling
            // by 48. A start outside the list gives 0.
            const int offset = (start >= 0 && start < static_cast<int>(shown.size()))
                                   ? shown[start]->GetWindowRect().top - shown.front()->GetWindowRect().top
                                   : 0;
            view->SetViewOrigin(CPoint(0, offset));
        }
        else
            view->SetViewOrigin(CPoint(0, view->GetScrollMaxPos(TRUE)));
    }
    // Stored after the view has moved, so the range asked for replaces one that OnToolbarScroll
    // may have written in answer to that move. The redocking comes last because it reads both
    // values.
    m_barStart = start;
    m_barEnd = end;
    RedockPaintWindow();
}

void SDlgFrame::EnsureButtonVisible(SWindow* button)
{
    SWindow* bar = IsUnder(button, m_tabMaxRight) ? static_cast<SWindow*>(m_tabMaxRight) : m_tabNormalRight;
    const std::vector<SWindow*> shown = ShownButtons(bar);
    const auto at = std::find(shown.begin(), shown.end(), button);
    // A button that is hidden, or isn't in this bar's column, has no position to scroll to.
    if (at == shown.end())
        return;
    const ToolbarRange::Range now{m_barStart, m_barEnd};
    const ToolbarRange::Range next = ToolbarRange::EnsureVisible(now, static_cast<int>(at - shown.begin()));
    if (!(next == now))
        ScrollToolbar(bar, next.start, next.end, true);
}

void SDlgFrame::OnRightBarSize()
{
    // Before the start, or while the bar or a parent of it is hidden, its height says nothing
    // about how many buttons fit.
    if (!m_initialised || !m_started.load() || !m_wndRight || !m_wndRight->IsVisible(TRUE))
        return;
    int scale = GetWindowDpiPercent(m_hWnd);
    if (scale <= 0)
        scale = 100;
    // Eight pixels at 100 percent, rounded to the nearest: at 110 percent (880 + 50) / 100 gives 9
    // for 8.8.
    const int gap = (8 * scale + 50) / 100;
    // One record button's height stands for the buttons of the bar. HeightOf gives the arrows a
    // measured height even when they have not been laid out.
    const ToolbarRange::BarFit fit = ToolbarRange::ForBarHeight(
        {m_barStart, m_barEnd}, ToolbarFullEnd(), m_wndRight->GetWindowRect().Height(), HeightOf(m_btnScreenRecord[0]),
        gap, HeightOf(m_wndRight->FindChildByName(L"btn_up")), HeightOf(m_wndRight->FindChildByName(L"btn_down")));
    if (fit.layoutOnly)
        m_wndRight->UpdateLayout();
    else
        ScrollToolbar(m_tabNormalRight, fit.range.start, fit.range.end, true);
}

void SDlgFrame::OnButtonsViewSize(SWindow* view)
{
    // The rest of a bar whose buttons all fit is a caption strip the window can be dragged by.
    // Measured against the bar, not the view, which the strip itself shortens.
    SWindow* cap = m_wndRight ? m_wndRight->FindChildByName(L"cap_moveright") : nullptr;
    SWindow* column = view->FindChildByName(L"wnd_button");
    if (!cap || !column)
        return;
    int arrows = 0;
    for (const wchar_t* name : {L"btn_up", L"btn_down"})
        if (SWindow* arrow = m_wndRight->FindChildByName(name); arrow && arrow->IsVisible())
            arrows += arrow->GetWindowRect().Height();
    // A bar 700 high without arrows and with a column of 560 leaves a strip of 140. At 0 or less
    // the strip is hidden.
    const int free = m_wndRight->GetWindowRect().Height() - arrows - column->GetWindowRect().Height();
    const bool show = free > 0;
    // Stops when the strip is already right. The layout update below can change the view's size
    // and bring the event back here, so this test is what lets the round end.
    if (show == (cap->IsVisible() != FALSE) && (!show || cap->GetWindowRect().Height() == free))
        return;
    if (show)
        cap->SetAttribute(L"size", L"-2," + std::to_wstring(free) + L"px");
    cap->SetVisible(show ? TRUE : FALSE);
    m_wndRight->UpdateLayout();
}

// Follows a scroll of the view by working the range out from where the buttons now lie, the
// reverse of ScrollToolbar. It doesn't move the view itself, so it doesn't set off another scroll.
void SDlgFrame::OnToolbarScroll(SWindow* view)
{
    SWindow* bar = IsUnder(view, m_tabMaxRight) ? static_cast<SWindow*>(m_tabMaxRight) : m_tabNormalRight;
    std::vector<int> tops, bottoms;
    for (SWindow* b : ShownButtons(bar))
    {
        tops.push_back(b->GetWindowRect().top);
        bottoms.push_back(b->GetWindowRect().bottom);
    }
    const CRect client = view->GetClientRect();
    const int full = ToolbarFullEnd();
    const ToolbarRange::Range r = ToolbarRange::ForView(client.top, client.bottom, tops, bottoms, full);
    m_barStart = r.start;
    m_barEnd = r.end;
    SWindow* up = bar->FindChildByName(L"btn_up");
    SWindow* down = bar->FindChildByName(L"btn_down");
    // An arrow is enabled only while there is something further its way: with a full end of 9, a
    // range of 0 to 6 leaves up disabled and down enabled.
    if (up)
        up->EnableWindow(r.start != 0 ? TRUE : FALSE);
    if (down)
        down->EnableWindow(r.end != full ? TRUE : FALSE);
    if (up && up->GetParent())
        up->GetParent()->UpdateLayout();
    RedockPaintWindow();
}
