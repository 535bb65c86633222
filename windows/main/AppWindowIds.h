#pragma once
// The application windows' private messages, timers, copy-data commands and the kit event codes
// their maps compare with: one table. Ids defined by lower layers are included, not repeated.
#include "platform/soui/core/SEvents.h"
#include "platform/soui/core/SWindow.h" // UM_SET_SCALE
#include "platform/win/WinUser.h"
#include "ui/UiMessageIds.h"            // UM_IMAGE_LOADED, UM_PART_STARTUP, the dialog kit's ids
#include "utility/CopyDataPacket.h"     // CD_WEB_SCRIPT, CD_AD_STATUS
#include "utility/MainThreadDispatcher.h" // UM_MAIN_THREAD_TASK
#include "utility/MainWindowRef.h"      // UM_AUDIO_INIT_FAILED
#include "utility/TaskPool.h"           // UM_TASK_POOL_IDLE, UM_TASK_POOL_NO_WORKER

// Messages (wParam, lParam -> result); "to main" are addressed to the main window.
constexpr UINT UM_DEVICE_DISCONNECT = WM_USER + 1;    // text, SDlgFrame* or 0 -> 0; sent to main
constexpr UINT UM_REALWND_DESTROYED = WM_USER + 2;    // frame's HWND; posted to main
constexpr UINT UM_DEVICE_ITEM_CONNECT = WM_USER + 3;  // list position; posted to main
constexpr UINT UM_NEW_DEVICE = WM_USER + 4;           // SDlgPlayWnd**, SDlgFrame** -> 0 made, 1 refused
constexpr UINT UM_MIRROR_STOPPED = WM_USER + 5;       // SDlgFrame* -> 0; sent to main
constexpr UINT UM_MIRROR_STARTED = WM_USER + 6;       // 0 to the frame, SDlgFrame* to main
constexpr UINT UM_VIDEO_SIZE = WM_USER + 8;           // width, height; posted to the frame
constexpr UINT UM_VIDEO_ROTATION = WM_USER + 9;       // 0, quarter turns; posted to the frame
constexpr UINT UM_FRAME_ACTIVATE = WM_USER + 10;      // SDlgFrame*, 1 show / 0 close; posted to main
constexpr UINT UM_PAINT_COMMAND = WM_USER + 11;       // 0 pen, 1 undo, 2 clear; sent to the frame
constexpr UINT UM_PHOTO_RESULT = WM_USER + 12;        // posted to the frame
constexpr UINT UM_RECORD_RESULT = WM_USER + 13;       // posted to the frame
constexpr UINT UM_AIRPLAY_STARTED = WM_USER + 14;     // 0, 0 / -1 / 1; posted to main
constexpr UINT UM_FRAME_STOPPED = WM_USER + 15;       // SDlgFrame*; posted to main
constexpr UINT UM_HAS_FRAMES = WM_USER + 16;          // -> 1 none open, 0 some; main to itself
constexpr UINT UM_BAD_OUTPUT_DIR = WM_USER + 17;      // the frame to itself
constexpr UINT UM_FRAME_CLOSE = WM_USER + 21;         // posted to a frame
constexpr UINT UM_DEVICE_ITEM_STATE = WM_USER + 22;   // DeviceItem*; sent to main
constexpr UINT UM_FRAME_VOLUME = WM_USER + 23;        // percent; the frame to itself
constexpr UINT UM_PLAYWND_CREATE_SDL = WM_USER + 24;  // the play window to itself
constexpr UINT UM_FRAME_STATE = WM_USER + 25;         // page, percent; to the frame
constexpr UINT UM_DEVICE_LIMIT = WM_USER + 26;        // posted to main
constexpr UINT UM_DRIVER_INSTALLED = WM_USER + 28;    // sent to main
constexpr UINT UM_USBMUXD_SWITCH = WM_USER + 29;      // 1 start, 0 stop; sent to main
constexpr UINT UM_DRIVER_RESTORED = WM_USER + 30;     // sent to main
constexpr UINT UM_FRAME_RESULT_FAILED = WM_USER + 31; // main to itself: a closing frame's failure
constexpr UINT UM_FRAME_RECONNECT = WM_USER + 32;     // SDlgFrame*; posted to main: connect its phone anew

