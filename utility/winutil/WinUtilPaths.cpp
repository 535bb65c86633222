/*
 * Builds the program's folder paths, creates and empties folders, picks free output names and
 * opens folders in the file manager. The application's paths grow from one base:
 * GetCommonAppDataDir feeds GetAppDataDir, and the temporary folder is derived from that. Creating
 * folders is left to the Ensure functions, CreateDirs and GetProductOutputDir. MakeUniqueFilePath
 * creates a file as well, so a name it returns is already taken on disk.
 */
#include "utility/winutil/WinUtil.h"

#include "platform/win/MessageBox.h"
#include "platform/win/ShellExecute.h"
#include "platform/win/ShellFolder.h"
#include "utility/FilePath.h"
#include "utility/FileSystem.h"
#include "utility/TextConv.h"
#include "utility/TextFormat.h"
#include "utility/TranslateText.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <cwchar>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const wchar_t kAppFolder[] = L"VNScreenMirroring";
const wchar_t kProductFolder[] = L"Selvarinth Screen Mirroring";

bool EndsWithSeparator(const std::wstring& s)
{
    return !s.empty() && (s.back() == L'/' || s.back() == L'\\');
}

// Makes one level only, so the parent must exist; false also when the path is already there.
bool MakeOneDir(const std::wstring& path)
{
    return mkdir(ToNativePath(path).c_str(), 0777) == 0;
}
} // namespace

namespace WinUtil
{
std::wstring GetCommonAppDataDir()
{
    return ShellFolders::GetPath(CSIDL_COMMON_APPDATA);
}

std::wstring GetAppDataDir()
{
    return GetCommonAppDataDir() + L"/" + kAppFolder + L"/";
}

std::wstring GetConfigIniPath()
{
    return GetCommonAppDataDir() + L"/" + kAppFolder + L"/" + L"config.ini";
}

std::wstring GetTempDir()
{
    return GetAppDataDir() + L"temp" + L"/";
}

std::wstring GetTempFolder()
{
    return GetAppDataDir() + L"temp" + L"/";
}

void EnsureAppDataDir()
{
    // The base folder always exists on the system the program came from; a fresh Linux home may
    // lack ~/.local/share, so every level is made.
    const std::wstring dir = GetAppDataDir();
    if (!FileExists(dir))
        CreateDirs(dir);
}

void EnsureDir(const std::wstring& path)
{
    if (!IsDirectory(path))
        MakeOneDir(path);
}

bool CreateDirs(const std::wstring& path)
{
    if (path.empty())
        return false;
    // "a/b/c" makes "a/", then "a/b/"; the last part has no separator after it and is made below
    // the loop. A path that ends in a separator is finished inside the loop, and the test below
    // then finds it.
    for (size_t i = 0; i < path.size(); ++i)
    {
        if (path[i] != L'\\' && path[i] != L'/')
            continue;
        const std::wstring prefix = path.substr(0, i + 1);
        if (!FileExists(prefix) && !MakeOneDir(prefix))
            return false;
    }
    if (FileExists(path))
        return IsDirectory(path);
    return MakeOneDir(path);
}

void ClearTempDir()
{
    std::wstring dir = GetAppDataDir() + L"temp";
    // EnsureDir makes a single level, so the application folder has to come first.
    EnsureAppDataDir();
    EnsureDir(dir);
    dir += L"/";
    const std::string native = ToNativePath(dir);
    DIR* d = opendir(native.c_str());
    if (!d)
        return;
    while (dirent* e = readdir(d))
    {
        // The entries "." and ".." are folders too, so the test below skips them.
        const std::string full = native + e->d_name;
        struct stat st;
        // A link is removed as a link; nothing outside the folder is touched.
        if (lstat(full.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
            unlink(full.c_str());
    }
    closedir(d);
}

std::wstring GetDesktopDir()
{
    return ShellFolders::GetPath(CSIDL_DESKTOP);
}

std::wstring GetCommonMusicDir()
{
    return ShellFolders::GetPath(CSIDL_COMMON_MUSIC);
}

std::wstring GetCommonVideoDir()
{
    const std::wstring dir = ShellFolders::GetPath(CSIDL_COMMON_VIDEO);
    return dir.empty() ? L"/" : dir;
}

std::wstring GetProductOutputDir(const std::wstring& base)
{
    const std::wstring name = EndsWithSeparator(base) ? base + kProductFolder : base + L"/" + kProductFolder;
    std::wstring candidate = name;
    // Each try starts again from name, so the suffixes do not pile up: "(0)" is followed by "(1)",
    // not "(0)(1)". An existing folder ends the search and is used again.
    for (int i = 0; i < INT_MAX && FileExists(candidate) && !IsDirectory(candidate); ++i)
        candidate = name + StrFormat(L"(%d)", i);
    MakeOneDir(candidate);
    return candidate + L"/";
}

std::wstring GetTimeStampName()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    wchar_t buf[128] = {};
    // Fixed-width fields, largest first, make the names sort by time. Two calls within one second
    // give the same name, which the numbering in MakeUniqueFilePath can tell apart.
    std::wcsftime(buf, 128, L"%Y%m%d_%H%M%S", &local);
    return buf;
}

std::wstring MakeUniqueFilePath(std::wstring folder, std::wstring name, std::wstring extension,
                                unsigned limit)
{
    if (folder.empty())
        return {};
    if (!EndsWithSeparator(folder))
        folder += L"/";
    const std::wstring base = folder + name;
    std::wstring candidate;
    std::wstring created;
    for (unsigned n = 0; n < limit && candidate.size() < kMaxPathChars; ++n)
    {
        candidate = n == 0 ? StrFormat(L"%s.%s", base.c_str(), extension.c_str())
                           : StrFormat(L"%s(%d).%s", base.c_str(), static_cast<int>(n), extension.c_str());
        // O_EXCL makes the existence test and the creation one step, so two callers cannot get the
        // same name. With clip.mp4 and clip(1).mp4 present, the result is clip(2).mp4. Any failure
        // to open, not only a taken name, moves on to the next number.
        const int fd = open(ToNativePath(candidate).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
        {
            close(fd);
            created = candidate;
            break;
        }
    }
    return !created.empty() && IsPlainFile(created) ? created : std::wstring();
}

void OpenFolderSelect(HWND owner, const std::wstring& path)
{
    // The quotes keep a path with spaces together as one argument.
    const std::wstring params = L"/select,\"" + path + L"\"";
    ShellExecuteW(owner, L"open", L"explorer.exe", params.c_str(), nullptr, SW_SHOWNORMAL);
}

void OpenFolder(HWND owner, const std::wstring& path)
{
    if (IsDirectory(path))
    {
        ShellExecuteW(owner, L"open", L"explorer.exe", path.c_str(), nullptr, SW_SHOWNORMAL);
        return;
    }
    // The program's notice box: caption "提示", buttons "确认" and "取消", the path, then the notice.
    const std::wstring text = path + L"\n" + TranslateText(L"text", L"该目录不存在");
    MessageBoxW(owner, text.c_str(), L"提示", MB_OKCANCEL);
}
} // namespace WinUtil
