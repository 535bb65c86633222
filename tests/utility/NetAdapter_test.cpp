/*
 * Checks how network adapters are described and how the best one is picked, first on made-up data
 * and then on the machine itself. The choice test turns short specs into adapter records and runs
 * them through ChooseBest and, by way of a replaced source, through the public functions. The
 * description test builds a small folder tree in a temporary directory and hands it, with raw
 * interface data, to Describe, whose result then goes to ChooseBest. The adapter source outlives a
 * single call, so a test that replaces it must reset it afterwards.
 */
#include "utility/NetAdapter.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <net/if.h>

namespace fs = std::filesystem;

namespace
{
sockaddr_in V4(const char* text)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, text, &a.sin_addr);
    return a;
}

sockaddr_in6 V6(const char* text, uint32_t scope = 0)
{
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_scope_id = scope;
    inet_pton(AF_INET6, text, &a.sin6_addr);
    return a;
}

// The defaults make an adapter that qualifies: Ethernet, up, with a MAC and an IPv4 address. A
// case therefore spells out just what it changes. The specs are filled by position, so reordering
// these fields would silently change the cases.
struct Spec
{
    const char* name;
    uint32_t type = IF_TYPE_ETHERNET_CSMACD;
    const wchar_t* description = L"Generic NIC";
    bool up = true;
    bool mac = true;
    bool v4 = true;
    bool v6 = false;
    uint32_t tunnel = 0;
};

NetAdapterInfo Make(const Spec& s)
{
    NetAdapterInfo a;
    a.adapterName = s.name;
    // Widens byte by byte, which is right for ASCII names only.
    a.friendlyName = std::wstring(s.name, s.name + std::strlen(s.name));
    a.description = s.description;
    a.ifType = s.type;
    a.operStatus = s.up ? IfOperStatusUp : IfOperStatusDown;
    a.tunnelType = s.tunnel;
    if (s.mac)
        a.hardwareAddress = L"1a2b3c4d5e6f";
    if (s.v4)
        a.ipv4.push_back(V4("192.168.1.20"));
    if (s.v6)
        a.ipv6.push_back(V6("2001:db8::20"));
    return a;
}

std::string Ip4(const sockaddr_in& a)
{
    char buf[INET_ADDRSTRLEN];
    return inet_ntop(AF_INET, &a.sin_addr, buf, sizeof(buf));
}

std::string Ip6(const sockaddr_in6& a)
{
    char buf[INET6_ADDRSTRLEN];
    return inet_ntop(AF_INET6, &a.sin6_addr, buf, sizeof(buf));
}

// Puts a fixed adapter list in place for one test.
struct FixedAdapters
{
    explicit FixedAdapters(std::vector<NetAdapterInfo> list)
    {
        // The lambda holds its own copy of the list and returns a new copy per call, so the
        // caller's vector is not tied to the source.
        NetAdapters::SetSource([list] { return list; });
    }
    // Runs on an early return from a failed ASSERT too, so the fixed list cannot leak into the
    // next test.
    ~FixedAdapters() { NetAdapters::SetSource(nullptr); }
};
} // namespace

