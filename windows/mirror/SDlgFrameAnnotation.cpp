// The mirror window's annotation: the board switched on and off, the paint tool window shown
// and docked beside the frame, its commands, and the board's picture handed to the recorder.
#include "platform/soui/controls/STabCtrl.h"
#include "ui/controls/SPaintBoard.h"
#include "ui/dialogs/DpiFunctions.h"
#include "windows/mirror/PaintLayer.h"
#include "windows/mirror/SDlgFrame.h"
#include "windows/mirror/SDlgPaint.h"

using namespace SOUI;

// Switches drawing over the mirrored picture on and off and keeps the paint tool window beside the
// frame. OnDraw shows or hides the board and fires the btn_draw_paint command; OnDrawPaint shows
// or hides the tool window, whose place is kept through m_dockMap. UpdatePaintLayer hands the
// board's picture to m_mediaCache while the board is visible and clears it otherwise, so it has to
// follow a change of the board's visibility. ResetForReuse ends drawing by firing btn_draw, which
// takes the same path as a click.
void SDlgFrame::OnDraw(SWindow* draw)
{
    // 1. Reverse control ends: the board takes the mouse.
    if (m_tabNormalRight)
        if (SWindow* accused = m_tabNormalRight->FindChildByName(L"btn_accused"); accused && accused->IsChecked())
            accused->FireCommand();
    EnsureButtonVisible(draw);
    SWindow* drawPaint = draw->FindChildByName(L"btn_draw_paint");
    if (draw->IsChecked())
    {
        // The check still shows the state before the click, so a checked btn_draw means drawing is
        // being ended. The tool window goes first, through its own command, which reads
        // btn_draw_paint's check.
        if (drawPaint && drawPaint->IsChecked())
            drawPaint->FireCommand();
        if (m_painter)
            m_painter->SetVisible(FALSE);
        UpdatePaintLayer();
        ForBoth(L"btn_draw", [](SWindow* w) { w->SetCheck(FALSE); });
        ForBoth(L"btn_draw_paint", [](SWindow* w) { w->SetAttribute(L"msgTransparent", L"1"); });
    }
    else
    {
        if (drawPaint)
            drawPaint->FireCommand();
        if (m_painter)
        {
            m_painter->SetVisible(TRUE);
            // Laid over the picture now: it had no place while hidden.
            if (SWindow* parent = m_painter->GetParent())
                parent->UpdateLayout();
        }
        UpdatePaintLayer();
        ForBoth(L"btn_draw", [](SWindow* w) { w->SetCheck(TRUE); });
        ForBoth(L"btn_draw_paint", [](SWindow* w) { w->SetAttribute(L"msgTransparent", L"0"); });
        ++m_usage.paint;
    }
    UpdatePaintLayer();
}

void SDlgFrame::OnDrawPaint(SWindow* drawPaint)
{
    if (!m_paint || !m_paint->m_hWnd)
        return;
    if (drawPaint->IsChecked())
    {
        ForBoth(L"btn_draw_paint", [](SWindow* w) { w->SetCheck(FALSE); });
        // Undocked before it is hidden, so RedockPaintWindow leaves it alone until it is shown
        // again.
        m_dockMap.Undock(m_paint->m_hWnd);
        ShowWindow(m_paint->m_hWnd, SW_HIDE);
    }
    else
    {
        ShowWindow(m_paint->m_hWnd, SW_SHOWNORMAL);
        if (SWindow* draw = drawPaint->GetParent())
            PlacePaintWindow(draw->GetWindowRect());
        ForBoth(L"btn_draw_paint", [](SWindow* w) { w->SetCheck(TRUE); });
    }
    m_paint->GetRoot()->Invalidate();
}

void SDlgFrame::PlacePaintWindow(const CRect& drawButton)
{
    if (!m_paint || !m_paint->m_hWnd)
        return;
    int scale = GetWindowDpiPercent(m_hWnd);
    if (scale <= 0)
        scale = 100;
    const int dy = drawButton.top - scale * 10 / 100;
    const bool normal = m_wndNormal && m_wndNormal->IsVisible();
    // Offsets grow with the DPI. At 150 percent a button top of 200 gives dy 185, and dx is -10
    // (-10.5 cut towards zero) in the normal window. In full screen a button 40 wide gives -40 -
    // 75 = -115, pulling the tool window in from the frame's right edge, where the screen ends.
    const int dx = normal ? scale * -7 / 100 : -drawButton.Width() - scale * 50 / 100;
    m_dockMap.Dock(m_paint->m_hWnd, CWndDockMap::SideRight, CWndDockMap::AlignStart, dx, dy);
    PlaceDockedWindows();
}

