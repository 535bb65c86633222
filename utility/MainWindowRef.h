#pragma once
// The main window's handle for code below the application windows (the audio output posts its
// failure notice there). The main window fills it in when it is created and clears it when it goes.
#include "platform/win/WinTypes.h"

namespace MainWindowRef
{
HWND Get();
void Set(HWND hwnd);
} // namespace MainWindowRef
