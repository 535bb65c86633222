/*
 * Creates and empties folders and measures volumes, turning wide paths into UTF-8 for the POSIX
 * calls. Deletion runs from DeleteFolder through DeleteFolderContents, which tells a whole folder
 * from a pattern, down to the recursive DeleteEntries. HasFreeSpace and GetDiskFreeRatio rest on
 * GetDiskSpace, while FindDriveWithMostSpace asks statvfs about the drive roots itself. No state
 * is kept between calls, and byte counts stick at the maximum instead of wrapping.
 */
#include "utility/FolderOps.h"

#include "platform/win/Drives.h"
#include "utility/FilePath.h"
#include "utility/FileSystem.h"
#include "utility/TextConv.h"
#include "utility/TextFormat.h"
#include "utility/TextHelpers.h"
#include "utility/TimeText.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
uint64_t SaturatingMul(uint64_t a, uint64_t b)
{
    uint64_t r = 0;
    return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}

uint64_t SaturatingAdd(uint64_t a, uint64_t b)
{
    uint64_t r = 0;
    return __builtin_add_overflow(a, b, &r) ? UINT64_MAX : r;
}

// lstat looks at the entry itself, so a link to a folder is no directory here and DeleteEntries
// removes the link instead of descending.
bool IsRealDir(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The base must end in a slash, because names are glued straight onto it. An empty pattern takes
// every entry, and a folder that cannot be opened is skipped silently.
void DeleteEntries(const std::string& base, const std::string& pattern, int subFolders)
{
    DIR* d = opendir(base.c_str());
    if (!d)
        return;
    // The names are collected and the handle closed before anything is deleted, so the listing
    // does not change while it is read and the recursion holds no descriptor open per level.
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
    {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        // With flags 0 a leading dot is matched like any other character, so * takes hidden names
        // too.
        if (!pattern.empty() && fnmatch(pattern.c_str(), name.c_str(), 0) != 0)
            continue;
        names.push_back(name);
    }
    closedir(d);
    for (const std::string& name : names)
    {
        const std::string full = base + name;
        if (IsRealDir(full))
        {
            // The pattern counts for the first level only: once a folder matches, everything below
            // it goes, whatever its name.
            DeleteEntries(full + "/", std::string(), subFolders);
            // rmdir refuses a folder that still holds something, so one with an entry that could
            // not be deleted stays.
            if (subFolders == 1)
                rmdir(full.c_str());
        }
        else
            DeleteFileOp(Utf8ToWide(full));
    }
}
} // namespace

int MakeDirs(const wchar_t* path)
{
    if (!path)
        return 22;
    if (IsDirectory(path))
        return 0;
    std::wstring copy = path;
    // Trailing separators would make the loop treat the last level as a prefix; a lone root keeps
    // its slash.
    while (copy.size() > 1 && IsPathSeparator(copy.back()))
        copy.pop_back();
    for (size_t i = 0; i < copy.size(); ++i)
    {
        if (!IsPathSeparator(copy[i]))
            continue;
        copy[i] = L'/';
        // The root of an absolute path is no level to make.
        if (i == 0)
            continue;
        // For /a/b/c the loop makes /a and /a/b, and the mkdir after it makes the last level.
        const std::string prefix = WideToUtf8(copy.substr(0, i));
        if (access(prefix.c_str(), F_OK) != 0 && mkdir(prefix.c_str(), 0777) != 0)
            return -1;
    }
    const std::string whole = WideToUtf8(copy);
    if (mkdir(whole.c_str(), 0777) == 0)
        return 0;
    // mkdir also fails when the folder has appeared in the meantime, which still counts as
    // success.
    return IsDirectory(copy) ? 0 : -1;
}

int MakeDirsAnsi(const char* path)
{
    if (!path)
        return 22;
    return MakeDirs(AnsiToWide(path).c_str());
}

int CreateDirectoryTree(const std::wstring& path)
{
    if (path.empty())
        return -1;
    if (FileExists(path))
        return 0;
    std::error_code ec;
    // The return value is no use here, being false for folders that already exist; the error code
    // and a fresh look at the path decide.
    fs::create_directories(fs::path(ToNativePath(path)), ec);
    return !ec && IsDirectory(path) ? 0 : -1;
}

int CreateParentFolder(const std::wstring& path)
{
    if (FileExists(path))
        return 0;
    std::wstring drive, dir, name, ext, last, folder;
    if (!SplitPath(path, drive, dir, name, ext, last, folder))
        return -1;
    return CreateDirectoryTree(folder);
}

int DeleteFolderContents(const std::wstring& target, int subFolders)
{
    std::wstring t = target;
    NormalizeSlashes(t);
    if (t.find(L"*.") == std::wstring::npos && t.find(L".*") == std::wstring::npos)
    {
        while (t.size() > 1 && t.back() == L'/')
            t.pop_back();
        const std::string folder = WideToUtf8(t);
        // The whole file system is never a folder to empty.
        if (!t.empty() && t != L"/" && IsRealDir(folder))
            DeleteEntries(folder + "/", std::string(), subFolders);
        return 1;
    }
    const size_t slash = t.rfind(L'/');
    const std::wstring base = slash == std::wstring::npos ? L"./" : t.substr(0, slash + 1);
    std::string pattern = WideToUtf8(t.substr(slash == std::wstring::npos ? 0 : slash + 1));
    // "*.*" means every name, dotted or not, as it always has.
    if (pattern == "*.*")
        pattern = "*";
    pattern = WildcardToGlob(pattern);
    if (!pattern.empty())
        DeleteEntries(WideToUtf8(base), pattern, subFolders);
    return 1;
}

