// The generated resource index and control-name table against the program's lists: every resource
// in its group and in its order, every control name once with the ids its first use gives.
// Some entries come with other windows' layouts and menus (the Android page and its connection
// request, the iOS page, the paint window with its colour menus and the hover tip); their checks
// stand apart so that what is missing is named.
#include "ui/CtrlNames.h"
#include "ui/ResIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
// ExpectIndexed walks this list from top to bottom and wants each entry further on in the index
// than the one before, so the order here is part of the test and a new resource goes in at its
// true place. The spelling must match the index exactly, case included. The lookup runs from this
// list to the index, so an indexed text that is not listed here still passes as long as it has a
// colon and is not repeated.
const std::vector<std::wstring> kIndex = {
    // UIDEF
    L"UIDEF:XML_INIT",
    // LAYOUT
    L"LAYOUT:XML_MAINWND", L"LAYOUT:XML_FLOW", L"LAYOUT:XML_PLAYWND", L"LAYOUT:page_android",
    L"LAYOUT:page_ios", L"LAYOUT:XML_FRAMEWND", L"LAYOUT:XML_PAINTWND", L"LAYOUT:XML_CONNECTWND",
    L"LAYOUT:XML_SETTINGWND", L"LAYOUT:page_usb", L"LAYOUT:page_device", L"LAYOUT:XML_HOVERTIP",
    // SMENUEX
    L"SMENUEX:menu", L"SMENUEX:menu_empty", L"SMENUEX:menu_caption_ovs", L"SMENUEX:XML_MENU_PAGE",
    L"SMENUEX:menu_tray", L"SMENUEX:menu_normal_color", L"SMENUEX:menu_max_color",
    // values
    L"values:string", L"values:color", L"values:skin", L"values:style",
    // PNG
    L"PNG:img_appaccess_en", L"PNG:ani_androidusbhelp_en", L"PNG:ani_iosmirror_en", L"PNG:img_guide_en",
    L"PNG:BTN_ANDROIDPAGE", L"PNG:BTN_IOSPAGE", L"PNG:BTN_BACKHOME", L"PNG:BTN_LEFT_ANDROID",
    L"PNG:BTN_LEFT_IOS", L"PNG:BTN_LEFT_SETTING", L"PNG:BTN_LEFT_USB", L"PNG:BTN_LEFT_LIST", L"PNG:BKG_PAGE",
    L"PNG:BKG_QRCODE", L"PNG:BKG_USB", L"PNG:IMG_USB", L"PNG:BKG_ANDROID", L"PNG:BKG_APPLE", L"PNG:ICON_USB",
    L"PNG:ICON_NET", L"PNG:ICON_WIFI", L"PNG:ICON_TIP", L"PNG:ICON_PHONE", L"PNG:BKG_MATH",
    L"PNG:BTN_USBCONNECT1", L"PNG:BTN_USBCONNECT2", L"PNG:BTN_USBCONNECT3", L"PNG:BTN_RECONNECT",
    L"PNG:ICON_FORSCREEN", L"PNG:BTN_REFRESH", L"PNG:BTN_QUESTIONMARK", L"PNG:BKG_HELPINFO",
    L"PNG:BTN_NORMAL_MIN", L"PNG:BTN_NORMAL_MAX", L"PNG:BTN_NORMAL_STOP", L"PNG:BTN_NORMAL_FIXED",
    L"PNG:BTN_NORMAL_ROTATE", L"PNG:BTN_NORMAL_SCREENSHOT", L"PNG:BTN_NORMAL_SCREENRECORD",
    L"PNG:BTN_NORMAL_DRAW", L"PNG:BTN_NORMAL_ACCUSED", L"PNG:BTN_NORMAL_DROPDOWN", L"PNG:BTN_NORMAL_RECORDING",
    L"PNG:BTN_NORMAL_SCREENOFF", L"PNG:BTN_MAX_MIN", L"PNG:BTN_MAX_RESTORE", L"PNG:BTN_MAX_STOP",
    L"PNG:BTN_MAX_FIXED", L"PNG:BTN_MAX_ROTATE", L"PNG:BTN_MAX_SCREENSHOT", L"PNG:BTN_MAX_SCREENRECORD",
    L"PNG:BTN_MAX_DRAW", L"PNG:BTN_MAX_ACCUSED", L"PNG:BTN_MAX_DROPDOWN", L"PNG:BTN_MAX_RECORDING",
    L"PNG:BTN_MAX_SCREENOFF", L"PNG:ICON_SUCCESS", L"PNG:ICON_DEFAIL", L"PNG:ICON_TIPS", L"PNG:BG_SHAWDOWN",
    L"PNG:BTN_NORMAL_DOWN", L"PNG:BTN_MAX_DOWN", L"PNG:BTN_NORMAL_UP", L"PNG:BTN_MAX_UP", L"PNG:BTN_MAX_HIDE",
    L"PNG:BTN_MAX_SHOW", L"PNG:BG_RIGHTSHAWDOWN", L"PNG:BG_HIDESHAWDOWN", L"PNG:BTN_NORMAL_COLOR",
    L"PNG:BTN_NORMAL_UNDO", L"PNG:BTN_NORMAL_CLEAN", L"PNG:BG_NORMAL_WRITE", L"PNG:BG_NORMAL_SEP",
    L"PNG:ICON_COLOR_SEL", L"PNG:BTN_MAX_COLOR", L"PNG:BTN_MAX_UNDO", L"PNG:BTN_MAX_CLEAN",
    L"PNG:BG_MAX_BLACK", L"PNG:BG_MAX_SEP", L"PNG:WND_PAINT_COLOR", L"PNG:ICON_OFF", L"PNG:BG_TEXT",
    L"PNG:BTN_POPUP_DOWN", L"PNG:BTN_POPUP_LEFT", L"PNG:CBX_SELECT", L"PNG:BG_FRAMETIP", L"PNG:IMG_GUIDE",
    L"PNG:BTN_INSTALLED", L"PNG:BKG_INSTALLQRCODE", L"PNG:BKG_FRAME", L"PNG:IMG_APPACCESS",
    L"PNG:BTN_LV_CONNECT", L"PNG:BTN_LV_DISCONNECT", L"PNG:BTN_LV_ERROR", L"PNG:BTN_LV_CONNECTING",
    L"PNG:BKG_DEVICE", L"PNG:IMG_DEVICE", L"PNG:BTN_CHECKDEVICE", L"PNG:BTN_NORMAL_SHOW",
    L"PNG:BTN_NORMAL_HIDE", L"PNG:BKG_USBFAIL", L"PNG:CHECK_POPUP", L"PNG:EDIT_DROPBKG", L"PNG:BKG_DROPCBX",
    L"PNG:BTN_SELECTDIR", L"PNG:BTN_OPENDIR", L"PNG:BTN_CLOSECOURSE", L"PNG:ICON_NUM1", L"PNG:ICON_NUM2",
    L"PNG:ICON_NUM3", L"PNG:BKG_TIP", L"PNG:ICON_FLUSH", L"PNG:ICON_HAND", L"PNG:ICON_INSTALLTIP",
    L"PNG:ICON_TRUE", L"PNG:ANI_IOSMIRROR", L"PNG:ANI_ANDROIDUSBHELP", L"PNG:BKG_MOVETIP",
    L"PNG:IMG_TIPMOVEWINDOW",
    // lang
    L"lang:en",
    // ICON
    L"ICON:ICON_LOGO",
    // XML
    L"XML:SYS_XML_SKIN", L"XML:SYS_XML_EDITMENU", L"XML:SYS_XML_MSGBOX",
    // UIDEFGLOBAL
    L"UIDEFGLOBAL:global_skin", L"UIDEFGLOBAL:global_style", L"UIDEFGLOBAL:global_theme_style",
    L"UIDEFGLOBAL:global_color",
    // LANGGLOBAL
    L"LANGGLOBAL:en",
    // LAYOUTGLOBAL
    L"LAYOUTGLOBAL:XML_WKEDLG", L"LAYOUTGLOBAL:XML_WKEDLG_v3", L"LAYOUTGLOBAL:XML_ABOUTUS",
    L"LAYOUTGLOBAL:XML_TIP", L"LAYOUTGLOBAL:dlg_mask", L"LAYOUTGLOBAL:dlg_toast", L"LAYOUTGLOBAL:dlg_tooltip",
    L"LAYOUTGLOBAL:part_main_caption", L"LAYOUTGLOBAL:part_main_caption_ovs", L"LAYOUTGLOBAL:part_main_bottom",
    L"LAYOUTGLOBAL:part_main_bottom_ovs", L"LAYOUTGLOBAL:menu_empty", L"LAYOUTGLOBAL:menu_caption_ovs",
    L"LAYOUTGLOBAL:XML_DLG_ERROR_RESULT", L"LAYOUTGLOBAL:XML_DLG_ADV",
    // PNGGLOBAL
    L"PNGGLOBAL:COLOR_WHITE", L"PNGGLOBAL:COLOR_GRAY", L"PNGGLOBAL:COLOR_GRAY_LIGHT", L"PNGGLOBAL:BG_MENU",
    L"PNGGLOBAL:bg_menu_round", L"PNGGLOBAL:bg_menu_item_round", L"PNGGLOBAL:BG_CHECKBOX",
    L"PNGGLOBAL:BG_RADIO", L"PNGGLOBAL:BG_RADIO_FOCUS", L"PNGGLOBAL:BTN_COMBOBOX_PNG",
    L"PNGGLOBAL:BG_CBB_LISTITEM", L"PNGGLOBAL:SCROLL_BAR", L"PNGGLOBAL:sb_no_bkgnd",
    L"PNGGLOBAL:BG_PROGRESS_EMPTY", L"PNGGLOBAL:BG_PROGRESS_POS", L"PNGGLOBAL:BG_SLIDERBAR",
    L"PNGGLOBAL:BG_POS_SLIDERBAR", L"PNGGLOBAL:BTN_SLIDERBAR", L"PNGGLOBAL:BTN_NORMAL",
    L"PNGGLOBAL:BTN_STRONG", L"PNGGLOBAL:BTN_DEGREE", L"PNGGLOBAL:BG_DEGREE_EMPTY",
    L"PNGGLOBAL:BG_DEGREE_SELECT", L"PNGGLOBAL:BG_DEGREE_POS", L"PNGGLOBAL:BG_SHADOWROUND",
    L"PNGGLOBAL:BG_SHADOWBORDER", L"PNGGLOBAL:BG_BORDER_GRAY", L"PNGGLOBAL:BG_LINE_BOTTOM",
    L"PNGGLOBAL:BG_LINE_BOTTOM_GRAY_LIGHT", L"PNGGLOBAL:loading_dotted_v3", L"PNGGLOBAL:loading_dotted",
    L"PNGGLOBAL:loading_dotted_black", L"PNGGLOBAL:btn_main_close_black", L"PNGGLOBAL:btn_max_black",
    L"PNGGLOBAL:btn_min_black", L"PNGGLOBAL:btn_restore_black", L"PNGGLOBAL:btn_menu_black",
    L"PNGGLOBAL:BTN_MAIN_CLOSE", L"PNGGLOBAL:BTN_MAIN_CLOSE_v3", L"PNGGLOBAL:BTN_MAXIMIZE",
    L"PNGGLOBAL:BTN_MAXIMIZE_v3", L"PNGGLOBAL:BTN_MINIMIZE", L"PNGGLOBAL:BTN_MINIMIZE_v3",
    L"PNGGLOBAL:BTN_RESTORE", L"PNGGLOBAL:BTN_RESTORE_v3", L"PNGGLOBAL:BTN_MENU", L"PNGGLOBAL:BTN_MENU_v3",
    L"PNGGLOBAL:btn_web_black", L"PNGGLOBAL:btn_customer_black", L"PNGGLOBAL:btn_update_black",
    L"PNGGLOBAL:BTN_WEB", L"PNGGLOBAL:BTN_CUSTOMER", L"PNGGLOBAL:BTN_UPDATE", L"PNGGLOBAL:BTN_DLG_CLOSE",
    L"PNGGLOBAL:ICON_SUCCESS", L"PNGGLOBAL:ICON_FAIL", L"PNGGLOBAL:btn_normal_v2", L"PNGGLOBAL:btn_strong_v2",
    L"PNGGLOBAL:btn_normal_blackv2", L"PNGGLOBAL:btn_strong_blackv2", L"PNGGLOBAL:btn_close_black",
    L"PNGGLOBAL:btn_close_white", L"PNGGLOBAL:BTN_REFRESH", L"PNGGLOBAL:bkg_load_fail",
    L"PNGGLOBAL:bkg_load_fail_black", L"PNGGLOBAL:btn_loadclose", L"PNGGLOBAL:btn_loadclose_black",
    L"PNGGLOBAL:star1", L"PNGGLOBAL:star2",
    // PNGSYSTEM
    L"PNGSYSTEM:SYS_BORDER", L"PNGSYSTEM:SYS_CHECKBOX", L"PNGSYSTEM:SYS_RADIO",
    L"PNGSYSTEM:SYS_FOCUS_CHECKBOX", L"PNGSYSTEM:SYS_FOCUS_RADIO", L"PNGSYSTEM:SYS_DROPBTN",
    L"PNGSYSTEM:SYS_SCROLLBAR", L"PNGSYSTEM:SYS_TREE_CHECKBOX", L"PNGSYSTEM:SYS_TREE_TOGGLE",
    L"PNGSYSTEM:SYS_TREE_LINES", L"PNGSYSTEM:SYS_HEADER", L"PNGSYSTEM:SYS_SPLIT_VERT",
    L"PNGSYSTEM:SYS_SPLIT_HORZ", L"PNGSYSTEM:SYS_PROG_BKGND", L"PNGSYSTEM:SYS_PROG_BAR",
    L"PNGSYSTEM:SYS_VERT_PROG_BKGND", L"PNGSYSTEM:SYS_VERT_PROG_BAR", L"PNGSYSTEM:SYS_SLIDER_THUMB",
    L"PNGSYSTEM:SYS_TAB_PAGE", L"PNGSYSTEM:SYS_BTN_MINIMIZE", L"PNGSYSTEM:SYS_BTN_RESTORE",
    L"PNGSYSTEM:SYS_BTN_CLOSE", L"PNGSYSTEM:SYS_BTN_MAXIMIZE", L"PNGSYSTEM:SYS_MENU_CHECK",
    L"PNGSYSTEM:SYS_MENU_ARROW", L"PNGSYSTEM:SYS_MENU_SEP", L"PNGSYSTEM:SYS_MENU_BORDER",
    L"PNGSYSTEM:SYS_MENU_SKIN", L"PNGSYSTEM:SYS_ICONS", L"PNGSYSTEM:SYS_WND_BKGND", L"PNGSYSTEM:SYS_BTN_PREV",
    L"PNGSYSTEM:SYS_BTN_NEXT", L"PNGSYSTEM:SYS_SPIN_DOWN", L"PNGSYSTEM:SYS_SPIN_UP",
};

