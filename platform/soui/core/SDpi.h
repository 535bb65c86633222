#pragma once
// The kit's DPI: what a window's display or the system reports (96 unless the display or a test
// says otherwise), and the process-wide DPI-awareness switch the program's entry turns on.
#include "platform/win/WinUser.h"

#include <functional>

namespace SOUI
{
UINT GetDpiForWindow(HWND hwnd);
UINT GetDpiForMonitor(HMONITOR monitor);
UINT GetSystemDpi();

// Replace where the DPI comes from; an empty function restores 96. Returns the previous one.
using DpiHook = std::function<UINT(HWND)>;
DpiHook SetWindowDpiHook(DpiHook hook);
using SystemDpiHook = std::function<UINT()>;
SystemDpiHook SetSystemDpiHook(SystemDpiHook hook);

// 0 until the program says it scales its windows itself.
int GetDpiAwareness();
void SetDpiAwareness(int value);
} // namespace SOUI
