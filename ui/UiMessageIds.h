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