// Entries that the Android, iOS and paint windows bring.
const std::set<std::wstring> kIndexFromOtherWindows = {
    L"LAYOUT:page_android", L"LAYOUT:XML_CONNECTWND", L"LAYOUT:page_ios", L"LAYOUT:XML_PAINTWND",
    L"LAYOUT:XML_HOVERTIP", L"SMENUEX:menu_normal_color", L"SMENUEX:menu_max_color",
};

// Only membership and length are tested for these names, so their order here plays no part, and
// neither do their ids. The list also holds the names of kNamesFromOtherWindows; for those the row
// is looked up in a test of its own.
const std::vector<std::wstring> kNames = {
    L"bg_mask", L"btn_access", L"btn_accused", L"btn_adbaddr", L"btn_android", L"btn_cancel",
    L"btn_checkdevice", L"btn_clean", L"btn_close", L"btn_closecourse", L"btn_connect", L"btn_customer",
    L"btn_device", L"btn_dirselect", L"btn_down", L"btn_draw", L"btn_draw_paint", L"btn_fail_cutomer",
    L"btn_flush", L"btn_flush_ios", L"btn_fullrenderQ", L"btn_installed", L"btn_ios", L"btn_last", L"btn_max",
    L"btn_max_hide", L"btn_max_show", L"btn_menu", L"btn_min", L"btn_no", L"btn_normal_hide",
    L"btn_normal_show", L"btn_ok", L"btn_outset_close", L"btn_quicktimetipok", L"btn_restore",
    L"btn_restoreitunes", L"btn_rotate", L"btn_screenoff", L"btn_screenrecord", L"btn_screenshot",
    L"btn_selectcolor", L"btn_setting", L"btn_up", L"btn_update", L"btn_usb", L"btn_web", L"cap_moveright",
    L"caption_text", L"caption_wke", L"cbx_adbcontrol", L"cbx_androidovertime", L"cbx_audio", L"cbx_hardcord",
    L"cbx_keyboard", L"cbx_maxframe", L"cbx_recordfmt", L"cbx_recordquality", L"cbx_resoulution",
    L"cbx_screenfmt", L"check_autostart", L"check_autowifiadb", L"check_fixed", L"check_fullrender",
    L"check_quicktimetip", L"company", L"ctrl_control", L"customer", L"do_loading", L"edit_adbaddr",
    L"edit_devicename", L"edit_outdir", L"edit_txt", L"guide_install", L"imgLogo", L"img_head", L"img_header",
    L"img_movetip", L"img_selectcolor", L"img_tip", L"img_type", L"imgcore_qrcode", L"link_androidlink",
    L"link_installdev", L"lv_devicelist", L"lv_filter", L"name_ani_androidusbhelp", L"name_ani_iosmirror",
    L"name_centerhelp", L"name_img_appaccess", L"name_img_guide", L"name_txt_ioslaunch", L"page_android",
    L"page_device", L"page_ios", L"page_usb", L"painter", L"part_bottom", L"part_caption", L"real_phone",
    L"scroll_rightbtn", L"scroll_setting", L"tab_check", L"tab_home", L"tab_max_bottom", L"tab_max_right",
    L"tab_normal_right", L"tab_usb", L"text_devicename", L"text_header", L"text_ipaddress", L"text_message",
    L"text_netinfo", L"text_result", L"text_title", L"title_name", L"txt_cancel", L"txt_connectnum",
    L"txt_device", L"txt_devicename", L"txt_loadtip", L"txt_tip", L"ui_ad", L"version", L"website",
    L"win_borderRight", L"window_bottom", L"wke_test", L"wnd_bkgnd", L"wnd_button", L"wnd_color_blue",
    L"wnd_color_cyan", L"wnd_color_green", L"wnd_color_orange", L"wnd_color_purple", L"wnd_color_red",
    L"wnd_color_yellow", L"wnd_content", L"wnd_device", L"wnd_error", L"wnd_file", L"wnd_flushtip",
    L"wnd_frame", L"wnd_hide", L"wnd_hidelinkcode", L"wnd_iknow", L"wnd_loading", L"wnd_mathcode",
    L"wnd_max_paint", L"wnd_mirror", L"wnd_movetip", L"wnd_normal", L"wnd_normal_hide", L"wnd_normal_paint",
    L"wnd_reconnect", L"wnd_record", L"wnd_right", L"wnd_root", L"wnd_screen", L"wnd_showpath",
    L"wnd_showresult", L"wnd_showsucces", L"wnd_showusb", L"wnd_test", L"wnd_tip", L"wnd_top", L"wnd_usbhelp",
    L"wnd_video",
};