static_assert(UM_DEVICE_DISCONNECT == 1025 && UM_REALWND_DESTROYED == 1026 && UM_DEVICE_ITEM_CONNECT == 1027);
static_assert(UM_NEW_DEVICE == 1028 && UM_MIRROR_STOPPED == 1029 && UM_MIRROR_STARTED == 1030);
static_assert(UM_VIDEO_SIZE == 1032 && UM_VIDEO_ROTATION == 1033 && UM_FRAME_ACTIVATE == 1034);
static_assert(UM_PAINT_COMMAND == 1035 && UM_PHOTO_RESULT == 1036 && UM_RECORD_RESULT == 1037);
static_assert(UM_AIRPLAY_STARTED == 1038 && UM_FRAME_STOPPED == 1039 && UM_HAS_FRAMES == 1040);
static_assert(UM_BAD_OUTPUT_DIR == 1041 && UM_AUDIO_INIT_FAILED == 1044 && UM_FRAME_CLOSE == 1045);
static_assert(UM_DEVICE_ITEM_STATE == 1046 && UM_FRAME_VOLUME == 1047 && UM_PLAYWND_CREATE_SDL == 1048);
static_assert(UM_FRAME_STATE == 1049 && UM_DEVICE_LIMIT == 1050 && UM_DRIVER_INSTALLED == 1052);
static_assert(UM_USBMUXD_SWITCH == 1053 && UM_DRIVER_RESTORED == 1054 && UM_PART_STARTUP == 1154);
static_assert(UM_FRAME_RESULT_FAILED == 1055);
static_assert(UM_WKE_JS_NOTIFY == 1157 && UM_WKE_LOAD_STATE == 1158 && UM_GET_SHADOW_RECT == 1175);
static_assert(UM_REALWND_CREATED == 1393 && UM_TASK_POOL_IDLE == 1956 && UM_TASK_POOL_NO_WORKER == 1957);
static_assert(SOUI::UM_SET_SCALE == 2024 && UM_IMAGE_LOADED == 11025 && UM_MAIN_THREAD_TASK == 31027);

// Timers; each lives on its owner's window, so equal ids of different windows do not meet.
constexpr UINT_PTR TIMER_FRAME_HINT = 50;         // 1000 ms, mirror window
constexpr UINT_PTR TIMER_FRAME_TIP = 51;          // 3000 ms, mirror window
constexpr UINT_PTR TIMER_MAIN_TOAST = 51;         // 3000 ms, main window
constexpr UINT_PTR TIMER_RECORD_CLOCK = 52;       // 300 ms, mirror window
constexpr UINT_PTR TIMER_CONNECT_COUNTDOWN = 53;  // 1000 ms, mirror window
constexpr UINT_PTR TIMER_USB_RESCAN = 55;         // 1000 ms, device page on the main window
constexpr UINT_PTR TIMER_BONJOUR_POLL = 56;       // 1000 ms, iOS page on the main window
constexpr UINT_PTR TIMER_TOOLBAR_BLINK = 57;      // 300 ms, mirror window
static_assert(TIMER_FRAME_HINT == 50 && TIMER_FRAME_TIP == 51 && TIMER_MAIN_TOAST == 51);
static_assert(TIMER_RECORD_CLOCK == 52 && TIMER_CONNECT_COUNTDOWN == 53 && TIMER_USB_RESCAN == 55);
static_assert(TIMER_BONJOUR_POLL == 56 && TIMER_TOOLBAR_BLINK == 57 && TIMER_DLG_MASK == 2022072717);

// The command that opens the settings dialog (btn_setting, the caption menu).
constexpr int CMD_OPEN_SETTINGS = 888;

static_assert(CD_WEB_SCRIPT == 20000 && CD_AD_STATUS == 20002);

// Kit events the maps compare with (SOUI::EVT_*).
static_assert(SOUI::EVT_CMD == 10000 && SOUI::EVT_CB_SELCHANGE == 19000 && SOUI::EVT_MOUSE_HOVER == 9000);
static_assert(SOUI::EVT_MOUSE_LEAVE == 9001 && SOUI::EVT_SETFOCUS == 8100 && SOUI::EVT_KILLFOCUS == 8101);
static_assert(SOUI::EVT_SIZE == 8104 && SOUI::EVT_STATECHANGED == 8106 && SOUI::EVT_LBUTTONDOWN == 8107);
static_assert(SOUI::EVT_KEYDOWN == 8200 && SOUI::EVT_SCROLL == 10004);
