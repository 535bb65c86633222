/*
 * Turns presses in the tool window into commands sent to the mirror window: 0 when the colour was
 * set, 1 for btn_last, 2 for btn_clean. The sends are synchronous, so the colour has to be stored
 * before command 0 goes out. The colour menu runs a nested message loop inside OnSelectColor, and
 * a pick handled during that loop ends the menu. Until the press has returned, m_loops stays above
 * zero, which lets the owner put off destroying this window.
 */
#include "windows/mirror/SDlgPaint.h"

#include "platform/soui/controls/SImageWnd.h"
#include "platform/soui/controls/SMenuEx.h"
#include "ui/ResIndex.h"
#include "ui/dialogs/DpiFunctions.h"
#include "windows/main/AppWindowIds.h"

#include <chrono>

using namespace SOUI;

namespace
{
// Index 1..7; the menu items name them red to purple, one step behind their colours.
constexpr COLORREF kPalette[SDlgPaint::kColors] = {0xFF241CED, 0xFF277FFF, 0xFF00F2FF, 0xFF4CB122,
                                                   0xFFCC483F, 0xFFA449A3, 0xFF000000};
} // namespace

// The bytes run alpha, blue, green, red: index 1 is 0xFF241CED, with red ED lowest. An index
// outside 1..7, such as 0 or 8, gives that same first colour.
COLORREF SDlgPaint::PaletteColor(int index)
{
    return index >= 1 && index <= kColors ? kPalette[index - 1] : kPalette[0];
}

SDlgPaint::SDlgPaint(SHostWnd* frame) : SDlgBaseWnd(UIRES.LAYOUT.XML_PAINTWND), m_frame(frame) {}

SDlgPaint::~SDlgPaint() = default;

std::int64_t SDlgPaint::NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