// Control names that only the Android page, its request dialog, the iOS page and the paint window hold.
const std::set<std::wstring> kNamesFromOtherWindows = {
    L"btn_cancel", L"link_androidlink", L"wnd_mathcode", L"name_ani_iosmirror", L"btn_clean", L"btn_last",
    L"btn_selectcolor", L"img_selectcolor", L"painter", L"wnd_color_blue", L"wnd_color_cyan",
    L"wnd_color_green", L"wnd_color_orange", L"wnd_color_purple", L"wnd_color_red", L"wnd_color_yellow",
    L"wnd_max_paint", L"wnd_normal_paint",
};

// The index record holds one text per resource, group after group, in its order.
std::vector<std::wstring> Indexed()
{
    // Reads the nested groups of the record as one flat array of text pointers. That works only
    // while the record holds nothing but const wchar_t* members: a member of another type or size
    // would shift each text after it.
    const auto* texts = reinterpret_cast<const wchar_t* const*>(&UIRES);
    // The count comes from the size of the record, so it follows the generated header by itself:
    // three members of 8 bytes give 24 / 8 = 3 texts. Each pointer must be set, because a
    // std::wstring is built from it.
    return std::vector<std::wstring>(texts, texts + sizeof(UIRES) / sizeof(const wchar_t*));
}

