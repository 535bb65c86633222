/*
 * Takes path texts apart, reads file sizes, free space and versions, copies files, writes out
 * embedded resources and formats times and sizes for display. The functions share no state and can
 * be called in any order. Wide paths go through ToNativePath before a system call, while the
 * path-splitting functions work on the text alone and never touch the disk. Failure is reported
 * through the return value: 0, false, an empty text or a fixed word.
 */
#include "utility/winutil/WinUtil.h"

#include "platform/win/Resource.h"
#include "utility/FilePath.h"
#include "utility/FileSystem.h"
#include "utility/TextConv.h"
#include "utility/TextFormat.h"

#include <cstdio>
#include <ctime>
#include <cwchar>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace
{
size_t LastSeparator(const std::wstring& s)
{
    return s.find_last_of(L"/\\");
}

// The built-in reports an overflow by returning true; the result is then clamped to the largest
// value instead of wrapping round to a small one.
uint64_t SaturatingMul(uint64_t a, uint64_t b)
{
    uint64_t r = 0;
    return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}
} // namespace

namespace WinUtil
{
std::wstring GetParentDir(const std::wstring& path)
{
    const size_t pos = LastSeparator(path);
    return pos == std::wstring::npos ? path : path.substr(0, pos + 1);
}

std::wstring GetFileTitle(const std::wstring& path)
{
    const size_t d = path.rfind(L'.');
    const size_t b = LastSeparator(path);
    // "none" (npos) counts as greater than every position: no separator, or a dot in a folder
    // name, gives nothing; no dot gives everything after the separator.
    if (d <= b || b == std::wstring::npos)
        return {};
    // "dir/clip.mp4" has b = 3 and d = 8, so four characters from position 4 give "clip".
    return d == std::wstring::npos ? path.substr(b + 1) : path.substr(b + 1, d - b - 1);
}

std::wstring GetExtension(const std::wstring& text)
{
    const size_t d = text.rfind(L'.');
    return d == std::wstring::npos ? std::wstring() : text.substr(d + 1);
}

std::wstring GetFileExt(const std::wstring& path)
{
    const size_t d = path.rfind(L'.');
    return d == std::wstring::npos ? std::wstring() : path.substr(d + 1);
}

// 0 stands for a missing file, a folder and an empty file alike. Only a path with * or ? goes
// through the wildcard search.
uint64_t GetFileSize(const std::wstring& path)
{
    if (path.empty())
        return 0;
    const std::string native = ToNativePath(path);
    std::string first = native;
    if (native.find_first_of("*?") != std::string::npos && !FindFirstWildcardMatch(native, first))
        return 0;
    struct stat st;
    if (stat(first.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return 0;
    return static_cast<uint64_t>(st.st_size);
}

uint64_t GetDiskFreeBytes(const std::wstring& path)
{
    struct statvfs vfs;
    if (path.empty() || statvfs(ToNativePath(path).c_str(), &vfs) != 0)
        return 0;
    return SaturatingMul(vfs.f_bfree, vfs.f_frsize);
}

bool CopyFileOverwrite(const std::wstring& source, const std::wstring& destination)
{
    if (source.empty() || destination.empty() || !IsPlainFile(source))
        return false;
    const std::string src = ToNativePath(source);
    const std::string dst = ToNativePath(destination);
    std::error_code ec;
    // Copying a file onto itself must not delete it first.
    if (std::filesystem::equivalent(src, dst, ec))
        return true;
    // The copy is made beside the destination and renamed over it, so a failed copy leaves the
    // old destination as it was.
    std::string tmp = dst + ".copy-XXXXXX";
    // mkstemp writes the chosen suffix into tmp and creates the file, which is why copy_file needs
    // overwrite_existing. Staying in the same folder keeps both names on one file system, which
    // rename needs to replace the destination in one step.
    const int fd = mkstemp(tmp.data());
    if (fd < 0)
        return false;
    close(fd);
    std::filesystem::copy_file(src, tmp, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec || rename(tmp.c_str(), dst.c_str()) != 0)
    {
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

// The resource is looked up before the file is opened, because O_TRUNC would empty an existing
// file even when there is nothing to write.
bool SaveResourceToFile(const wchar_t* type, const wchar_t* name, const std::wstring& path)
{
    HRSRC res = FindResourceW(nullptr, name, type);
    if (!res || path.empty())
        return false;
    HGLOBAL data = LoadResource(nullptr, res);
    const DWORD size = SizeofResource(nullptr, res);
    const void* bytes = LockResource(data);
    const int fd = open(ToNativePath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    const char* p = static_cast<const char*>(bytes);
    size_t left = size;
    bool ok = true;
    while (left > 0)
    {
        // write may take only part of the data, so p and left move on by what was taken; a call
        // interrupted by a signal is repeated.
        const ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    close(fd);
    FreeResource(data);
    return ok;
}

bool IsValidFileName(const std::wstring&, const std::wstring& name)
{
    if (name.empty() || name.size() > 259 || name == L"." || name == L"..")
        return false;
    for (wchar_t c : name)
    {
        // The characters no file name of the program's files may hold, on any system it writes to.
        if (c < 0x20 || std::wcschr(L"\\/:*?\"<>|", c))
            return false;
    }
    return true;
}

bool QueryFileVersion(const std::wstring& path, FileVersion& version)
{
    FileVersion v = GetFileVersion(path);
    // Four zeros count as no version, and the caller's struct is left as it was.
    if (v.major == 0 && v.minor == 0 && v.build == 0 && v.revision == 0)
        return false;
    version = v;
    return true;
}

std::wstring FormatMinSec(int seconds)
{
    if (seconds < 0)
        return L"未知";
    // Hours are not shown: 3725 seconds are 62 minutes and give "02:05", where FormatDuration
    // gives "01:02:05".
    return StrFormat(L"%.2d:%.2d", (seconds / 60) % 60, seconds % 60);
}

std::wstring FormatDuration(int64_t seconds)
{
    if (seconds < 0)
        return L"未知";
    return StrFormat(L"%.2d", static_cast<int>(seconds / 3600)) + L":" +
           StrFormat(L"%.2d", static_cast<int>((seconds / 60) % 60)) + L":" +
           StrFormat(L"%.2d", static_cast<int>(seconds % 60));
}

std::wstring FormatSizeText(uint64_t bytes)
{
    static const wchar_t* const kUnits[] = {L"B", L"KB", L"MB", L"GB"};
    size_t unit = 0;
    uint64_t value = bytes;
    uint64_t remainder = 0;
    // Beyond the last unit the value simply grows: 1024 GB is "1024.0GB".
    while (value >= 1024 && unit + 1 < std::size(kUnits))
    {
        // Only the remainder of the last division counts. 1536 bytes leave 512, and 512 / 102 = 5
        // gives "1.5KB"; 2047 bytes leave 1023, which the cap below turns into "1.9KB".
        remainder = value % 1024;
        value /= 1024;
        ++unit;
    }
    // One decimal digit: 1020..1023 would give "10", so the digit stops at 9.
    const int tenth = static_cast<int>(std::min<uint64_t>(remainder / 102, 9));
    return StrFormat(L"%lld.%d%s", static_cast<long long>(value), tenth, kUnits[unit]);
}

std::wstring GetTimeText()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    wchar_t buf[64] = {};
    std::wcsftime(buf, 64, L"%H:%M:%S", &local);
    return buf;
}

uint64_t GetUtcStampNumber()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // Each field gets two decimal places of its own: year 24, month 3, day 5 at 07:08:09 gives
    // 240305070809. That is too large for 32 bits, hence the ULL factors. tm_mon counts from 0 and
    // tm_year from 1900.
    return static_cast<uint64_t>((utc.tm_year + 1900) % 100) * 10000000000ULL +
           static_cast<uint64_t>(utc.tm_mon + 1) * 100000000ULL +
           static_cast<uint64_t>(utc.tm_mday) * 1000000ULL + static_cast<uint64_t>(utc.tm_hour) * 10000ULL +
           static_cast<uint64_t>(utc.tm_min) * 100ULL + static_cast<uint64_t>(utc.tm_sec);
}
} // namespace WinUtil
