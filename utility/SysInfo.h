#pragma once
// What the program knows about the system it runs on. The system's name and product name come
// from os-release (VNSM_OS_RELEASE names another file); the version numbers from the kernel.
// The Windows naming table is kept for version records of Windows systems.
#include "platform/win/SystemInfo.h"

#include <string>

class CSysInfo
{
public:
    CSysInfo() { Init(); }
    virtual ~CSysInfo() = default;
    virtual void Init() {}

    // True once the version record could be read (a failure is tried again on the next call).
    static bool GetOsVersion();
    static bool GetOsVersionInfo(OSVERSIONINFOEXW* info);
    // The system's display name (os-release PRETTY_NAME), "unknown" when it cannot be read.
    static std::wstring GetSysName();
    // "CurrentBuild" of the Windows version key when the registry holds one (0 when that value
    // is missing), else the build number of the version record.
    static int GetCurrentBuild();
    // The registry's product name when it holds the Windows version key, else os-release's
    // NAME and VERSION_ID; "unknown" when neither can be read.
    static std::wstring GetProductName();
    static void GetNativeInfo(SYSTEM_INFO* info);
    static int GetOsBits();
    static bool Is64BitOs() { return GetOsBits() == 64; }
    static int GetProgramBits();
    static void GetScreenSize(int& width, int& height);

    static bool IsWinXP64();
    static bool IsWinXP();
    static bool IsWinServer2008R2();
    static bool IsWinServer2008();
    static bool IsWinServer2003R2();
    static bool IsWinServer2003();
    static bool IsWin7();
    static bool IsWin81();
    static bool IsWin8();
    static bool IsWin10();
    static bool IsWin11();

    // The display name Windows gives a version record ("unknown" for combinations it has none for).
    static std::wstring SysNameFromVersion(DWORD major, DWORD minor, DWORD build, DWORD platformId,
                                           BYTE productType, WORD architecture, int serverR2);
    // A value of os-release ("" when the file or the value is missing).
    static std::wstring OsReleaseValue(const std::string& name);
};
