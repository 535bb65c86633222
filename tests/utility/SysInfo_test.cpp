/*
 * Checks how the system name, product name, build, bitness and screen size are worked out. The
 * table of version numbers tests a function of its arguments alone; the SysInfoTest cases feed the
 * sources that CSysInfo reads, which are an os-release file in a scratch folder, a registry key
 * and environment variables for the kernel release and machine type. A test changes a source and
 * asks again within one process, so the answers must not be cached between calls. TearDown takes
 * the variables and the screen size source away again.
 */
#include "utility/SysInfo.h"

#include "tests/support/PlatformRootFixture.h"
#include "tests/support/ScratchDir.h"
#include "utility/RegistryEx.h"
#include "utility/TextConv.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

TEST(SysInfoNames, WindowsVersionTable)
{
    struct Case
    {
        DWORD major, minor, build, platformId;
        // Type 1 selects the workstation name, 2 and 3 the server name: 6.1 is Windows 7 for 1 and
        // Server 2008 R2 for 2.
        BYTE productType;
        WORD arch;
        // Matters for 5.2 servers, where the version numbers are the same: 0 gives Server 2003 and
        // 1 gives Server 2003 R2.
        int serverR2;
        const wchar_t* want;
    };
    const WORD x64 = PROCESSOR_ARCHITECTURE_AMD64, x86 = PROCESSOR_ARCHITECTURE_INTEL;
    // Rows sit in pairs around each decision. Build 21995 is still Windows 10 and 21996 is Windows
    // 11. Version 4.0 is NT 4.0 on platform 2, 95 on platform 1 and unknown on platform 0. Version
    // 5.2 of type 1 is XP Professional only on x64 and falls to Server 2003 on x86.
    const Case cases[] = {
        {10, 0, 22000, 2, 1, x64, 0, L"Microsoft Windows 11"},
        {10, 0, 21996, 2, 3, x64, 0, L"Microsoft Windows 11"}, // a server from that build on as well
        {10, 0, 21995, 2, 1, x64, 0, L"Microsoft Windows 10"},
        {10, 0, 20348, 2, 3, x64, 0, L"Microsoft Windows Server 2016 Technical Preview"},
        {4, 0, 1381, 2, 1, x86, 0, L"Microsoft Windows NT 4.0"},
        {4, 0, 950, 1, 1, x86, 0, L"Microsoft Windows 95"},
        {4, 0, 950, 0, 1, x86, 0, L"unknown"},
        {4, 10, 1998, 1, 1, x86, 0, L"Microsoft Windows 98"},
        {4, 90, 3000, 1, 1, x86, 0, L"Microsoft Windows Me"},
        {5, 0, 2195, 2, 1, x86, 0, L"Microsoft Windows 2000"},
        {5, 1, 2600, 2, 1, x86, 0, L"Microsoft Windows XP"},
        {5, 2, 3790, 2, 1, x64, 0, L"Microsoft Windows XP Professional x64 Edition"},
        {5, 2, 3790, 2, 1, x86, 0, L"Microsoft Windows Server 2003"},
        {5, 2, 3790, 2, 3, x64, 0, L"Microsoft Windows Server 2003"},
        {5, 2, 3790, 2, 3, x64, 1, L"Microsoft Windows Server 2003 R2"},
        {6, 0, 6002, 2, 1, x64, 0, L"Microsoft Windows Vista"},
        {6, 0, 6002, 2, 3, x64, 0, L"Microsoft Windows Server 2008"},
        {6, 1, 7601, 2, 1, x64, 0, L"Microsoft Windows 7"},
        {6, 1, 7601, 2, 2, x64, 0, L"Microsoft Windows Server 2008 R2"},
        {6, 2, 9200, 2, 1, x64, 0, L"Microsoft Windows 8"},
        {6, 2, 9200, 2, 3, x64, 0, L"Microsoft Windows Server 2012"},
        {6, 3, 9600, 2, 1, x64, 0, L"Microsoft Windows 8.1"},
        {6, 3, 9600, 2, 3, x64, 0, L"Microsoft Windows Server 2012 R2"},
        {6, 4, 9800, 2, 1, x64, 0, L"unknown"},
        {3, 51, 1057, 2, 1, x86, 0, L"unknown"},
    };
    // The product type is cast to int for the message because a BYTE would print as a character.
    for (const auto& c : cases)
        EXPECT_EQ(CSysInfo::SysNameFromVersion(c.major, c.minor, c.build, c.platformId, c.productType, c.arch,
                                               c.serverR2),
                  c.want)
            << c.major << "." << c.minor << "." << c.build << " type " << int(c.productType);
}

