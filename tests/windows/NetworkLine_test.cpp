// What the main window's network line shows for an adapter: the connected Wi-Fi network among
// several, a name of the full 32 bytes, the friendly name without a network list, the address
// most significant byte first, and nothing usable for other kinds of adapters.
#include "windows/main/NetworkLine.h"

#include "tests/support/ScratchDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <fstream>

namespace
{
// A null address leaves the IPv4 list empty, which is how the rows expecting no address text are
// built.
NetAdapterInfo Adapter(uint32_t type, const char* address)
{
    NetAdapterInfo a;
    a.adapterName = "wlp2s0";
    a.friendlyName = L"wlp2s0";
    a.ifType = type;
    a.operStatus = IfOperStatusUp;
    if (address)
    {
        sockaddr_in in{};
        in.sin_family = AF_INET;
        // inet_addr already returns network byte order, so 192 is the first byte in memory on any
        // host; a reader that took the value as a little-endian number from its top byte would
        // print 23.1.168.192.
        in.sin_addr.s_addr = inet_addr(address);
        a.ipv4.push_back(in);
    }
    return a;
}
} // namespace

TEST(NetworkLine, ShowsTheConnectedNetworkAndTheAddressOfTheBestAdapter)
{
    ScratchDir dir;
    const auto networks = dir.Path() / "networks";
    const char* const name32 = "Thirty-two bytes of network name";
    // Stops the test if an edit to the literal changes its length, since the row using it is about
    // the longest name Wi-Fi permits.
    ASSERT_EQ(std::string(name32).size(), 32u);
    struct Case
    {
        const char* what;
        uint32_t type;
        const char* address;
        // Fields are split by tabs and a last field of 1 marks the connected network: Home 家 is
        // expected although Office has the larger middle number, 90 against 60.
        std::string networks; // empty: no network list at all
        bool usable;
        // When true, the name is not compared, so the row leaves it empty.
        bool keepName;
        std::wstring name;
        std::wstring text;
    } cases[] = {
        {"Ethernet", IF_TYPE_ETHERNET_CSMACD, "192.168.1.23", "", true, false, L"wlp2s0", L"192.168.1.23"},
        {"Wi-Fi without a list", IF_TYPE_IEEE80211, "10.0.0.5", "", true, false, L"wlp2s0", L"10.0.0.5"},
        {"the connected one of several", IF_TYPE_IEEE80211, "10.0.0.5", "Cafe\t80\t0\nHome 家\t60\t1\nOffice\t90\t0\n",
         true, false, L"Home 家", L"10.0.0.5"},
        {"none connected: the name stays", IF_TYPE_IEEE80211, "10.0.0.5", "Cafe\t80\t0\n", true, true, L"", L"10.0.0.5"},
        {"a 32-byte name whole", IF_TYPE_IEEE80211, nullptr, std::string(name32) + "\t70\t1\n", true, false,
         L"Thirty-two bytes of network name", L""},
        {"IPv6 only: no address", IF_TYPE_ETHERNET_CSMACD, nullptr, "", true, false, L"wlp2s0", L""},
        {"a loopback adapter", IF_TYPE_SOFTWARE_LOOPBACK, "127.0.0.2", "", false, false, L"", L""},
        {"another kind", IF_TYPE_OTHER, "10.1.1.1", "", false, false, L"", L""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The environment outlives each row, so a row without a list must unset what an earlier
        // one set.
        if (!c.networks.empty())
        {
            // The temporary stream truncates the previous row's list and closes at the end of this
            // statement, so the text is on file before the call below.
            std::ofstream(networks) << c.networks;
            ::setenv("VNSM_WLAN_NETWORKS_FILE", networks.c_str(), 1);
        }
        else
            ::unsetenv("VNSM_WLAN_NETWORKS_FILE");
        const NetAdapterInfo adapter = Adapter(c.type, c.address);
        const NetworkLine line = DescribeNetworkLine(&adapter);
        EXPECT_EQ(line.usable, c.usable);
        if (!c.usable)
            continue;
        EXPECT_EQ(line.keepName, c.keepName);
        if (!c.keepName)
            EXPECT_EQ(line.name, c.name);
        EXPECT_EQ(line.address, c.text);
    }
    ::unsetenv("VNSM_WLAN_NETWORKS_FILE");
    EXPECT_FALSE(DescribeNetworkLine(nullptr).usable);
}
