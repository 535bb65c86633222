/*
 * Answers Windows-style version, processor and screen queries from uname, sysconf and an installed
 * callback. The version and architecture paths first get a text, from an environment variable or
 * the kernel, and then parse it into numbers or a code. Only the screen source is shared state; it
 * is kept under a mutex, and the other queries are worked out afresh on each call.
 */
#include "platform/win/SystemInfo.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/utsname.h>
#include <unistd.h>

namespace
{
std::mutex g_screenLock;
ScreenSizeSource g_screenSource;

// A variable that is set but empty counts as unset.
std::string EnvOr(const char* name, const std::string& fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

std::string KernelRelease()
{
    utsname u{};
    return EnvOr("VNSM_KERNEL_RELEASE", uname(&u) == 0 ? u.release : "");
}

std::string Machine()
{
    utsname u{};
    return EnvOr("VNSM_MACHINE_ARCH", uname(&u) == 0 ? u.machine : "");
}

// Leading "a.b.c" numbers of a release text; false without at least "a.b".
bool ParseRelease(const std::string& release, DWORD numbers[3])
{
    // "6.8.0-45-generic" gives 6, 8, 0 and "6.1" gives 6, 1, 0. "6" and "6." fail, since only one
    // number was read.
    numbers[0] = numbers[1] = numbers[2] = 0;
    std::size_t at = 0;
    int count = 0;
    while (count < 3 && at < release.size() && release[at] >= '0' && release[at] <= '9')
    {
        unsigned long long n = 0;
        // Stops adding digits once the 32-bit limit is reached, so `n` cannot overflow however
        // long the digit run is; the result is then clamped to 0xFFFFFFFF.
        while (at < release.size() && release[at] >= '0' && release[at] <= '9' && n < 0xFFFFFFFFull)
            n = n * 10 + static_cast<unsigned>(release[at++] - '0');
        numbers[count++] = static_cast<DWORD>(n > 0xFFFFFFFFull ? 0xFFFFFFFFull : n);
        if (at >= release.size() || release[at] != '.')
            break;
        ++at;
    }
    return count >= 2;
}
} // namespace

LONG RtlGetVersion(OSVERSIONINFOEXW* info)
{
    constexpr LONG kInvalidParameter = static_cast<LONG>(0xC000000Du);
    constexpr LONG kUnsuccessful = static_cast<LONG>(0xC0000001u);
    if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW))
        return kInvalidParameter;
    DWORD numbers[3];
    // Parsed before the record is touched, so a failure leaves the caller's data as it was.
    if (!ParseRelease(KernelRelease(), numbers))
        return kUnsuccessful;
    // The memset wipes the size field as well, so it is saved here and put back.
    const DWORD size = info->dwOSVersionInfoSize;
    std::memset(info, 0, sizeof *info);
    info->dwOSVersionInfoSize = size;
    info->dwMajorVersion = numbers[0];
    info->dwMinorVersion = numbers[1];
    info->dwBuildNumber = numbers[2];
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    info->wProductType = VER_NT_WORKSTATION;
    return 0;
}

WORD ArchitectureFromMachine(const char* machine)
{
    const std::string m = machine ? machine : "";
    if (m == "x86_64" || m == "amd64")
        return PROCESSOR_ARCHITECTURE_AMD64;
    if (m == "aarch64" || m == "arm64")
        return PROCESSOR_ARCHITECTURE_ARM64;
    if (m == "ia64")
        return PROCESSOR_ARCHITECTURE_IA64;
    // Accepts i386, i486, i586 and i686.
    if (m.size() == 4 && m[0] == 'i' && m[1] >= '3' && m[1] <= '6' && m.compare(2, 2, "86") == 0)
        return PROCESSOR_ARCHITECTURE_INTEL;
    // Has to come after the ARM64 test, because "arm64" starts with "arm" too. Names such as
    // "armv7l" end up here.
    if (m.compare(0, 3, "arm") == 0)
        return PROCESSOR_ARCHITECTURE_ARM;
    return PROCESSOR_ARCHITECTURE_UNKNOWN;
}

void GetNativeSystemInfo(SYSTEM_INFO* info)
{
    if (!info)
        return;
    std::memset(info, 0, sizeof *info);
    info->wProcessorArchitecture = ArchitectureFromMachine(Machine().c_str());
    // sysconf answers -1 on failure, so page size and processor count fall back to 4096 and 1
    // rather than a huge unsigned value. Fields not set here stay zero.
    const long page = sysconf(_SC_PAGESIZE);
    info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
    info->dwAllocationGranularity = info->dwPageSize;
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    info->dwNumberOfProcessors = cpus > 0 ? static_cast<DWORD>(cpus) : 1;
}

void GetSystemInfo(SYSTEM_INFO* info)
{
    GetNativeSystemInfo(info);
}

int GetSystemMetrics(int index)
{
    if (index != SM_CXSCREEN && index != SM_CYSCREEN)
        return 0;
    // The source is copied under the lock and called after its release, so it may itself call
    // SetScreenSizeSource without a deadlock. A replaced source can therefore still be running
    // when that call returns.
    ScreenSizeSource source;
    {
        std::lock_guard<std::mutex> lock(g_screenLock);
        source = g_screenSource;
    }
    int width = 0, height = 0;
    if (!source || !source(width, height))
        return 0;
    return index == SM_CXSCREEN ? width : height;
}

void SetScreenSizeSource(ScreenSizeSource source)
{
    std::lock_guard<std::mutex> lock(g_screenLock);
    g_screenSource = std::move(source);
}