// Splits kIndex into two halves for the tests: what this accepts goes to the picture test, the
// rest to the layout, menu and definition test, so each listed entry is looked up in one of the
// two.
bool IsPicture(const std::wstring& entry)
{
    // With start position 0, rfind tries only the beginning of the text, which makes it a prefix
    // test. Leaving the colon out of the prefix lets "PNGGLOBAL:..." and "PNGSYSTEM:..." count as
    // pictures beside "PNG:..."; "ICON:ICON_LOGO" does not.
    return entry.rfind(L"PNG", 0) == 0;
}

// The program icon is a set of sizes ("ICON:ICON_LOGO_16" ...) standing for "ICON:ICON_LOGO".
std::wstring Canonical(const std::wstring& entry)
{
    // The trailing underscore is needed to match only the sized icons: "ICON:ICON_LOGO_16" becomes
    // "ICON:ICON_LOGO", while a plain "ICON:ICON_LOGO" and all other texts come back unchanged.
    return entry.rfind(L"ICON:ICON_LOGO_", 0) == 0 ? std::wstring(L"ICON:ICON_LOGO") : entry;
}

// Turns the index round, from place to text into text to place, so that ExpectIndexed can look an
// entry up by name and compare places as plain numbers.
std::map<std::wstring, size_t> Positions()
{
    std::map<std::wstring, size_t> at;
    const std::vector<std::wstring> indexed = Indexed();
    // emplace leaves a key that is already there alone, so a text met again keeps its first place.
    // Icon sizes at places 200, 201 and 202 all become "ICON:ICON_LOGO", which then stands at 200.
    for (size_t i = 0; i < indexed.size(); ++i)
        at.emplace(Canonical(indexed[i]), i);
    return at;
}