BOOL SDlgPaint::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                     DWORD dwMsgMapID)
{
    if (dwMsgMapID == 0)
    {
        if (uMsg == WM_INITDIALOG)
        {
            m_initialised = true;
            m_normalPanel = GetRoot()->FindChildByName(L"wnd_normal_paint");
            m_maxPanel = GetRoot()->FindChildByName(L"wnd_max_paint");
            // Events of the child controls bubble up to the root, so one handler serves both
            // panels and tells the controls apart by name.
            GetRoot()->subscribeEvent(EVT_LBUTTONDOWN, Subscriber(&SDlgPaint::HandleEvent, this));
            GetRoot()->subscribeEvent(EVT_CMD, Subscriber(&SDlgPaint::HandleEvent, this));
            SDlgBaseWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
            // Set after the base call, whose own result it replaces.
            lResult = 1;
            return TRUE;
        }
        if (uMsg == WM_KEYDOWN)
        {
            // The mirror window's keys work while this window has the focus.
            if (m_frame && m_frame->m_hWnd)
                lResult = SendMessageW(m_frame->m_hWnd, uMsg, wParam, lParam);
            // Key presses count as handled even without a mirror window, so the base class never
            // sees them.
            return TRUE;
        }
    }
    return SDlgBaseWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

bool SDlgPaint::HandleEvent(EventArgs* e)
{
    auto* sender = dynamic_cast<SWindow*>(e->sender);
    if (!sender)
        return false;
    const SStringW name = sender->GetName();
    if (e->id == EVT_LBUTTONDOWN)
    {
        // The colour controls act on the press itself, undo and clear on the finished click. Other
        // names return false and go on bubbling.
        if (name == L"btn_selectcolor")
            OnSelectColor(sender);
        else if (name.rfind(L"wnd_color_", 0) == 0)
            OnColorPicked(sender);
        else
            return false;
    }
    else if (e->id == EVT_CMD)
    {
        if (name == L"btn_last")
            SendCommand(1);
        else if (name == L"btn_clean")
            SendCommand(2);
        else
            return false;
    }
    else
        return false;
    e->bubbleUp = false;
    return true;
}

void SDlgPaint::OnSelectColor(SWindow* button)
{
    // The press that closed the menu must not open it again; the next one may.
    if (m_noMenus)
        return;
    const std::int64_t now = NowMs();
    // With a menu closed at 1000 ms, a press at 1020 is swallowed and the close time moved back to
    // 970. A press at 1030 is then 60 ms away, past the 50 ms guard, and opens the menu.
    if (now - m_lastMenuClose < kMenuGuardMs)
    {
        m_lastMenuClose = now - kMenuGuardMs;
        return;
    }
    SMenuEx menu;
    if (!menu.LoadMenu(m_maxMode ? L"SMENUEX:menu_max_color" : L"SMENUEX:menu_normal_color"))
        return;
    RECT window{};
    GetWindowRect(m_hWnd, &window);
    int scale = GetWindowDpiPercent(m_hWnd);
    if (scale <= 0)
        scale = 100;
    // The full-screen menu opens to the left, by 44 pixels scaled: 66 at 150 percent. The normal
    // one starts 7 pixels inside the right edge.
    const int x = m_maxMode ? window.left - scale * 44 / 100 : window.right - 7;
    // Points at a local object, so it must be cleared as soon as the menu's loop returns.
    m_menu = &menu;
    ++m_loops;
    button->SetCheck(TRUE);
    menu.TrackPopupMenu(TPM_RETURNCMD, x, window.top, m_hWnd, scale);
    m_menu = nullptr;
    if (*button->AliveFlag())
        button->SetCheck(FALSE);
    if (m_frame && m_frame->m_hWnd)
        SetForegroundWindow(m_frame->m_hWnd);
    m_lastMenuClose = NowMs();
    // Kept as the last step: the handler may let the windows go, so no member may be touched after
    // it.
    if (--m_loops == 0 && m_loopsEnded)
        m_loopsEnded();
}

void SDlgPaint::EndMenus()
{
    // Set before the menu ends, so a press handled while its loop unwinds opens no new one. The
    // press may still be on the stack on return; InNestedLoop tells.
    m_noMenus = true;
    if (m_menu)
        SMenuEx::EndMenu(0);
}

void SDlgPaint::OnColorPicked(SWindow* item)
{
    // The item's user data carries the colour index; a value outside 1..7 is ignored and leaves
    // the menu open.
    const int index = static_cast<int>(item->GetUserData());
    if (index < 1 || index > kColors)
        return;
    m_colorIndex = index;
    if (m_menu)
        SMenuEx::EndMenu(0);
    m_color = PaletteColor(index);
    // Icons count from 0 and colours from 1, so colour 3 shows icon 2.
    ShowColorIcon(index - 1);
    SendCommand(0);
}

void SDlgPaint::ShowColorIcon(int icon)
{
    // Both panels are updated, the hidden one too, so a change of mode shows the right colour.
    for (SWindow* panel : {m_normalPanel, m_maxPanel})
        if (auto* img = panel ? dynamic_cast<SImageWnd*>(panel->FindChildByName(L"img_selectcolor")) : nullptr)
            img->SetIcon(icon);
}

void SDlgPaint::SetMaxMode(bool max)
{
    if (m_maxPanel)
        m_maxPanel->SetVisible(max ? TRUE : FALSE);
    if (m_normalPanel)
        m_normalPanel->SetVisible(max ? FALSE : TRUE);
    m_maxMode = max;
}

// Sets the opaque first palette colour, which is not the kInitialColor a new window starts with.
void SDlgPaint::ResetColor()
{
    m_colorIndex = 1;
    m_color = PaletteColor(1);
    ShowColorIcon(0);
    SendCommand(0);
}

void SDlgPaint::SendCommand(WPARAM command)
{
    if (m_frame && m_frame->m_hWnd)
        SendMessageW(m_frame->m_hWnd, UM_PAINT_COMMAND, command, 0);
}