TEST(NetAdapter, ChoiceOfTheBestAdapter)
{
    const Spec loopback{"lo", IF_TYPE_SOFTWARE_LOOPBACK, L"lo", true, false, false};
    const Spec eth{"eth0"};
    const Spec wifi{"wlan0", IF_TYPE_IEEE80211};
    const Spec wifi2{"wlan1", IF_TYPE_IEEE80211};
    const Spec real{"eth1", IF_TYPE_ETHERNET_CSMACD, L"Realtek PCIe GbE"};
    const Spec realLower{"eth2", IF_TYPE_ETHERNET_CSMACD, L"realtek gigabit"};
    const Spec realOther{"ppp0", IF_TYPE_OTHER, L"Real modem"};
    const Spec down{"eth3", IF_TYPE_IEEE80211, L"x", false};
    const Spec noMac{"tun0", IF_TYPE_ETHERNET_CSMACD, L"x", true, false};
    const Spec noAddr{"eth4", IF_TYPE_IEEE80211, L"x", true, true, false};
    const Spec v6only{"eth5", IF_TYPE_ETHERNET_CSMACD, L"x", true, true, false, true};
    // Wi-Fi, up, with MAC and IPv4: nothing but the tunnel type can rule this one out, and without
    // that check it would beat Ethernet.
    const Spec teredo{"teredo", IF_TYPE_IEEE80211, L"x", true, true, true, false, TUNNEL_TYPE_TEREDO};

    struct Case
    {
        const char* what;
        std::vector<Spec> list;
        const char* want; // adapter name, or null for none
    };
    // The order within a list matters. An Ethernet adapter with "Real" in its description replaces
    // a plain one found earlier, but not another "Real" one, and the first Wi-Fi adapter beats
    // them all.
    const Case cases[] = {
        {"nothing", {}, nullptr},
        {"loopback only", {loopback}, nullptr},
        {"Ethernet, then Wi-Fi", {eth, wifi}, "wlan0"},
        {"first Wi-Fi wins", {wifi, real, wifi2}, "wlan0"},
        {"without, then with Real", {eth, real}, "eth1"},
        {"with, then without Real", {real, eth}, "eth1"},
        {"Real is case-sensitive", {eth, realLower}, "eth0"},
        {"Real counts for Ethernet only", {eth, realOther}, "eth0"},
        {"a later Real does not displace a Real",
         {real, Spec{"eth9", IF_TYPE_ETHERNET_CSMACD, L"Real 2"}},
         "eth1"},
        {"down, no MAC, no address, Teredo are skipped",
         {loopback, down, noMac, noAddr, teredo, eth},
         "eth0"},
        {"an IPv6 address alone qualifies", {noAddr, v6only}, "eth5"},
        {"only unusable adapters", {down, noMac, noAddr, teredo}, nullptr},
    };
    for (const auto& c : cases)
    {
        std::vector<NetAdapterInfo> list;
        for (const auto& s : c.list)
            list.push_back(Make(s));
        const NetAdapterInfo* best = NetAdapters::ChooseBest(list);
        if (!c.want)
        {
            EXPECT_EQ(best, nullptr) << c.what;
            // With no adapter expected there is nothing to dereference, so the public functions
            // are compared only in cases that have a winner.
            continue;
        }
        ASSERT_NE(best, nullptr) << c.what;
        EXPECT_EQ(best->adapterName, c.want) << c.what;

        // The public functions give the same answer over the same list, the best as a copy.
        FixedAdapters fixed(list);
        EXPECT_EQ(GetNetAdapters().size(), list.size());
        // The caller owns the returned copy; the unique_ptr frees it.
        std::unique_ptr<NetAdapterInfo> copy(GetBestNetAdapter());
        ASSERT_TRUE(copy) << c.what;
        EXPECT_EQ(copy->adapterName, c.want) << c.what;
    }
}

