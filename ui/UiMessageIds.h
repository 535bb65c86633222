#pragma once
// The program's private window messages of the UI foundation.
#include "platform/win/WinUser.h"
#include "ui/dialogs/DialogIds.h"

// A picture control's background load finished; wParam 0, lParam the control.
constexpr UINT UM_IMAGE_LOADED = WM_USER + 10001;
static_assert(UM_IMAGE_LOADED == 11025);
// Posted by the caption bar to its host window: run the start-up step from the message loop.
constexpr UINT UM_PART_STARTUP = WM_USER + 130;
static_assert(UM_PART_STARTUP == 1154);
// A web page asks its dialog to end (wParam the code); posted to the web dialog.
constexpr UINT UM_WKE_JS_NOTIFY = WM_USER + 133;
// A web view's load ended: wParam 0 loaded, -9999 failed, -9998 timed out; lParam the view.
constexpr UINT UM_WKE_LOAD_STATE = WM_USER + 134;
static_assert(UM_WKE_JS_NOTIFY == 1157 && UM_WKE_LOAD_STATE == 1158);
