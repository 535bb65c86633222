/*
 * Reports the operating system's version, name, build and word size, and the screen size. Version
 * numbers come from RtlGetVersion and are cached under a lock once read. Names come from the
 * os-release file or from the registry's Windows version key, with one source standing in when the
 * other is absent in GetProductName. A separate table turns version numbers into Windows names
 * from its arguments alone.
 */
#include "utility/SysInfo.h"

#include "utility/RegistryEx.h"
#include "utility/TextConv.h"

#include "platform/win/WinCrt.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>

namespace
{
// The version record, filled once it could be read; every caller shares it.
std::mutex g_versionLock;
// Read and written only under g_versionLock; the contents count only once g_versionOk is true.
OSVERSIONINFOEXW g_version{};
bool g_versionOk = false;

const wchar_t* const kVersionKey = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// Unquotes an os-release value: double quotes allow backslash escapes, single quotes none.
std::string Unquote(const std::string& raw)
{
    if (raw.size() >= 2 && raw.front() == '\'' && raw.back() == '\'')
        return raw.substr(1, raw.size() - 2);
    if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"')
    {
        std::string out;
        for (std::size_t i = 1; i + 1 < raw.size(); ++i)
        {
            // The bound keeps the closing quote out of an escape: "a\"b" in double quotes yields
            // a"b, while a backslash right before the closing quote is kept as it is.
            if (raw[i] == '\\' && i + 2 < raw.size())
                ++i;
            out += raw[i];
        }
        return out;
    }
    return raw;
}

// The registry's "CurrentBuild" (0 when empty or missing); throws when the key cannot be read.
int RegistryBuild(CRegistryEx& reg)
{
    reg.SetValueName(L"CurrentBuild");
    return _wtoi(reg.GetSz(L"").c_str());
}
} // namespace

bool CSysInfo::GetOsVersion()
{
    std::lock_guard<std::mutex> lock(g_versionLock);
    if (g_versionOk)
        return true;
    // The call needs the size beforehand; it tells the system that the extended record, with
    // product type and service pack, is wanted. A failed read leaves the flag false, so the next
    // caller tries again.
    g_version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);
    g_versionOk = RtlGetVersion(&g_version) == 0;
    return g_versionOk;
}

bool CSysInfo::GetOsVersionInfo(OSVERSIONINFOEXW* info)
{
    if (!info)
        return false;
    // Cleared first, so the caller gets zeros rather than stale data when the version cannot be
    // read.
    std::memset(info, 0, sizeof *info);
    // GetOsVersion takes the same lock, and std::mutex is not recursive: locking before this call
    // would deadlock. That is why the lock is taken only for the copy below.
    if (!GetOsVersion())
        return false;
    std::lock_guard<std::mutex> lock(g_versionLock);
    *info = g_version;
    return true;
}

std::wstring CSysInfo::OsReleaseValue(const std::string& name)
{
    // A non-empty variable replaces both standard places; if its file cannot be opened, they are
    // not tried and the result is empty.
    const char* over = std::getenv("VNSM_OS_RELEASE");
    std::ifstream in;
    if (over && *over)
        in.open(over);
    else
    {
        in.open("/etc/os-release");
        if (!in)
            in.open("/usr/lib/os-release");
    }
    for (std::string line; std::getline(in, line);)
    {
        // The size test makes the index valid, and the "=" must follow at once, so asking for
        // "VERSION" does not match "VERSION_ID=12". The first matching line wins.
        if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 && line[name.size()] == '=')
            return Utf8ToWide(Unquote(line.substr(name.size() + 1)));
    }
    return L"";
}

std::wstring CSysInfo::GetSysName()
{
    const std::wstring name = OsReleaseValue("PRETTY_NAME");
    return name.empty() ? L"unknown" : name;
}

std::wstring CSysInfo::SysNameFromVersion(DWORD major, DWORD minor, DWORD build, DWORD platformId,
                                          BYTE productType, WORD architecture, int serverR2)
{
    // Windows 11 still reports version 10.0, so only the build sets it apart; this has to come
    // before the switch, which would call it Windows 10. Product type plays no part here.
    if (build >= 21996)
        return L"Microsoft Windows 11";
    const bool workstation = productType == VER_NT_WORKSTATION;
    // Joins both numbers into one key: 6.1 becomes 601 and 10.0 becomes 1000.
    switch (major * 100 + minor)
    {
    case 400:
        // Windows 95 and NT 4.0 share version 4.0; the platform id separates them, and another id
        // ends as "unknown".
        if (platformId == 2)
            return L"Microsoft Windows NT 4.0";
        if (platformId == 1)
            return L"Microsoft Windows 95";
        break;
    case 410:
        return L"Microsoft Windows 98";
    case 490:
        return L"Microsoft Windows Me";
    case 500:
        return L"Microsoft Windows 2000";
    case 501:
        return L"Microsoft Windows XP";
    case 502:
        // Version 5.2 covers both XP x64 and Server 2003, so it takes the workstation type and the
        // processor together to mean XP.
        if (workstation && architecture == PROCESSOR_ARCHITECTURE_AMD64)
            return L"Microsoft Windows XP Professional x64 Edition";
        return serverR2 == 0 ? L"Microsoft Windows Server 2003" : L"Microsoft Windows Server 2003 R2";
    case 600:
        return workstation ? L"Microsoft Windows Vista" : L"Microsoft Windows Server 2008";
    case 601:
        return workstation ? L"Microsoft Windows 7" : L"Microsoft Windows Server 2008 R2";
    case 602:
        return workstation ? L"Microsoft Windows 8" : L"Microsoft Windows Server 2012";
    case 603:
        return workstation ? L"Microsoft Windows 8.1" : L"Microsoft Windows Server 2012 R2";
    case 1000:
        return workstation ? L"Microsoft Windows 10" : L"Microsoft Windows Server 2016 Technical Preview";
    default:
        break;
    }
    return L"unknown";
}

