/*
 * Decides whether the machine is online by reading the kernel's two route tables as text and
 * looking for a default route that is up. No packet is sent, so a route without a working
 * connection behind it still counts.
 */
#include "platform/win/WinInet.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace
{
constexpr unsigned long kRouteUp = 0x0001; // RTF_UP

// A file that cannot be opened gives an empty text, which simply holds no routes.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
} // namespace

namespace NetProbe
{
bool HasDefaultRoute(const std::string& routeText, const std::string& ipv6RouteText)
{
    // Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT
    std::istringstream v4(routeText);
    std::string line;
    while (std::getline(v4, line))
    {
        std::istringstream f(line);
        std::string iface, dest, gateway, flags, refcnt, use, metric, mask;
        // Skips lines with too few columns; the heading line has enough of them and is caught by
        // its first word below.
        if (!(f >> iface >> dest >> gateway >> flags >> refcnt >> use >> metric >> mask))
            continue;
        // A default route matches every address, so destination and mask are both zero.
        if (iface == "Iface" || iface == "lo" || dest != "00000000" || mask != "00000000")
            continue;
        // Flags are hexadecimal: "0003" has the up bit set, "0002" does not.
        if (std::strtoul(flags.c_str(), nullptr, 16) & kRouteUp)
            return true;
    }
    // Destination PrefixLen Source SrcPrefixLen NextHop Metric RefCnt Use Flags Iface
    std::istringstream v6(ipv6RouteText);
    while (std::getline(v6, line))
    {
        std::istringstream f(line);
        std::string dest, plen, src, slen, next, metric, refcnt, use, flags, iface;
        if (!(f >> dest >> plen >> src >> slen >> next >> metric >> refcnt >> use >> flags >> iface))
            continue;
        // The IPv6 default is ::/0, written as 32 zero digits with prefix length "00".
        if (iface == "lo" || dest != std::string(32, '0') || plen != "00")
            continue;
        if (std::strtoul(flags.c_str(), nullptr, 16) & kRouteUp)
            return true;
    }
    return false;
}
} // namespace NetProbe

BOOL InternetGetConnectedState(DWORD* flags, DWORD)
{
    const char* over = std::getenv("VNSM_PROC_NET_DIR");
    // A variable that is set but empty counts as unset.
    const std::string dir = over && *over ? over : "/proc/net";
    const bool up = NetProbe::HasDefaultRoute(ReadText(dir + "/route"), ReadText(dir + "/ipv6_route"));
    if (flags)
        *flags = up ? INTERNET_CONNECTION_LAN : INTERNET_CONNECTION_OFFLINE;
    return up ? TRUE : FALSE;
}