// The listed entries that pass the filter: each indexed, and in the listed order.
void ExpectIndexed(bool (*take)(const std::wstring&))
{
    // Built once per call, before the loop, since each call of Positions copies the whole index.
    const std::map<std::wstring, size_t> at = Positions();
    // The place of the last entry found. It means nothing until lastEntry is filled.
    size_t last = 0;
    // Empty until a first entry has been found, which is how the order check knows there is
    // nothing to compare with yet. It also names the neighbour in the failure message.
    std::wstring lastEntry;
    for (const std::wstring& entry : kIndex)
    {
        // A skipped entry leaves last and lastEntry as they were, so the order is checked among
        // the taken entries alone, whatever stands between them in the index.
        if (!take(entry))
            continue;
        const auto found = at.find(entry);
        if (found == at.end())
        {
            // A missing entry is reported without ending the test, so one run names all that are
            // missing. The text goes through PrintToString because a wide string cannot be
            // streamed into the narrow failure message.
            ADD_FAILURE() << "not indexed: " << ::testing::PrintToString(entry);
            // The next entry is then compared with the last one that was found, so a gap does not
            // cause an order failure as well.
            continue;
        }
        // The first entry found may stand at place 0, where 0 > 0 would fail; the empty lastEntry
        // lets it pass. After that the places must rise strictly, though they need not be
        // adjacent.
        EXPECT_TRUE(lastEntry.empty() || found->second > last)
            << ::testing::PrintToString(entry) << " comes before " << ::testing::PrintToString(lastEntry);
        // Moved on even after a failure, so that one misplaced entry gives one message: for places
        // 4, 9, 7, 8 only the 7 is reported, as 8 is compared with 7 and not with 9.
        last = found->second;
        lastEntry = entry;
    }
}

