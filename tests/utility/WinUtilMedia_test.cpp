/*
 * Checks the WinUtil helpers around media and the system: codec ids, device ids, filter paths,
 * picture sizes, GUIDs, Wi-Fi lists, connectivity and elevation. System input is replaced through
 * files in a TempHome folder and VNSM_ environment variables, so the machine's own network, fonts
 * and machine id stay out of the results. Debug output and program starts are caught by handlers
 * that write into local variables. Those handlers are process-wide, so each test that sets one
 * puts the old one back before it ends.
 */
#include "platform/win/DebugOutput.h"
#include "platform/win/ShellExecute.h"
#include "tests/support/TempHome.h"
#include "utility/MachineCode.h"
#include "utility/TextConv.h"
#include "utility/winutil/WinUtil.h"

#include <gtest/gtest.h>
#include <unistd.h>

// The FFmpeg headers are plain C. Without this block the compiler would mangle their function
// names and the program would not link.
extern "C"
{
#include <libavcodec/avcodec.h>
}

using Bytes = std::vector<uint8_t>;

TEST(WinUtilMedia, CaptureServerCodecIds)
{
    struct Case
    {
        const char* letters;
        uint32_t id;
        AVCodecID want;
    };
    const Case cases[] = {
        {"h264", 0x68323634, AV_CODEC_ID_H264},     {"h265", 0x68323635, AV_CODEC_ID_HEVC},
        {"av1", 0x00617631, AV_CODEC_ID_AV1},       {"opus", 0x6F707573, AV_CODEC_ID_OPUS},
        {"aac", 0x00616163, AV_CODEC_ID_AAC},       {"flac", 0x666C6163, AV_CODEC_ID_FLAC},
        {"raw", 0x00726177, AV_CODEC_ID_PCM_S16LE},
    };
    std::vector<std::wstring> lines;
    // The lambda refers to the local vector, so the old sink has to be back before this function
    // returns.
    auto old = DebugOutput::SetSink([&](const std::wstring& l) { lines.push_back(l); });
    for (const Case& c : cases)
    {
        // The id spells the codec's name from its most significant byte.
        uint32_t spelled = 0;
        // For "av1" the value grows from 0x61 to 0x6176 to 0x617631. A three-letter name therefore
        // leaves the top byte 0.
        for (const char* p = c.letters; *p; ++p)
            spelled = (spelled << 8) | static_cast<uint8_t>(*p);
        EXPECT_EQ(spelled, c.id) << c.letters;
        EXPECT_EQ(WinUtil::ScrcpyToAVCodecID(c.id), c.want) << c.letters;
        // The decoder the stream will need is there.
        EXPECT_NE(avcodec_find_decoder(c.want), nullptr) << c.letters;
    }
    // Known ids are converted without a word in the debug output.
    EXPECT_TRUE(lines.empty());
    // The first value spells "h266", one step past a known name. The others are the two ends of
    // the range.
    for (uint32_t unknown : {0x68323636u, 0u, 0xFFFFFFFFu})
    {
        lines.clear();
        EXPECT_EQ(WinUtil::ScrcpyToAVCodecID(unknown), AV_CODEC_ID_NONE);
        ASSERT_EQ(lines.size(), 1u);
        wchar_t hex[16];
        swprintf(hex, 16, L"0x%08x", unknown);
        // rfind from position 0 is a prefix test, so whatever follows the function name in the
        // line is left open. The id is padded to eight hex digits, so 0 appears as 0x00000000.
        EXPECT_EQ(
            lines[0].rfind(std::wstring(L"Unknown codec id ") + hex + L" WinUtil::ScrcpyToAVCodecID ", 0), 0u)
            << WideToUtf8(lines[0]);
    }
    DebugOutput::SetSink(old);
}