TEST(NetAdapter, DescribeFromTheSystemFolders)
{
    // mkdtemp writes the final name into this buffer, so it has to be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/vnsm_net_XXXXXX";
    const fs::path root = mkdtemp(tmpl);
    auto put = [&](const std::string& rel, const std::string& text)
    {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel) << text << "\n";
    };
    put("lo/address", "00:00:00:00:00:00");
    put("lo/type", "772");
    put("lo/operstate", "unknown");
    // The expected MAC text prints each byte without a leading zero: 00, 1a, 2b, 0c, d0, ef become
    // 0, 1a, 2b, c, d0, ef, joined to "01a2bcd0ef".
    put("eth0/address", "00:1a:2b:0c:d0:ef");
    put("eth0/type", "1");
    put("eth0/operstate", "up");
    fs::create_directories(root / "drivers/r8169");
    fs::create_directories(root / "eth0/device");
    fs::create_symlink(root / "drivers/r8169", root / "eth0/device/driver");
    put("wlan0/address", "10:02:03:04:05:06");
    put("wlan0/operstate", "dormant");
    // Neither wireless interface gets a type file. This one is known as Wi-Fi by its wireless
    // folder, wlp2s0 by its phy80211 link.
    fs::create_directories(root / "wlan0/wireless");
    put("wlp2s0/address", "aa:bb:cc:dd:ee:ff");
    put("wlp2s0/operstate", "up");
    fs::create_directory_symlink(root / "drivers", root / "wlp2s0/phy80211");
    fs::create_directories(root / "drivers/rtl8xxxu");
    fs::create_directories(root / "wlp2s0/device");
    // With no database entry for interface 4, the last part of this link's target, rtl8xxxu,
    // becomes the description. The similar link of eth0 loses to its database entry.
    fs::create_directory_symlink(root / "drivers/rtl8xxxu", root / "wlp2s0/device/driver");
    put("tun0/operstate", "unknown");

    using NetAdapters::RawInterface;
    // Given in the index order 4, 1, 2, 3, 5 on purpose: Describe has to return them sorted by
    // index.
    std::vector<RawInterface> raw(5);
    raw[0] = {"wlp2s0", 4, IFF_UP | IFF_RUNNING, {V4("10.0.0.7")}, {}};
    raw[1] = {
        "lo", 1, IFF_UP | IFF_RUNNING | IFF_LOOPBACK, {V4("127.0.0.1")}, {V6("::1"), V6("::ffff:127.0.0.1")}};
    raw[2] = {"eth0",
              2,
              IFF_UP | IFF_RUNNING,
              {V4("192.168.1.5"), V4("127.0.0.2")},
              {V6("fe80::1", 2), V6("2001:db8::1"), V6("2001:db8::2"), V6("2001:db8::3"), V6("2001:db8::4")}};
    raw[3] = {"wlan0", 3, IFF_UP, {}, {}};
    raw[4] = {"tun0", 5, IFF_UP | IFF_RUNNING, {V4("10.8.0.1")}, {}};
    // Columns are address, interface index, prefix length, scope, flags and name, the numbers in
    // hex. Of the eth0 addresses, ::1 (flag 40) and ::2 (flag 20) are dropped, while fe80::1, ::3
    // and the unlisted ::4 stay, which leaves three.
    const std::string ifInet6 =
        "00000000000000000000000000000001 01 80 10 80       lo\n"
        "fe800000000000000000000000000001 02 40 20 80     eth0\n"
        "20010db8000000000000000000000001 02 40 00 40     eth0\n"  // tentative
        "20010db8000000000000000000000002 02 40 00 20     eth0\n"  // deprecated
        "20010db8000000000000000000000003 02 40 00 00     eth0\n"; // preferred; ::4 unlisted

    // The device database names the Ethernet card of interface 2 and gives tun0 only a vendor.
    put("udev/n2", "I:123\nE:ID_MODEL_FROM_DATABASE=RTL8111 PCI Express Gigabit Ethernet Controller\n"
                   "E:ID_VENDOR_FROM_DATABASE=Realtek Semiconductor Co., Ltd.\nG:systemd");
    put("udev/n5", "E:ID_VENDOR_FROM_DATABASE=Tunnel Vendor");
    // The drivers and udev folders lie beside the interface folders, yet five adapters are
    // expected: the raw list decides what exists, not the folder listing.
    NetAdapters::SystemFiles files{root.string(), (root / "udev").string(), ifInet6};
    const auto list = NetAdapters::Describe(raw, files);
    ASSERT_EQ(list.size(), 5u);
    struct Want
    {
        const char* name;
        uint32_t type;
        uint32_t status;
        const wchar_t* mac;
        const wchar_t* description;
    };
    // In index order. The descriptions show the fallbacks: vendor and model joined by a blank,
    // vendor alone, driver name, and at last the interface name. An "unknown" state on a running
    // interface counts as up, while "dormant" gives status 5.
    const Want want[] = {
        {"lo", IF_TYPE_SOFTWARE_LOOPBACK, IfOperStatusUp, L"", L"lo"},
        {"eth0", IF_TYPE_ETHERNET_CSMACD, IfOperStatusUp, L"01a2bcd0ef",
         L"Realtek Semiconductor Co., Ltd. RTL8111 PCI Express Gigabit Ethernet Controller"},
        {"wlan0", IF_TYPE_IEEE80211, 5, L"1023456", L"wlan0"},
        {"wlp2s0", IF_TYPE_IEEE80211, IfOperStatusUp, L"aabbccddeeff", L"rtl8xxxu"},
        {"tun0", IF_TYPE_ETHERNET_CSMACD, IfOperStatusUp, L"", L"Tunnel Vendor"},
    };
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(list[i].adapterName, want[i].name);
        EXPECT_EQ(list[i].ifType, want[i].type) << want[i].name;
        EXPECT_EQ(list[i].operStatus, want[i].status) << want[i].name;
        EXPECT_EQ(list[i].hardwareAddress, want[i].mac) << want[i].name;
        EXPECT_EQ(list[i].description, want[i].description) << want[i].name;
        EXPECT_EQ(list[i].tunnelType, 0u);
    }
    // Loopback addresses are filtered, so the loopback adapter is listed bare.
    EXPECT_TRUE(list[0].ipv4.empty());
    EXPECT_TRUE(list[0].ipv6.empty());
    // Only 127.0.0.1 itself is dropped; IPv6 keeps preferred addresses and their scope.
    ASSERT_EQ(list[1].ipv4.size(), 2u);
    EXPECT_EQ(Ip4(list[1].ipv4[0]), "192.168.1.5");
    EXPECT_EQ(Ip4(list[1].ipv4[1]), "127.0.0.2");
    ASSERT_EQ(list[1].ipv6.size(), 3u);
    EXPECT_EQ(Ip6(list[1].ipv6[0]), "fe80::1");
    EXPECT_EQ(list[1].ipv6[0].sin6_scope_id, 2u);
    EXPECT_EQ(Ip6(list[1].ipv6[1]), "2001:db8::3");
    EXPECT_EQ(Ip6(list[1].ipv6[2]), "2001:db8::4");

    // Over this machine the Wi-Fi adapter that is up is the one shown.
    const NetAdapterInfo* best = NetAdapters::ChooseBest(list);
    // The loopback adapter is out, and wlan0 is neither up nor has an address. That leaves wlp2s0,
    // which as Wi-Fi beats eth0 although it comes later in the list.
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(best->adapterName, "wlp2s0");
    fs::remove_all(root);
}