namespace
{
// A private platform root and os-release file; the process administers the registry.
class SysInfoTest : public PlatformRootFixture
{
protected:
    // The base is set up first and torn down last, so its platform root is there for as long as
    // this class uses it.
    void SetUp() override
    {
        PlatformRootFixture::SetUp();
        setenv("VNSM_REGISTRY_ADMIN", "1", 1);
        // Only the path is set here. The file does not exist until WriteOsRelease makes it.
        m_osRelease = (m_dir.Path() / "os-release").string();
        setenv("VNSM_OS_RELEASE", m_osRelease.c_str(), 1);
    }
    void TearDown() override
    {
        // Two of these are set by single tests only; unsetting a name that was not set does no
        // harm.
        for (const char* name :
             {"VNSM_REGISTRY_ADMIN", "VNSM_OS_RELEASE", "VNSM_MACHINE_ARCH", "VNSM_KERNEL_RELEASE"})
            unsetenv(name);
        // The source outlives the test that installed it, so it would go on answering in later
        // tests.
        SetScreenSizeSource(nullptr);
        PlatformRootFixture::TearDown();
    }
    // Opening the stream truncates the file, so each call replaces the former content as a whole.
    void WriteOsRelease(const std::string& text) const { std::ofstream(m_osRelease) << text; }
    // Makes the version key and writes its three values; a null argument deletes that value but
    // leaves the key, which is how a test gets a key without a build. A failed ASSERT returns from
    // this helper only, and the calling test goes on.
    static void SetVersionKey(const wchar_t* build, const wchar_t* product, const wchar_t* edition)
    {
        HKEY key = nullptr;
        // An existing key is opened, not emptied, so a second call changes the values in place.
        // The handle is closed at once because CRegistryEx reaches the key by its path.
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0,
                                  nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  0);
        RegCloseKey(key);
        CRegistryEx reg(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"", 0);
        const std::pair<const wchar_t*, const wchar_t*> values[] = {
            {L"CurrentBuild", build}, {L"ProductName", product}, {L"EditionID", edition}};
        for (const auto& [name, value] : values)
        {
            reg.SetValueName(name);
            if (value)
                reg.SetSz(value);
            else
                reg.DelValue();
        }
    }

    ScratchDir m_dir;
    std::string m_osRelease;
};
} // namespace

TEST_F(SysInfoTest, SystemNameFromOsRelease)
{
    WriteOsRelease("NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nPRETTY_NAME=\"Debian GNU/Linux 12 "
                   "(bookworm)\"\nID=debian\n");
    EXPECT_EQ(CSysInfo::GetSysName(), L"Debian GNU/Linux 12 (bookworm)");
    EXPECT_FALSE(CSysInfo::IsWin10());
    EXPECT_FALSE(CSysInfo::IsWin11());
    // Inside single quotes the double quotes are part of the value.
    WriteOsRelease("PRETTY_NAME='Single \"quoted\"'\n");
    EXPECT_EQ(CSysInfo::GetSysName(), L"Single \"quoted\"");
    // The file holds backslash-quote and a double backslash. Within double quotes each pair stands
    // for its second character, so one backslash is left before the x.
    WriteOsRelease("PRETTY_NAME=\"Escaped \\\"name\\\" \\\\ x\"\n");
    EXPECT_EQ(CSysInfo::GetSysName(), L"Escaped \"name\" \\ x");
    // Without PRETTY_NAME the ID is not used instead; the result is the same as for a missing
    // file.
    WriteOsRelease("ID=plain\n");
    EXPECT_EQ(CSysInfo::GetSysName(), L"unknown");
    unlink(m_osRelease.c_str());
    EXPECT_EQ(CSysInfo::GetSysName(), L"unknown");
}

