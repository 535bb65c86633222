/*
 * Picks, reserves and removes output files through WinUtil. A job takes its path from
 * MakeFrameOutputPath and gives it to RemoveReservedFile if it cannot start.
 */
#include "windows/mirror/FrameJobFile.h"

#include "utility/winutil/WinUtil.h"

#include <unistd.h>

FrameOutputPath MakeFrameOutputPath(const std::wstring& outdir, const std::wstring& prefix,
                                    const std::wstring& stamp, const std::wstring& extension)
{
    FrameOutputPath out;
    std::wstring folder = outdir;
    // An empty folder setting counts as a failed one, so badDir is set for it too.
    if (folder.empty() || !WinUtil::CreateDirs(folder))
    {
        out.badDir = true;
        // The user is told the files go to the desktop: the folder must be there for them.
        folder = WinUtil::GetProductOutputDir(WinUtil::GetDesktopDir());
        WinUtil::CreateDirs(folder);
    }
    out.path = WinUtil::MakeUniqueFilePath(folder, prefix + stamp, extension, 10);
    return out;
}

void RemoveReservedFile(const std::wstring& path)
{
    // The path is empty when no name was reserved, and then there is nothing to delete.
    if (!path.empty())
        ::unlink(WinUtil::UnicodeToUtf8(path).c_str());
}

std::wstring OutputTimeStamp()
{
    return WinUtil::GetTimeStampName();
}

std::wstring RecordClockText(std::int64_t seconds)
{
    return WinUtil::FormatDuration(seconds);
}

void ShowFileInFolder(HWND owner, const std::wstring& path)
{
    WinUtil::OpenFolderSelect(owner, path);
}