int CSysInfo::GetCurrentBuild()
{
    try
    {
        CRegistryEx reg(HKEY_LOCAL_MACHINE, kVersionKey, L"", 0);
        return RegistryBuild(reg);
    }
    catch (const std::exception&)
    {
        // Without a readable registry value the build comes from the version record, and 0 means
        // that failed too.
        OSVERSIONINFOEXW info;
        return GetOsVersionInfo(&info) ? static_cast<int>(info.dwBuildNumber) : 0;
    }
}

std::wstring CSysInfo::GetProductName()
{
    try
    {
        CRegistryEx reg(HKEY_LOCAL_MACHINE, kVersionKey, L"", 0);
        // An empty or missing build reads as 0 and so takes this branch, which trusts the stored
        // product name.
        if (RegistryBuild(reg) < 21996)
        {
            reg.SetValueName(L"ProductName");
            return reg.GetSz(L"");
        }
        reg.SetValueName(L"EditionID");
        // The registry's ProductName still says Windows 10 on Windows 11, so the name is built
        // from the edition: "Professional" gives "Windows 11 Professional".
        return L"Windows 11 " + reg.GetSz(L"");
    }
    catch (const std::exception&)
    {
    }
    // No Windows version key: this system names itself in os-release.
    const std::wstring name = OsReleaseValue("NAME");
    if (name.empty())
        return L"unknown";
    const std::wstring version = OsReleaseValue("VERSION_ID");
    return version.empty() ? name : name + L" " + version;
}

void CSysInfo::GetNativeInfo(SYSTEM_INFO* info)
{
    // Unlike GetSystemInfo, this describes the real machine even to a 32-bit program running on
    // 64-bit Windows, which GetOsBits depends on.
    GetNativeSystemInfo(info);
}

int CSysInfo::GetOsBits()
{
    SYSTEM_INFO info;
    GetNativeInfo(&info);
    switch (info.wProcessorArchitecture)
    {
    case PROCESSOR_ARCHITECTURE_AMD64:
    case PROCESSOR_ARCHITECTURE_IA64:
    case PROCESSOR_ARCHITECTURE_ARM64:
        return 64;
    default:
        return 32;
    }
}

int CSysInfo::GetProgramBits()
{
    // The pointer size gives the program's own width, 8 bytes making 64; a 32-bit build gives 32
    // even where GetOsBits gives 64.
    return static_cast<int>(sizeof(void*) * 8);
}

void CSysInfo::GetScreenSize(int& width, int& height)
{
    // These metrics cover the primary screen only, in pixels.
    width = GetSystemMetrics(SM_CXSCREEN);
    height = GetSystemMetrics(SM_CYSCREEN);
}

bool CSysInfo::IsWinXP64()
{
    return GetSysName() == L"Microsoft Windows XP Professional x64 Edition";
}
bool CSysInfo::IsWinXP()
{
    return GetSysName() == L"Microsoft Windows XP";
}
bool CSysInfo::IsWinServer2008R2()
{
    return GetSysName() == L"Microsoft Windows Server 2008 R2";
}
bool CSysInfo::IsWinServer2008()
{
    return GetSysName() == L"Microsoft Windows Server 2008";
}
bool CSysInfo::IsWinServer2003R2()
{
    return GetSysName() == L"Microsoft Windows Server 2003 R2";
}
bool CSysInfo::IsWinServer2003()
{
    return GetSysName() == L"Microsoft Windows Server 2003";
}
bool CSysInfo::IsWin7()
{
    return GetSysName() == L"Microsoft Windows 7";
}
bool CSysInfo::IsWin81()
{
    return GetSysName() == L"Microsoft Windows 8.1";
}
bool CSysInfo::IsWin8()
{
    return GetSysName() == L"Microsoft Windows 8";
}
bool CSysInfo::IsWin10()
{
    return GetSysName() == L"Microsoft Windows 10";
}
bool CSysInfo::IsWin11()
{
    return GetSysName() == L"Microsoft Windows 11";
}