// Runs two independent checks: the listed entries that are no pictures against the index, then the
// form and uniqueness of all indexed texts, pictures and unlisted ones included.
TEST(ResourceLists, TheIndexHoldsEveryLayoutMenuAndDefinitionInItsOrder)
{
    // The other windows' entries too: their places among the rest are part of the order.
    ExpectIndexed([](const std::wstring& e) { return !IsPicture(e); });
    // Every text is "TYPE:name" and no resource is indexed twice.
    std::set<std::wstring> seen;
    // Uses the raw texts and not Positions, whose keys are already unique and would hide a repeat.
    // Canonical is left out too, since the icon sizes would then look like duplicates of each
    // other.
    for (const std::wstring& entry : Indexed())
    {
        EXPECT_NE(entry.find(L':'), std::wstring::npos) << ::testing::PrintToString(entry);
        // insert reports false in second when the text was there before. The type is part of the
        // text, so "SMENUEX:menu_empty" and "LAYOUTGLOBAL:menu_empty" are two different resources
        // and both pass.
        EXPECT_TRUE(seen.insert(entry).second) << ::testing::PrintToString(entry);
    }
}

// These entries are no pictures, so the test above looks them up as well. If one is missing both
// tests fail; if only this one passes, the trouble lies with the other entries or with the order
// among them.
TEST(ResourceLists, TheIndexHoldsTheLayoutsAndMenusOfTheOtherWindows)
{
    // The set serves only as a filter. The order checked is still that of kIndex, not the sorted
    // order in which the set keeps its texts.
    ExpectIndexed([](const std::wstring& e) { return kIndexFromOtherWindows.count(e) != 0; });
}

