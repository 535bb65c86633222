/*
 * Converts text between UTF-8 and wide characters, parses GUIDs and asks the system about its
 * Wi-Fi networks, processor, connection and user rights. The conversion functions differ only in
 * name: those that return wide text all call Utf8ToWide, the others WideToUtf8. No answer is kept
 * here between calls.
 */
#include "utility/winutil/WinUtil.h"

#include "platform/win/ShellExecute.h"
#include "platform/win/SystemInfo.h"
#include "platform/win/WinError.h"
#include "platform/win/WinInet.h"
#include "utility/FilePath.h"
#include "utility/TextConv.h"

#include <cstdio>
#include <future>
#include <grp.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

namespace WinUtil
{
std::wstring AnsiToUnicode(const std::string& text)
{
    return Utf8ToWide(text);
}

std::wstring Utf8ToUnicode(const std::string& text)
{
    return Utf8ToWide(text);
}

std::wstring Utf8ToUnicodeW(const std::string& text)
{
    return Utf8ToWide(text);
}

std::string UnicodeToUtf8(const std::wstring& text)
{
    return WideToUtf8(text);
}

std::string UnicodeToUtf8A(const std::wstring& text)
{
    return WideToUtf8(text);
}

std::wstring AnsiToUnicodeW(const std::string& text)
{
    return Utf8ToWide(text);
}

std::wstring Utf8AToUnicodeW(const std::string& text)
{
    return Utf8ToWide(text);
}

std::string UnicodeToOemA(const std::wstring& text)
{
    return WideToUtf8(text);
}

GUID StringToGuid(const std::string& text)
{
    GUID g{};
    // The widths split digits that run together, two per byte. Parsing stops at the first mismatch
    // and the fields not reached stay 0, so text without the opening brace gives an all-zero GUID.
    std::sscanf(text.c_str(), "{%8x-%4hx-%4hx-%2hhx%2hhx-%2hhx%2hhx%2hhx%2hhx%2hhx%2hhx}", &g.Data1, &g.Data2,
                &g.Data3, &g.Data4[0], &g.Data4[1], &g.Data4[2], &g.Data4[3], &g.Data4[4], &g.Data4[5],
                &g.Data4[6], &g.Data4[7]);
    return g;
}

WlanNetworkList GetWlanNetworkList(const GUID& interfaceGuid)
{
    HANDLE client = nullptr;
    DWORD negotiated = 0;
    if (WlanOpenHandle(1, nullptr, &negotiated, &client) != ERROR_SUCCESS)
        return nullptr;
    WLAN_AVAILABLE_NETWORK_LIST* list = nullptr;
    const DWORD rc = WlanGetAvailableNetworkList(client, &interfaceGuid, 0, nullptr, &list);
    // The list is a separate allocation that outlives the client handle; WlanFreeMemory releases
    // it when the returned pointer goes. The handle is closed here on success and failure alike.
    WlanCloseHandle(client, nullptr);
    return WlanNetworkList(rc == ERROR_SUCCESS ? list : nullptr);
}

bool IsArm64()
{
    // The machine as the system information reads it (VNSM_MACHINE_ARCH stands in for it).
    SYSTEM_INFO info{};
    GetNativeSystemInfo(&info);
    return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_ARM64;
}

bool IsOnline()
{
    DWORD flags = 0;
    return InternetGetConnectedState(&flags, 0) != FALSE;
}

bool IsAdminGroupMember()
{
    if (geteuid() == 0)
        return true;
    // Membership of the group that may administer the machine counts, elevated or not.
    const int n = getgroups(0, nullptr);
    if (n <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    // The first call only counted the groups. If this one fails, got is -1 and the loops below
    // match nothing.
    const int got = getgroups(n, groups.data());
    for (const char* name : {"sudo", "wheel", "admin"})
    {
        const group* g = getgrnam(name);
        if (!g)
            continue;
        for (int i = 0; i < got; ++i)
            if (groups[static_cast<size_t>(i)] == g->gr_gid)
                return true;
    }
    return false;
}

bool RunAsAdmin()
{
    // False means either that the process is already root or that the elevated start failed.
    if (geteuid() == 0)
        return false;
    std::wstring self;
    if (!GetModuleFilePath(self))
        return false;
    const HINSTANCE r = ShellExecuteW(nullptr, L"runas", self.c_str(), L"", L"", SW_SHOWNORMAL);
    // ShellExecute reports success with a value above 32 and an error with 32 or less.
    return reinterpret_cast<INT_PTR>(r) > 32;
}

bool CheckWindowsVersion()
{
    // The question is about versions of Windows that Linux never reports, so the answer is the
    // one given when the version cannot be read.
    return true;
}
} // namespace WinUtil

bool IsInternetReachable()
{
    // get() blocks the caller until the thread has answered, so the caller waits as long as the
    // query takes.
    return std::async(std::launch::async, [] { return InternetGetConnectedState(nullptr, 0) != FALSE; })
        .get();
}
