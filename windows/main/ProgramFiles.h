#pragma once
// The program's settings file and temporary folder for the application windows, from a unit of
// their own: the base library's helpers header and the dialog kit's DPI header both name a
// FileVersion and cannot meet in one unit.
#include <string>

namespace ProgramFiles
{
std::wstring ConfigIniPath();
void ClearTempDir();
} // namespace ProgramFiles