TEST_F(SysInfoTest, ProductNameFromTheRegistryElseOsRelease)
{
    // With no version key, the name is put together from NAME and VERSION_ID with a space between.
    WriteOsRelease("NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n");
    EXPECT_EQ(CSysInfo::GetProductName(), L"Debian GNU/Linux 12");
    SetVersionKey(L"19045", L"Windows 10 Pro", L"Professional");
    EXPECT_EQ(CSysInfo::GetProductName(), L"Windows 10 Pro");
    // ProductName still says Windows 10 at this build, so the name is built from EditionID:
    // "Professional", not "Pro". At 19045, and at 21995 just below the border, ProductName is
    // returned as it stands.
    SetVersionKey(L"22621", L"Windows 10 Pro", L"Professional");
    EXPECT_EQ(CSysInfo::GetProductName(), L"Windows 11 Professional");
    SetVersionKey(L"21995", L"Windows 10 Enterprise", L"Enterprise");
    EXPECT_EQ(CSysInfo::GetProductName(), L"Windows 10 Enterprise");
    // Both sources go: the registry key first, then the file.
    ASSERT_EQ(SHDeleteKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft"), 0);
    unlink(m_osRelease.c_str());
    EXPECT_EQ(CSysInfo::GetProductName(), L"unknown");
}

TEST_F(SysInfoTest, CurrentBuildFromTheRegistryElseTheKernel)
{
    // The third number of the release becomes the build, so 5.10.123 gives 123; the text after the
    // dash plays no part.
    setenv("VNSM_KERNEL_RELEASE", "5.10.123-18-amd64", 1);
    EXPECT_EQ(CSysInfo::GetCurrentBuild(), 123); // no key: the version record
    OSVERSIONINFOEXW info;
    // The record is passed in without being initialised, so GetOsVersionInfo has to fill in the
    // size field itself.
    ASSERT_TRUE(CSysInfo::GetOsVersionInfo(&info));
    EXPECT_EQ(info.dwOSVersionInfoSize, 284u);
    EXPECT_EQ(info.dwMajorVersion, 5u);
    EXPECT_EQ(info.dwMinorVersion, 10u);
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
    SetVersionKey(L"19045", nullptr, nullptr);
    EXPECT_EQ(CSysInfo::GetCurrentBuild(), 19045);
    SetVersionKey(nullptr, nullptr, nullptr);
    EXPECT_EQ(CSysInfo::GetCurrentBuild(), 0); // key without the value: not the fallback
    // Text that is no number gives 0. As the key is there, the kernel's 123 is not used.
    SetVersionKey(L"abc", nullptr, nullptr);
    EXPECT_EQ(CSysInfo::GetCurrentBuild(), 0);
}

TEST(SysInfoVersion, RecordNeedsItsSizeField)
{
    OSVERSIONINFOEXW info{};
    // A wrong size is refused with a non-zero status, as is a null pointer. Who calls
    // RtlGetVersion directly must set this field first.
    info.dwOSVersionInfoSize = 100;
    EXPECT_NE(RtlGetVersion(&info), 0);
    EXPECT_NE(RtlGetVersion(nullptr), 0);
}

TEST_F(SysInfoTest, BitsFollowTheMachine)
{
    struct Case
    {
        const char* machine;
        WORD arch;
        int bits;
    };
    // The bits follow from the recognised architecture, not from the digits in the name: riscv64
    // maps to unknown and therefore reports 32.
    const Case cases[] = {
        {"x86_64", PROCESSOR_ARCHITECTURE_AMD64, 64}, {"aarch64", PROCESSOR_ARCHITECTURE_ARM64, 64},
        {"ia64", PROCESSOR_ARCHITECTURE_IA64, 64},    {"i686", PROCESSOR_ARCHITECTURE_INTEL, 32},
        {"armv7l", PROCESSOR_ARCHITECTURE_ARM, 32},   {"riscv64", PROCESSOR_ARCHITECTURE_UNKNOWN, 32},
    };
    for (const auto& c : cases)
    {
        // Replaces the value of the row before, which works only because the machine name is read
        // again on each call.
        setenv("VNSM_MACHINE_ARCH", c.machine, 1);
        SYSTEM_INFO info;
        CSysInfo::GetNativeInfo(&info);
        EXPECT_EQ(info.wProcessorArchitecture, c.arch) << c.machine;
        EXPECT_EQ(CSysInfo::GetOsBits(), c.bits) << c.machine;
        EXPECT_EQ(CSysInfo::Is64BitOs(), c.bits == 64) << c.machine;
    }
    // The variable still says riscv64 here, yet the program's own bits come from its pointer size.
    EXPECT_EQ(CSysInfo::GetProgramBits(), static_cast<int>(sizeof(void*) * 8));
}

TEST_F(SysInfoTest, ScreenSizeFromTheDisplayLayer)
{
    // Starting from -1 shows that the zeros were written by the call: with no source set, the size
    // is 0 by 0.
    int w = -1, h = -1;
    CSysInfo::GetScreenSize(w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    SetScreenSizeSource(
        [](int& width, int& height)
        {
            width = 1366;
            height = 768;
            return true;
        });
    CSysInfo::GetScreenSize(w, h);
    EXPECT_EQ(w, 1366);
    EXPECT_EQ(h, 768);
    EXPECT_EQ(GetSystemMetrics(SM_SERVERR2), 0);
}
