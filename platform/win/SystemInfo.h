#pragma once
// The system's version record, processor record and screen metrics under their Windows names.
// The version is the kernel's (VNSM_KERNEL_RELEASE stands in for the running kernel's release,
// VNSM_MACHINE_ARCH for its machine name): major.minor.patch, the NT platform and a workstation.
#include "platform/win/WinTypes.h"

#include <functional>

// The layout of the Windows record, 284 bytes with 16-bit characters.
struct OSVERSIONINFOEXW
{
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char16_t szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};
static_assert(sizeof(OSVERSIONINFOEXW) == 284);

constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
constexpr BYTE VER_NT_WORKSTATION = 1;

// 0 when the record was filled; a failure status for a wrong size field or an unreadable release.
LONG RtlGetVersion(OSVERSIONINFOEXW* info);

struct SYSTEM_INFO
{
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    void* lpMinimumApplicationAddress;
    void* lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};

constexpr WORD PROCESSOR_ARCHITECTURE_INTEL = 0;
constexpr WORD PROCESSOR_ARCHITECTURE_ARM = 5;
constexpr WORD PROCESSOR_ARCHITECTURE_IA64 = 6;
constexpr WORD PROCESSOR_ARCHITECTURE_AMD64 = 9;
constexpr WORD PROCESSOR_ARCHITECTURE_ARM64 = 12;
constexpr WORD PROCESSOR_ARCHITECTURE_UNKNOWN = 0xFFFF;

// The machine's processor (its kernel's machine name); the program's own is the same here.
void GetNativeSystemInfo(SYSTEM_INFO* info);
void GetSystemInfo(SYSTEM_INFO* info);
// The architecture code of a kernel machine name ("x86_64" is AMD64).
WORD ArchitectureFromMachine(const char* machine);

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_SERVERR2 = 89;

// Screen width and height come from the display layer once it has installed its source; until
// then, and for other metrics, 0.
int GetSystemMetrics(int index);
using ScreenSizeSource = std::function<bool(int& width, int& height)>;
void SetScreenSizeSource(ScreenSizeSource source);