TEST(WinUtilMedia, DeviceIdFromMachineCode)
{
    struct Case
    {
        std::wstring code;
        Bytes want;
    };
    // Hex digits are taken in pairs from the end of the code, with hyphens skipped, until there
    // are six bytes. "1234567" yields 67, 45 and 23, and the missing bytes are filled with 0xFF.
    // The last case has seven pairs, so its leading 12 is not used.
    const Case cases[] = {
        {L"A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90", {0x90, 0x8F, 0x7E, 0x6D, 0x5C, 0x4B}},
        {L"0123456789AB", {0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}},
        {L"0123456789ab", {0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}},
        {L"1234567", {0x67, 0x45, 0x23, 0xFF, 0xFF, 0xFF}}, // the first of an odd count is never read
        {L"123456", {0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF}},
        {L"12-34-56-78-9A-BC-DE", {0xDE, 0xBC, 0x9A, 0x78, 0x56, 0x34}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WinUtil::GetDeviceMacId(c.code), c.want) << WideToUtf8(c.code);

    // Five characters or fewer: a fresh random id each time.
    const Bytes a = WinUtil::GetDeviceMacId(L"12345");
    const Bytes b = WinUtil::GetDeviceMacId(L"");
    ASSERT_EQ(a.size(), 6u);
    ASSERT_EQ(b.size(), 6u);
    EXPECT_NE(a, b);
}

TEST(WinUtilMedia, MachineCodeFromTheMachineIdFile)
{
    TempHome home;
    home.WriteFile("machine-id", "0123456789abcdef0123456789abcdef\n");
    // The 32 digits are put in upper case and split 8-4-4-4-12, and the newline at the end is
    // dropped.
    EXPECT_EQ(ReadMachineCode(), L"01234567-89AB-CDEF-0123-456789ABCDEF");
    // Without an argument the id comes from this machine code: its last twelve digits,
    // 456789ABCDEF, read in pairs from the end.
    EXPECT_EQ(WinUtil::GetDeviceMacId(), (Bytes{0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45}));
    home.WriteFile("machine-id", "not hex at all\n");
    EXPECT_EQ(ReadMachineCode(), L"");
    home.SetEnv("VNSM_MACHINE_ID_FILE", home.Path("missing"));
    EXPECT_EQ(ReadMachineCode(), L"");
    // An empty code falls under the random case, so only the length can be checked.
    EXPECT_EQ(WinUtil::GetDeviceMacId().size(), 6u);
}

TEST(WinUtilMedia, FilterPathEscapes)
{
    // A colon gets one backslash in front and a backslash is doubled. The backslash added for the
    // colon must not be doubled again, so C:\a\b becomes C\:\\a\\b.
    EXPECT_EQ(WinUtil::EscapeFilterPath("C:\\a\\b"), "C\\:\\\\a\\\\b");
    EXPECT_EQ(WinUtil::EscapeFilterPath("/home/u/录像/a:b.mp4"), "/home/u/录像/a\\:b.mp4");
    EXPECT_EQ(WinUtil::EscapeFilterPath(""), "");

    TempHome home;
    EXPECT_EQ(WinUtil::GetBoldFontFilterPath(), L"");
    // Both files are present, and the .otf one must be chosen over the .woff.
    home.WriteFile("home/.local/share/fonts/msyhbd.woff", "");
    home.WriteFile("home/.local/share/fonts/msyhbd.otf", "");
    EXPECT_EQ(WinUtil::GetBoldFontFilterPath(), home.WPath("home/.local/share/fonts/msyhbd.otf"));
    // The folder's name has a colon to show that the result comes back escaped. The .otf file from
    // above still exists, so the folder from the environment takes precedence over the user's
    // fonts.
    home.SetEnv("VNSM_FONTS_DIR", home.Path("d:fonts"));
    home.WriteFile("d:fonts/msyhbd.ttc", "");
    EXPECT_EQ(WinUtil::GetBoldFontFilterPath(), home.WPath("d\\:fonts/msyhbd.ttc"));
}

TEST(WinUtilMedia, FitSizeKeepsTheAspect)
{
    struct Case
    {
        double w, h, wantW, wantH;
    };
    // The picture is fitted into 395 x 295 and is never enlarged. 1920 x 1080 is bound by its
    // width: 1080 * 395 / 1920 = 222.1875. 1080 x 1920 is bound by its height and gets a width of
    // 165.9375. With a side of 0 there is no aspect to keep, so 0 x 500 stays as it is although
    // 500 is above the limit.
    const Case cases[] = {
        {1920, 1080, 395, 222.1875},
        {100, 100, 100, 100},
        {1080, 1920, 295.0 * 1080 / 1920, 295},
        {395, 100, 395, 100},
        {400, 295, 395, 295.0 * 395 / 400},
        {0, 500, 0, 500},
    };
    for (const Case& c : cases)
    {
        // FitSize changes its arguments in place, so it works on copies and the message can still
        // show the input.
        double w = c.w, h = c.h;
        WinUtil::FitSize(w, h);
        EXPECT_DOUBLE_EQ(w, c.wantW) << c.w << "x" << c.h;
        EXPECT_DOUBLE_EQ(h, c.wantH) << c.w << "x" << c.h;
    }
}

TEST(WinUtilMedia, GuidTextsAndConversions)
{
    const GUID g = WinUtil::StringToGuid("{DCB00C01-570F-4A9B-8D69-199FDBA5723B}");
    EXPECT_EQ(g.Data1, 0xDCB00C01u);
    EXPECT_EQ(g.Data2, 0x570F);
    EXPECT_EQ(g.Data3, 0x4A9B);
    const BYTE tail[8] = {0x8D, 0x69, 0x19, 0x9F, 0xDB, 0xA5, 0x72, 0x3B};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(g.Data4[i], tail[i]);
    // Fields read before the first bad character are kept and the rest stay 0. Text without any
    // valid field gives the all-zero GUID.
    const GUID partial = WinUtil::StringToGuid("{12345678-9ABC-zzzz}");
    EXPECT_EQ(partial.Data1, 0x12345678u);
    EXPECT_EQ(partial.Data2, 0x9ABC);
    EXPECT_EQ(partial.Data3, 0);
    EXPECT_EQ(WinUtil::StringToGuid("garbage"), GUID{});

    EXPECT_EQ(WinUtil::AnsiToUnicode("设备 A"), L"设备 A");
    EXPECT_EQ(WinUtil::UnicodeToOemA(L"设备"), "设备");
    EXPECT_EQ(WinUtil::Utf8AToUnicodeW(std::string("ab\0cd", 5)), L"ab"); // measured up to its terminator
}

TEST(WinUtilSystem, WifiNetworks)
{
    TempHome home;
    const GUID iface = WinUtil::StringToGuid("{11111111-2222-3333-4444-555555555555}");
    EXPECT_EQ(WinUtil::GetWlanNetworkList(iface), nullptr); // no WLAN service to ask
    // Each line holds name, quality and connected flag, split by tabs. The line with an empty name
    // is dropped, and so is the name of 33 bytes, as an SSID holds at most 32. That leaves two
    // networks.
    home.WriteFile("wlan",
                   "Home WiFi\t87\t1\n家里\t140\t0\n\tbad line\n" + std::string(33, 'x') + "\t5\t0\n");
    home.SetEnv("VNSM_WLAN_NETWORKS_FILE", home.Path("wlan"));
    const WinUtil::WlanNetworkList list = WinUtil::GetWlanNetworkList(iface);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->dwNumberOfItems, 2u);
    const WLAN_AVAILABLE_NETWORK& a = list->Network[0];
    // The SSID is a byte array without a terminator, so the string is built from its stated
    // length.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.dot11Ssid.ucSSID), a.dot11Ssid.uSSIDLength),
              "Home WiFi");
    EXPECT_EQ(a.wlanSignalQuality, 87u);
    EXPECT_EQ(a.dwFlags & WLAN_AVAILABLE_NETWORK_CONNECTED, WLAN_AVAILABLE_NETWORK_CONNECTED);
    EXPECT_EQ(std::wstring(list->Network[1].strProfileName), L"家里");
    // The file says 140, and quality is capped at 100.
    EXPECT_EQ(list->Network[1].wlanSignalQuality, 100u);
    EXPECT_EQ(list->Network[1].dwFlags, 0u);
    // An existing but empty file means no networks in range, which is an empty list. Null is kept
    // for the case without any service, so callers have to tell the two apart.
    home.WriteFile("wlan", "");
    const WinUtil::WlanNetworkList empty = WinUtil::GetWlanNetworkList(iface);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->dwNumberOfItems, 0u);
}

