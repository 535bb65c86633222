/*
 * Asks the shell layer for a folder by CSIDL and gives callers a string that ends in a separator.
 */
#include "utility/SysSpecialFolder.h"

#include "utility/FilePath.h"

std::wstring CSysSpecialFolder::GetFolder(int csidl)
{
    wchar_t buf[MAX_PATH] = {};
    if (!SHGetSpecialFolderPathW(nullptr, buf, csidl, FALSE))
        return {};
    std::wstring folder = buf;
    EnsureTrailingBackslash(folder);
    return folder;
}

std::wstring CSysSpecialFolder::GetDownloads()
{
    return ShellFolders::GetDownloads();
}
