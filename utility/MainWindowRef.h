#pragma once
// The main window's handle for code below the application windows (the audio output posts its
// failure notice there). The main window fills it in when it is created and clears it when it goes.
#include "platform/win/WinTypes.h"

// Posted to the main window (wParam 0, lParam 0) when no audio output device could be opened.
constexpr UINT UM_AUDIO_INIT_FAILED = WM_USER + 20;
static_assert(UM_AUDIO_INIT_FAILED == 1044);

namespace MainWindowRef
{
HWND Get();
void Set(HWND hwnd);
} // namespace MainWindowRef