bool DeleteFolder(const std::wstring& folder, int subFolders)
{
    // The result is always 1 and tells nothing; the rmdir below is the real test. With subFolders
    // other than 1 any subfolder stays behind, so the folder is kept and the answer is false.
    DeleteFolderContents(folder, subFolders);
    std::wstring f = folder;
    NormalizeSlashes(f);
    return !f.empty() && rmdir(WideToUtf8(f).c_str()) == 0;
}

bool IsDirectoryWritable(const std::wstring& folder)
{
    if (folder.empty())
        return false;
    std::wstring dir = folder;
    EnsureTrailingBackslash(dir);
    if (!IsDirectory(dir))
        return false;
    std::wstring created;
    for (int tries = 0; tries < 5; ++tries)
    {
        const std::wstring name =
            StrFormat(L"%s%s.txt", dir.c_str(), FormatLocalTime(L"%.4d%.2d%.2d#%.2d-%.2d-%.2d.%.3d").c_str());
        if (name.size() >= kMaxPathChars)
            break;
        // O_EXCL makes an existing name fail instead of opening it, so the file deleted below is
        // one created here. A clash gets another try with a newly formatted time.
        const int fd = open(WideToUtf8(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
        {
            close(fd);
            created = name;
            break;
        }
    }
    if (created.empty() || !IsPlainFile(created))
        return false;
    DeleteFileOp(created);
    return true;
}

bool GetDiskSpace(const std::wstring& path, uint64_t& freeBytes, uint64_t& totalBytes, std::wstring& error)
{
    freeBytes = 0;
    totalBytes = 0;
    error.clear();
    // The prefix has to go before the slashes are normalised, or its backslashes would no longer
    // match.
    std::wstring p = ReplaceFirst(path, L"\\\\?\\", L"");
    NormalizeSlashes(p);
    if (p.empty())
    {
        error = StrFormat(L"Err:%s,路径非法,%s", L"GetDiskSpace", path.c_str()); // never shown: the caller's record
        return false;
    }
    // A path not made yet lies on the volume of its nearest existing folder.
    std::error_code ec;
    // With only /data existing, /data/new/sub climbs to /data. The absolute form gives a relative
    // path parents to climb to, and the root, having no relative part, ends the loop.
    fs::path probe = fs::absolute(fs::path(WideToUtf8(p)), ec).lexically_normal();
    while (!fs::exists(probe, ec) && probe.has_relative_path())
        probe = probe.parent_path();
    struct statvfs vfs;
    if (statvfs(probe.c_str(), &vfs) != 0)
    {
        // Saved at once, since the conversions and formatting below may change errno.
        const int err = errno;
        error = StrFormat(L"Err:%s,无法获取磁盘容量,%s,%d", L"GetDiskSpace", // never shown: the caller's record
                          Utf8ToWide(probe.string()).c_str(), err);
        return false;
    }
    // f_bavail leaves out blocks reserved for the superuser, while f_blocks counts them. Both are
    // in units of f_frsize.
    freeBytes = SaturatingMul(vfs.f_bavail, vfs.f_frsize);
    totalBytes = SaturatingMul(vfs.f_blocks, vfs.f_frsize);
    return true;
}

bool HasFreeSpace(const std::wstring& path, uint64_t needed, uint64_t reserve)
{
    uint64_t freeBytes = 0, totalBytes = 0;
    std::wstring error;
    // For 10 needed and a reserve of UINT64_MAX a wrapping sum would be 9 and nearly any volume
    // would pass; the saturated sum stays at the maximum.
    return GetDiskSpace(path, freeBytes, totalBytes, error) && freeBytes >= SaturatingAdd(needed, reserve);
}

bool GetDiskFreeRatio(const std::wstring& path, float& ratio, std::wstring& error)
{
    uint64_t freeBytes = 0, totalBytes = 0;
    if (!GetDiskSpace(path, freeBytes, totalBytes, error))
        return false;
    // A volume without blocks (a kernel file system) has nothing free.
    ratio = totalBytes == 0 ? 0.0f : static_cast<float>(static_cast<double>(freeBytes) / totalBytes);
    return true;
}

std::wstring FindDriveWithMostSpace(int probe, UINT excludedType)
{
    const DWORD needed = GetLogicalDriveStringsW(0, nullptr);
    if (needed == 0)
        return {};
    std::vector<wchar_t> buf(needed + 1, 0);
    const DWORD got = GetLogicalDriveStringsW(static_cast<DWORD>(buf.size()), buf.data());
    if (got == 0 || got >= buf.size())
        return {};
    std::wstring best;
    uint64_t bestMiB = 0;
    // The buffer holds the roots one after another, each with its own terminator, and an empty
    // string ends the list.
    for (const wchar_t* root = buf.data(); *root; root += std::wcslen(root) + 1)
    {
        if (GetDriveTypeW(root) == excludedType)
            continue;
        struct statvfs vfs;
        if (statvfs(WideToUtf8(root).c_str(), &vfs) != 0)
            continue;
        const uint64_t mib = SaturatingMul(vfs.f_bavail, vfs.f_frsize) >> 20;
        // Ties keep the earlier drive, and one with less than a whole MiB free never beats the
        // starting 0. Testing this first also spares losing drives the probe file.
        if (mib <= bestMiB)
            continue;
        if (probe == 1)
        {
            // mkstemp needs the six trailing X and overwrites them in place, so tmpl then holds
            // the real name to delete.
            std::string tmpl = WideToUtf8(root) + WideToUtf8(RandomText(8)) + "XXXXXX";
            const int fd = mkstemp(tmpl.data());
            if (fd < 0)
                continue;
            close(fd);
            if (!DeleteFileOp(Utf8ToWide(tmpl)))
                continue;
        }
        best = root;
        bestMiB = mib;
    }
    return best;
}
