/*
 * Drops one trailing slash so the last folder name can be compared, then appends the product
 * folder unless it is already there.
 */
#include "windows/settings/OutDirRule.h"

#include "utility/winutil/WinUtil.h"

namespace
{
const wchar_t* const kProductFolder = L"Selvarinth Screen Mirroring";
}

std::wstring OutDirForChosenFolder(std::wstring chosen)
{
    if (!chosen.empty() && chosen.back() == L'/')
        chosen.pop_back();
    if (WinUtil::GetFileTitle(chosen) != kProductFolder)
        chosen += std::wstring(L"/") + kProductFolder;
    return chosen;
}
