/*
 * Passes both calls straight to WinUtil, which finds the paths and deletes files.
 */
#include "windows/main/ProgramFiles.h"

#include "utility/winutil/WinUtil.h"

namespace ProgramFiles
{
std::wstring ConfigIniPath()
{
    return WinUtil::GetConfigIniPath();
}

void ClearTempDir()
{
    WinUtil::ClearTempDir();
}
} // namespace ProgramFiles
