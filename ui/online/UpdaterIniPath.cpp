// Kept apart: the helpers' header clashes with the kit's.
#include "ui/online/BLLUpdateCheck.h"
#include "utility/FilePath.h"
#include "utility/winutil/WinUtil.h"

std::wstring CBLLUpdateCheck::DefaultIniPath(const std::wstring& appFile)
{
    return WinUtil::GetCommonAppDataDir() + L"/" + GetFileNameFromPath(appFile, 1) + L"/config.ini";
}
