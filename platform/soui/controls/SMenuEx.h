#pragma once
// The kit's pop-up menu. Its items come from XML:
//   <menu trCtx="menu" class="gcls_md_menu" iconSkin="wnd_paint_color" itemHeight="30"
//         width="120" minWidth="80" maxWidth="300" iconMargin="6" textMargin="10"
//         itemSkin="gs_bg_menu_item" skin="gs_bg_menu" colorBkgnd="#FFFFFF" padding="2"
//         font="size:14" align="center">
//     <menuItem id="888" text="设置" name="..." data="1" icon="0" enable="0"/>  (or <item>)
//     <sep/>
//   </menu>
// The menu's "class" style, "font", "align" and "colorText" are every item's defaults. Items are
// kit windows: their events ("on_mouse_lbutton_down", ...) reach the owner host's root, where its
// event handlers are, as if they were its own controls.
#include "platform/soui/controls/SPopupWnd.h"

#include <memory>

namespace SOUI
{
constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_RETURNCMD = 0x0100;

class SMenuExItem;
class SMenuExWnd;

class SMenuEx
{
public:
    SMenuEx();
    ~SMenuEx();
    SMenuEx(const SMenuEx&) = delete;
    SMenuEx& operator=(const SMenuEx&) = delete;

    // From a resource ("SMENUEX:menu") or a node; false when it does not load or has no item.
    BOOL LoadMenu(const SStringW& resId);
    BOOL LoadMenu(SXmlNode node);

    // Opens the menu with its top-left at the screen point (kept on the monitor), modally, at the
    // scale (percent). Returns the chosen item's id, 0 when none was chosen (Esc, a press outside,
    // EndMenu(0)). Unless flags hold TPM_RETURNCMD, a chosen id also reaches the owner as
    // WM_COMMAND (id, 0) once the menu is closed.
    UINT TrackPopupMenu(UINT flags, int x, int y, HWND owner, int scale = 100);
    // Ends the innermost open menu of the thread with that id (0: nothing chosen).
    static void EndMenu(int id = 0);
    // Whether a menu runs on the calling thread.
    static bool IsMenuRunning();

    // The item window with that id, or null; items exist once the menu is loaded.
    SWindow* GetMenuItem(int id);
    // The pop-up's host (its window exists only while the menu runs).
    SHostWnd* GetHost();

private:
    std::unique_ptr<SMenuExWnd> m_wnd;
};
} // namespace SOUI
