/*
 * Checks that the online state is derived from the kernel's IPv4 and IPv6 routing tables.
 * HasDefaultRoute is tested on table text passed in directly, then InternetGetConnectedState on
 * files in a redirected directory.
 */
#include "platform/win/WinInet.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

namespace
{
// Column titles of the IPv4 table; a table holding nothing else has no route.
const char kHeader[] =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
}

TEST(WinInet, DefaultRouteDecidesTheConnectionState)
{
    struct Case
    {
        std::string v4, v6;
        bool want;
    };
    // The all-zero destination with prefix length 00 makes this a default route, and the lowest
    // bit of the flags 00450003 marks it as up.
    const std::string v6Default =
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
        "fe800000000000000000000000000001 00000400 00000001 00000000 00450003 eth0\n";
    // In the IPv4 rows, flags 0003 and 0002 differ only in the lowest bit, "up", which alone turns
    // the result from true to false. Either table is enough for a connection.
    const Case cases[] = {
        {"", "", false},
        {std::string(kHeader) + "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n", "", true},
        // A default route that is down, one on loopback, and a plain subnet route do not count.
        {std::string(kHeader) + "eth0\t00000000\t0102A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n", "", false},
        {std::string(kHeader) + "lo\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n", "", false},
        {std::string(kHeader) + "eth0\t0002A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n", "", false},
        {"", v6Default, true},
        {"",
         "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
         "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200 lo\n",
         false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NetProbe::HasDefaultRoute(c.v4, c.v6), c.want) << c.v4 << c.v6;
}

TEST(WinInet, ConnectedStateReadsTheRedirectedTables)
{
    TempHome home;
    home.SetEnv("VNSM_PROC_NET_DIR", home.Path("net"));
    // Only the header is written and no IPv6 table exists, so a missing file must count as no
    // route.
    home.WriteFile("net/route", std::string(kHeader));
    DWORD flags = 0;
    EXPECT_FALSE(InternetGetConnectedState(&flags, 0));
    EXPECT_EQ(flags, INTERNET_CONNECTION_OFFLINE);
    home.WriteFile("net/route",
                   std::string(kHeader) + "wlan0\t00000000\t0102A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n");
    EXPECT_TRUE(InternetGetConnectedState(&flags, 0));
    // The same variable held the offline value before, so this also shows that the flags are
    // overwritten on success.
    EXPECT_EQ(flags, INTERNET_CONNECTION_LAN);
}