TEST(ResourceLists, TheIndexHoldsEveryPicture)
{
    // The order is checked across the three picture groups as one run, so the first PNGGLOBAL
    // entry must come after the last PNG entry. How pictures lie relative to other types is not
    // compared here.
    ExpectIndexed([](const std::wstring& e) { return IsPicture(e); });
}

// Covers the table in three steps: no name has two rows, each listed name has a row and an allowed
// length, and a few names carry fixed ids.
TEST(ResourceLists, EveryControlNameHasOneRowAndTheIdOfItsFirstUse)
{
    std::map<std::wstring, int> rows;
    // A repeated name makes emplace return false and fails with the number of the second row; the
    // map keeps the id of the first.
    for (size_t i = 0; i < kCtrlNameRowCount; ++i)
        EXPECT_TRUE(rows.emplace(kCtrlNameRows[i].name, kCtrlNameRows[i].id).second) << i;
    for (const std::wstring& name : kNames)
    {
        // The longest name allowed has 51 characters, the same limit that the Name51 and Name52
        // cases set for the generator. This is checked for the other windows' names too, before
        // they are left out below.
        EXPECT_LT(name.size(), 52u) << ::testing::PrintToString(name);
        if (!kNamesFromOtherWindows.count(name))
            EXPECT_TRUE(rows.count(name)) << "no row for " << ::testing::PrintToString(name);
    }
    // The ids run on from 65535 in the order of first use. The jump from btn_ios at 65538 to
    // page_android at 65547 leaves 65539 to 65546 for names not listed here. A new control placed
    // before one of these in the layouts moves the later ids, and the numbers here must then
    // follow.
    const std::pair<const wchar_t*, int> firstUses[] = {
        {L"_name_start", 65535}, {L"part_caption", 65536}, {L"btn_android", 65537}, {L"btn_ios", 65538},
        {L"page_android", 65547}, {L"page_ios", 65548},    {L"page_usb", 65549},    {L"page_device", 65550},
        {L"part_bottom", 65551},
    };
    // operator[] adds a missing name with id 0, so a name without a row fails as 0 against its
    // expected id instead of stopping the test. By now the row checks are done, so the added entry
    // does no harm.
    for (const auto& [name, id] : firstUses)
        EXPECT_EQ(rows[name], id) << ::testing::PrintToString(std::wstring(name));
}

TEST(ResourceLists, TheOtherWindowsControlNamesHaveRows)
{
    // A set is enough here, as neither ids nor repeated rows matter; the test above looks at
    // those.
    std::set<std::wstring> rows;
    for (size_t i = 0; i < kCtrlNameRowCount; ++i)
        rows.insert(kCtrlNameRows[i].name);
    // Each missing name is reported by itself and the loop goes on, so one run shows which of
    // these windows' controls lack a row.
    for (const std::wstring& name : kNamesFromOtherWindows)
        EXPECT_TRUE(rows.count(name)) << "no row for " << ::testing::PrintToString(name);
}
} // namespace
