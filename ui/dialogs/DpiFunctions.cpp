/*
 * Finds a window's DPI in percent by the most precise source the system version offers: the
 * window, its monitor or the whole system. The version comes from a replaceable source behind a
 * lock. GetFileVersion stands apart and reads a version record straight from a file's bytes.
 */
#include "ui/dialogs/DpiFunctions.h"

#include "platform/soui/core/SDpi.h"
#include "platform/win/RegularFile.h"
#include "utility/TextConv.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace
{
std::mutex g_lock;
DpiSource::VersionFn g_version;

// The system whose DPI entry points the rules look for: per-window DPI exists from 10.0.14955.
bool DefaultVersion(const std::wstring&, FileVersion& out)
{
    out = FileVersion{10, 0, 19041};
    return true;
}

FileVersion SystemLibraryVersion(const std::wstring& name)
{
    // The function is copied under the lock and called outside it, so a source that calls
    // SetVersionSource does not deadlock.
    DpiSource::VersionFn fn;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        fn = g_version;
    }
    FileVersion v;
    if (!(fn ? fn(name, v) : DefaultVersion(name, v)))
        v = FileVersion{}; // unreadable counts as 0.0.0
    return v;
}

DWORD ReadDword(const std::vector<unsigned char>& bytes, size_t at)
{
    DWORD v = 0;
    // memcpy reads at an offset of any alignment; the caller must keep at + 4 within the bytes.
    std::memcpy(&v, bytes.data() + at, sizeof v);
    return v;
}
} // namespace

namespace DpiSource
{
VersionFn SetVersionSource(VersionFn fn)
{
    std::lock_guard<std::mutex> guard(g_lock);
    // After the swap fn holds the previous source, which the caller can put back later.
    std::swap(fn, g_version);
    return fn;
}
} // namespace DpiSource

bool IsVersionAtLeast(const FileVersion& v, WORD major, WORD minor, WORD build)
{
    // The first part that differs decides: 10.0 passes a check for 6.3 although its minor number
    // is lower.
    if (v.major != major)
        return v.major > major;
    if (v.minor != minor)
        return v.minor > minor;
    return v.build >= build;
}

bool GetFileVersion(const std::wstring& path, WORD& major, WORD& minor, WORD& build, WORD& revision)
{
    std::vector<unsigned char> bytes;
    if (!RegularFile::Read(WideToUtf8(path), bytes))
        return false;
    // The fixed record opens with its signature; a file without one has no version information.
    constexpr DWORD kSignature = 0xFEEF04BD;
    constexpr size_t kFixedSize = 52;
    for (size_t at = 0; at + sizeof(DWORD) <= bytes.size(); at += sizeof(DWORD))
    {
        if (ReadDword(bytes, at) != kSignature)
            continue;
        if (at + kFixedSize <= bytes.size())
        {
            // Each DWORD packs two numbers, the high word first: 0x000A0000 gives major 10, minor
            // 0.
            const DWORD ms = ReadDword(bytes, at + 8), ls = ReadDword(bytes, at + 12);
            major = static_cast<WORD>(ms >> 16);
            minor = static_cast<WORD>(ms & 0xFFFF);
            build = static_cast<WORD>(ls >> 16);
            revision = static_cast<WORD>(ls & 0xFFFF);
        }
        return true;
    }
    return false;
}

int GetSystemDpiPercent(HWND)
{
    // Multiplying before dividing keeps the fraction: 144 * 100 / 96 is 150, while 144 / 96 alone
    // would give 1.
    return static_cast<int>(SOUI::GetSystemDpi() * 100 / 96);
}

int GetWindowDpiPercent(HWND hwnd)
{
    const FileVersion v = SystemLibraryVersion(L"ntdll.dll");
    if (!IsVersionAtLeast(v, 6, 1, 7600))
        return 100;
    // The newest system is tested first, since it would pass the 6.3 check below as well. Versions
    // from 6.1.7600 up to 6.3 fall through to the system DPI.
    if (IsVersionAtLeast(v, 10, 0, 14955))
        return static_cast<int>(SOUI::GetDpiForWindow(hwnd) * 100u / 96u);
    if (IsVersionAtLeast(v, 6, 3, 0))
    {
        RECT rc{0, 0, 0, 0};
        GetWindowRect(hwnd, &rc);
        HMONITOR monitor = MonitorFromRect(&rc, MONITOR_DEFAULTTONEAREST);
        return monitor ? static_cast<int>(SOUI::GetDpiForMonitor(monitor) * 100u / 96u) : 100;
    }
    return GetSystemDpiPercent(hwnd);
}