TEST(WinUtilSystem, ConnectivityAndElevation)
{
    TempHome home;
    home.SetEnv("VNSM_PROC_NET_DIR", home.Path("net"));
    // Only the heading and no route, so there is no connection yet.
    home.WriteFile("net/route", "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\n");
    EXPECT_FALSE(WinUtil::IsOnline());
    EXPECT_FALSE(IsInternetReachable());
    // A destination of all zeros with prefix length 00 is a default route. It is enough to count
    // as online although the IPv4 table is still empty.
    home.WriteFile("net/ipv6_route",
                   "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                   "fe800000000000000000000000000001 00000400 00000001 00000000 00450003 eth0\n");
    EXPECT_TRUE(WinUtil::IsOnline());
    EXPECT_TRUE(IsInternetReachable());

    std::vector<std::vector<std::string>> started;
    auto old = ShellExecuteService::SetHandler(
        [&](const ShellExecuteService::Call&, const std::vector<std::string>& args)
        {
            started.push_back(args);
            return false; // the elevation was refused
        });
    home.SetEnv("VNSM_ELEVATE", "elevate");
    const bool ran = WinUtil::RunAsAdmin();
    // Put back before the first check, because the handler refers to the local vector and a failed
    // ASSERT leaves the function at once.
    ShellExecuteService::SetHandler(old);
    EXPECT_FALSE(ran); // already elevated, or the start was refused
    // The outcome depends on who runs the test. For root there is nothing to elevate, so no start
    // is attempted. Any other user gets exactly one attempt, with the program from VNSM_ELEVATE as
    // its first argument.
    if (geteuid() == 0)
    {
        EXPECT_TRUE(started.empty());
        EXPECT_TRUE(WinUtil::IsAdminGroupMember());
    }
    else
    {
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0].at(0), "elevate");
    }
}