void SDlgFrame::RedockPaintWindow()
{
    if (!m_paint || !m_paint->m_hWnd || !m_dockMap.IsDocked(m_paint->m_hWnd))
        return;
    STabCtrl* bar = InFullScreen() ? m_tabMaxRight : m_tabNormalRight;
    SWindow* draw = bar ? bar->FindChildByName(L"btn_draw") : nullptr;
    if (!draw)
        return;
    CRect r = draw->GetWindowRect();
    // Scrolled out of the bar's view: beside the bar's bottom instead.
    int position = 0;
    bool found = false;
    if (SWindow* column = bar->FindChildByName(L"wnd_button"))
        for (SWindow* b : column->Children())
        {
            if (b == draw)
            {
                found = true;
                break;
            }
            if (b->IsVisible())
                ++position;
        }
    // The range takes in m_barStart and leaves out m_barEnd: with 2 and 7, a btn_draw that has six
    // shown buttons before it is in view, one that has seven is not. A button not found in the
    // column counts as in view.
    const bool inView = !found || (position >= m_barStart && position < m_barEnd);
    if (!inView && !InFullScreen() && m_wndRight)
        r.OffsetRect(0, m_wndRight->GetWindowRect().bottom - r.bottom);
    PlacePaintWindow(r);
}

void SDlgFrame::PlaceDockedWindows()
{
    RECT rc{};
    if (m_hWnd && GetWindowRect(m_hWnd, &rc))
        m_dockMap.Update(rc.left, rc.top, rc.right, rc.bottom);
}

LRESULT SDlgFrame::OnPaintCommand(WPARAM command)
{
    auto* board = dynamic_cast<SPaintBoard*>(m_painter);
    if (!board)
        return 0;
    switch (command)
    {
    case 0:
        if (m_paint)
            board->SetPenColor(m_paint->GetColor());
        break;
    case 1:
        board->Undo();
        break;
    case 2:
        board->ClearHistoryFiles();
        board->Clear();
        break;
    default:
        break;
    }
    return 0;
}

void SDlgFrame::UpdatePaintLayer()
{
    auto* board = dynamic_cast<SPaintBoard*>(m_painter);
    if (!board || !board->IsVisible())
    {
        m_mediaCache.ClearPaintFrame();
        return;
    }
    PaintLayer::Layer layer;
    // A failed Build keeps the frame set earlier. The pixels belong to the local layer, so the
    // pointer handed over is good only until this function returns.
    if (PaintLayer::Build(board->GetBitmap(false), board->GetRotation(), layer))
        m_mediaCache.SetPaintFrame(MediaCache::PaintBitmap{layer.width, layer.height, layer.bgra.data()});
}

void SDlgFrame::ResetForReuse()
{
    if (m_stopThread)
    {
        // Waits for the stopping work to end, since destroying a thread object that is still
        // joinable ends the program.
        if (m_stopThread->joinable())
            m_stopThread->join();
        m_stopThread.reset();
    }
    // A new device's window asks and opens its menus again.
    m_tornDown = false;
    m_stopDeferred = false;
    if (m_paint)
        m_paint->AllowMenus();
    if (m_wndShowSuccess)
        m_wndShowSuccess->SetVisible(FALSE);
    if (m_tabNormalRight)
        if (SWindow* draw = m_tabNormalRight->FindChildByName(L"btn_draw"); draw && draw->IsChecked())
            draw->FireCommand();
    if (m_wndFrame && !m_wndFrame->IsVisible())
        SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_RESTORE, 0);
    // A pinned window is unpinned: its own button undoes the pin.
    if (m_checkFixed[0] && m_checkFixed[0]->IsChecked())
        m_checkFixed[0]->FireCommand();
    if (m_paint)
        m_paint->ResetColor();
    if (auto* board = dynamic_cast<SPaintBoard*>(m_painter))
    {
        board->Clear();
        board->ClearHistoryFiles();
    }
}
