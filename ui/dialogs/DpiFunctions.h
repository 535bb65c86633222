#pragma once
// How large a window is drawn: its DPI in percent of 96, and the system version checks that
// decide where the DPI is read from.
#include "platform/win/WinUser.h"
#include "utility/SystemHelpers.h"

#include <functional>
#include <string>

// The window's DPI × 100 / 96, not normalised.
int GetWindowDpiPercent(HWND hwnd);
// The DPI of the window's display × 100 / 96.
int GetSystemDpiPercent(HWND hwnd);
// Reads the fixed version record of a program file. False when the file carries none.
bool GetFileVersion(const std::wstring& path, WORD& major, WORD& minor, WORD& build, WORD& revision);
bool IsVersionAtLeast(const FileVersion& v, WORD major, WORD minor, WORD build);

namespace DpiSource
{
// The version the DPI rules read for a system library ("ntdll.dll"). The default answers the
// version whose per-window DPI entry exists (10.0.19041); tests feed others.
using VersionFn = std::function<bool(const std::wstring& library, FileVersion& out)>;
VersionFn SetVersionSource(VersionFn fn);
} // namespace DpiSource
