#pragma once
// The PC's network adapters with their usable unicast addresses, and the one adapter whose
// address is shown to the user and to phones. Read from getifaddrs and /sys/class/net.
#include <cstdint>
#include <functional>
#include <netinet/in.h>
#include <string>
#include <vector>

constexpr uint32_t IF_TYPE_OTHER = 1;
constexpr uint32_t IF_TYPE_ETHERNET_CSMACD = 6;
constexpr uint32_t IF_TYPE_SOFTWARE_LOOPBACK = 24;
constexpr uint32_t IF_TYPE_IEEE80211 = 71;
constexpr uint32_t IfOperStatusUp = 1;
constexpr uint32_t IfOperStatusDown = 2;
constexpr uint32_t TUNNEL_TYPE_TEREDO = 14;

struct NetAdapterInfo
{
    std::string adapterName;      // the interface name
    std::wstring description;     // the driver behind the interface, else the interface name
    std::wstring friendlyName;    // the interface name
    std::wstring hardwareAddress; // bytes in lower-case hex without leading zeros, run together
    uint32_t ifType = 0;
    uint32_t operStatus = 0;
    uint32_t tunnelType = 0;
    std::vector<sockaddr_in> ipv4;  // without 127.0.0.1
    std::vector<sockaddr_in6> ipv6; // preferred addresses only, without ::1 and ::ffff:127.0.0.1
};

// Every adapter, loopback included, in interface-index order; empty when reading fails.
std::vector<NetAdapterInfo> GetNetAdapters();
// A new copy of the best adapter (the caller deletes it), or null when none qualifies.
NetAdapterInfo* GetBestNetAdapter();

namespace NetAdapters
{
// The choice of GetBestNetAdapter over a given list; null when none qualifies. Skipped: Teredo
// tunnels, adapters that are not up, without physical address or without usable address. The
// first Wi-Fi adapter wins; else the first candidate, unless a later Ethernet adapter has "Real"
// in its description and the chosen one has not.
const NetAdapterInfo* ChooseBest(const std::vector<NetAdapterInfo>& adapters);

// Where the adapter list comes from; tests put a fixed list in place. An empty function
// restores the system's list. Returns the previous source.
using Source = std::function<std::vector<NetAdapterInfo>()>;
Source SetSource(Source source);

// One interface as getifaddrs reports it.
struct RawInterface
{
    std::string name;
    unsigned index = 0;
    unsigned flags = 0; // IFF_*
    std::vector<sockaddr_in> ipv4;
    std::vector<sockaddr_in6> ipv6;
};
std::vector<RawInterface> ReadInterfaces();
// Where the rest of an adapter's description is read.
struct SystemFiles
{
    std::string sysClassNet = "/sys/class/net"; // type, address, operstate, wireless, driver
    std::string udevData = "/run/udev/data";    // n<index>: vendor and model names
    std::string ifInet6;                        // the text of /proc/net/if_inet6 (IPv6 states)
};
// Completes raw interfaces from those files, applies the address filters and orders by index.
std::vector<NetAdapterInfo> Describe(std::vector<RawInterface> interfaces, const SystemFiles& files);
// The system's list. VNSM_SYS_CLASS_NET, VNSM_UDEV_DATA and VNSM_PROC_IF_INET6 redirect the files.
std::vector<NetAdapterInfo> ReadSystem();
} // namespace NetAdapters
