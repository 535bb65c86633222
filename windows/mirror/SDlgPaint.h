#pragma once
// The paint tool window floating beside a mirror window while annotation is on: pick the pen
// colour from a menu of seven, undo, clear. It keeps the chosen colour and tells its mirror window
// with UM_PAINT_COMMAND; the mirror window drives the board, shows, hides and docks this window.
#include "ui/dialogs/SDlgBaseWnd.h"

#include <cstdint>
#include <functional>

namespace SOUI
{
class SMenuEx;
}

class SDlgPaint : public SOUI::SDlgBaseWnd
{
public:
    static constexpr int kColors = 7;
    // Colour index 1..7 to the pen colour (kit colour, opaque).
    static COLORREF PaletteColor(int index);
    // Before any pick: the layout's pen colour "#DD2421" with alpha 0.
    static constexpr COLORREF kInitialColor = 0x2124DD;
    static constexpr int kMenuGuardMs = 50;

    // The mirror window gets the commands (not owned).
    explicit SDlgPaint(SOUI::SHostWnd* frame);
    ~SDlgPaint() override;

    COLORREF GetColor() const { return m_color; }
    int GetColorIndex() const { return m_colorIndex; }
    // The full-screen look (dark panel) or the normal one.
    void SetMaxMode(bool max);
    bool IsMaxMode() const { return m_maxMode; }
    // Back to the first colour; the mirror window is told.
    void ResetColor();
    bool IsMenuOpen() const { return m_menu != nullptr; }
    // The colour menu's press is still on the stack (its loop, or the steps after it).
    bool InNestedLoop() const { return m_loops > 0; }
    // Called when the last colour menu's press has returned (the mirror window may go then).
    void SetLoopsEndedHandler(std::function<void()> handler) { m_loopsEnded = std::move(handler); }
    // Ends an open colour menu and opens none any more (its mirror window is going).
    void EndMenus();
    void AllowMenus() { m_noMenus = false; }

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

private:
    bool HandleEvent(SOUI::EventArgs* e);
    void OnSelectColor(SOUI::SWindow* button);
    void OnColorPicked(SOUI::SWindow* item);
    void SendCommand(WPARAM command);
    void ShowColorIcon(int index);
    static std::int64_t NowMs();

    BOOL m_msgHandled = TRUE;
    SOUI::SHostWnd* m_frame;
    SOUI::SMenuEx* m_menu = nullptr;
    SOUI::SWindow* m_normalPanel = nullptr;
    SOUI::SWindow* m_maxPanel = nullptr;
    std::int64_t m_lastMenuClose = 0; // milliseconds of the system clock
    int m_colorIndex = 1;
    COLORREF m_color = kInitialColor;
    bool m_maxMode = false;
    int m_loops = 0;
    std::function<void()> m_loopsEnded;
    bool m_noMenus = false;
    bool m_initialised = false;
};