TEST(NetAdapter, TheRealList)
{
    NetAdapters::SetSource(nullptr);
    const auto list = GetNetAdapters();
    // Real indexes start at 1 and if_nametoindex returns 0 for an unknown name, so the strict
    // comparison below catches unknown names, duplicates and wrong order alike.
    unsigned lastIndex = 0;
    bool sawLoopback = false;
    for (const auto& a : list)
    {
        const unsigned index = if_nametoindex(a.adapterName.c_str());
        EXPECT_GT(index, lastIndex) << a.adapterName;
        lastIndex = index;
        for (const auto& v4 : a.ipv4)
            EXPECT_NE(Ip4(v4), "127.0.0.1");
        for (const auto& v6 : a.ipv6)
            EXPECT_NE(Ip6(v6), "::1");
        if (a.ifType == IF_TYPE_SOFTWARE_LOOPBACK)
        {
            sawLoopback = true;
            EXPECT_TRUE(a.hardwareAddress.empty());
        }
    }
    EXPECT_TRUE(sawLoopback);
    std::unique_ptr<NetAdapterInfo> best(GetBestNetAdapter());
    // A machine without a usable adapter, such as a container with loopback alone, yields null
    // here, and the test still passes.
    if (best)
    {
        EXPECT_NE(best->ifType, IF_TYPE_SOFTWARE_LOOPBACK);
        EXPECT_EQ(best->operStatus, IfOperStatusUp);
        EXPECT_FALSE(best->hardwareAddress.empty());
        EXPECT_FALSE(best->ipv4.empty() && best->ipv6.empty());
    }
}
