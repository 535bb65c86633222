/*
 * Builds a list of network adapters from getifaddrs, sysfs, the udev database and the kernel's
 * IPv6 table, and picks one of them. ReadSystem collects the inputs and Describe turns them into
 * NetAdapterInfo records sorted by interface index. GetNetAdapters uses a source installed through
 * SetSource instead of the system when there is one. ChooseBest depends on the order of the list,
 * since it starts from the first usable adapter.
 */
#include "utility/NetAdapter.h"

#include "utility/TextConv.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ifaddrs.h>
#include <map>
#include <mutex>
#include <net/if.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace NetAdapters
{
namespace
{
// IPv6 address states that are not "preferred": tentative, deprecated, failed or optimistic DAD.
constexpr unsigned kNotPreferred = 0x40 | 0x20 | 0x08 | 0x04;

// Guards g_source, which SetSource may replace while another thread reads it.
std::mutex g_sourceLock;
Source g_source;

std::string ReadLine(const std::string& path)
{
    std::ifstream f(path);
    std::string line;
    std::getline(f, line);
    return line;
}

bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// "00:1a:2b" -> "01a2b"; an absent or all-zero address counts as none.
std::wstring HardwareText(const std::string& colonHex)
{
    std::wstring text;
    bool allZero = true;
    std::stringstream in(colonHex);
    std::string part;
    while (std::getline(in, part, ':'))
    {
        // One bad part voids the whole address. The check also keeps stoul from throwing and each
        // number within two digits, which fit buf with its terminator.
        if (part.empty() || part.size() > 2 ||
            part.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return {};
        unsigned byte = static_cast<unsigned>(std::stoul(part, nullptr, 16));
        allZero = allZero && byte == 0;
        wchar_t buf[4];
        swprintf(buf, 4, L"%x", byte);
        text += buf;
    }
    return allZero ? std::wstring() : text;
}

uint32_t OperStatus(const std::string& state, unsigned flags)
{
    // A state not listed, or an empty one from an unreadable file, is settled by the flags: 1 when
    // the interface is both up and running, else 4.
    static const std::map<std::string, uint32_t> states = {
        {"up", 1}, {"down", 2}, {"testing", 3}, {"dormant", 5}, {"notpresent", 6}, {"lowerlayerdown", 7}};
    auto it = states.find(state);
    if (it != states.end())
        return it->second;
    // "unknown" (loopback, tunnels): the interface flags tell.
    return (flags & IFF_UP) && (flags & IFF_RUNNING) ? 1 : 4;
}

// (interface name, 16 address bytes) -> state flags, from the text of /proc/net/if_inet6.
std::map<std::pair<std::string, std::string>, unsigned> Ipv6States(const std::string& text)
{
    std::map<std::pair<std::string, std::string>, unsigned> states;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line))
    {
        std::stringstream fields(line);
        std::string hex, index, prefix, scope, flags, name;
        if (!(fields >> hex >> index >> prefix >> scope >> flags >> name) || hex.size() != 32)
            continue;
        // Raw bytes in network order, so that Describe can look up an address by its s6_addr: fe80
        // becomes 0xfe, 0x80.
        std::string bytes(16, '\0');
        for (size_t i = 0; i < 16; ++i)
            bytes[i] = static_cast<char>(std::stoul(hex.substr(i * 2, 2), nullptr, 16));
        states[{name, bytes}] = static_cast<unsigned>(std::stoul(flags, nullptr, 16));
    }
    return states;
}

bool IsLoopbackV6(const in6_addr& a)
{
    static const unsigned char loop[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const unsigned char mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};
    return std::memcmp(a.s6_addr, loop, 16) == 0 || std::memcmp(a.s6_addr, mapped, 16) == 0;
}
} // namespace

const NetAdapterInfo* ChooseBest(const std::vector<NetAdapterInfo>& adapters)
{
    // The result points into the caller's vector and is valid only as long as that is. With usable
    // Ethernet adapters described as A, Real B and Real C, the choice starts at A, moves to Real B
    // and stays there; a usable wireless adapter anywhere in the list would win instead.
    const NetAdapterInfo* chosen = nullptr;
    for (const auto& a : adapters)
    {
        if (a.tunnelType == TUNNEL_TYPE_TEREDO || a.operStatus != IfOperStatusUp || a.hardwareAddress.empty())
            continue;
        if (a.ipv4.empty() && a.ipv6.empty())
            continue;
        if (!chosen)
            chosen = &a;
        if (a.ifType == IF_TYPE_IEEE80211)
            return &a;
        if (a.ifType == IF_TYPE_ETHERNET_CSMACD && a.description.find(L"Real") != std::wstring::npos &&
            chosen->description.find(L"Real") == std::wstring::npos)
            chosen = &a;
    }
    return chosen;
}

Source SetSource(Source source)
{
    std::lock_guard<std::mutex> guard(g_sourceLock);
    Source old = std::move(g_source);
    g_source = std::move(source);
    return old;
}

std::vector<RawInterface> ReadInterfaces()
{
    std::vector<RawInterface> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return out;
    std::map<std::string, size_t> byName;
    for (ifaddrs* p = list; p; p = p->ifa_next)
    {
        if (!p->ifa_name)
            continue;
        // getifaddrs gives an entry per address, so one interface may appear several times; the
        // map leads to its place in out. Places are kept, not pointers, because out may move its
        // elements as it grows.
        auto [it, added] = byName.emplace(p->ifa_name, out.size());
        if (added)
        {
            RawInterface raw;
            raw.name = p->ifa_name;
            raw.index = ::if_nametoindex(p->ifa_name);
            out.push_back(raw);
        }
        RawInterface& raw = out[it->second];
        raw.flags = p->ifa_flags;
        if (!p->ifa_addr)
            continue;
        if (p->ifa_addr->sa_family == AF_INET)
            raw.ipv4.push_back(*reinterpret_cast<const sockaddr_in*>(p->ifa_addr));
        else if (p->ifa_addr->sa_family == AF_INET6)
            raw.ipv6.push_back(*reinterpret_cast<const sockaddr_in6*>(p->ifa_addr));
    }
    ::freeifaddrs(list);
    return out;
}

namespace
{
// "Vendor Model" from the device database's record of interface `index`; empty when unknown.
std::wstring DatabaseName(const std::string& udevData, unsigned index)
{
    std::ifstream f(udevData + "/n" + std::to_string(index));
    std::string line, vendor, model;
    while (std::getline(f, line))
    {
        // rfind with position 0 tests for a prefix; 26 and 25 are the lengths of the two prefixes.
        if (line.rfind("E:ID_VENDOR_FROM_DATABASE=", 0) == 0)
            vendor = line.substr(26);
        else if (line.rfind("E:ID_MODEL_FROM_DATABASE=", 0) == 0)
            model = line.substr(25);
    }
    return Utf8ToWide(vendor.empty() || model.empty() ? vendor + model : vendor + " " + model);
}
} // namespace

std::vector<NetAdapterInfo> Describe(std::vector<RawInterface> interfaces, const SystemFiles& files)
{
    const std::string& sysClassNet = files.sysClassNet;
    const std::string& ifInet6 = files.ifInet6;
    // Fixes the order ChooseBest works through, so its first usable adapter is the one with the
    // lowest index.
    std::stable_sort(interfaces.begin(), interfaces.end(),
                     [](const RawInterface& a, const RawInterface& b) { return a.index < b.index; });
    const auto states = Ipv6States(ifInet6);
    std::vector<NetAdapterInfo> out;
    for (const auto& raw : interfaces)
    {
        const std::string dir = sysClassNet + "/" + raw.name;
        NetAdapterInfo info;
        info.adapterName = raw.name;
        info.friendlyName = Utf8ToWide(raw.name);
        info.description = DatabaseName(files.udevData, raw.index);
        char target[512];
        // readlink adds no terminator, hence the length n; it gives -1 when there is no driver
        // link. A target ending in drivers/e1000e gives e1000e.
        ssize_t n = ::readlink((dir + "/device/driver").c_str(), target, sizeof(target) - 1);
        if (info.description.empty() && n > 0)
        {
            std::string driver(target, static_cast<size_t>(n));
            info.description = Utf8ToWide(driver.substr(driver.rfind('/') + 1));
        }
        if (info.description.empty())
            info.description = info.friendlyName;
        info.hardwareAddress = HardwareText(ReadLine(dir + "/address"));
        // Loopback is tested first, so such an interface is not taken for Ethernet, the type left
        // for everything without a wireless entry.
        if ((raw.flags & IFF_LOOPBACK) || ReadLine(dir + "/type") == "772")
            info.ifType = IF_TYPE_SOFTWARE_LOOPBACK;
        else if (Exists(dir + "/wireless") || Exists(dir + "/phy80211"))
            info.ifType = IF_TYPE_IEEE80211;
        else
            info.ifType = IF_TYPE_ETHERNET_CSMACD;
        info.operStatus = OperStatus(ReadLine(dir + "/operstate"), raw.flags);

        // INADDR_LOOPBACK is in host order, so the address is converted first. Just that one
        // address is dropped, not the whole loopback network.
        for (const auto& a : raw.ipv4)
            if (ntohl(a.sin_addr.s_addr) != INADDR_LOOPBACK)
                info.ipv4.push_back(a);
        for (const auto& a : raw.ipv6)
        {
            if (IsLoopbackV6(a.sin6_addr))
                continue;
            auto it =
                states.find({raw.name, std::string(reinterpret_cast<const char*>(a.sin6_addr.s6_addr), 16)});
            // An address missing from the table is kept; one with flags 80 passes the mask, one
            // with c0 does not, since 0x40 is set.
            if (it != states.end() && (it->second & kNotPreferred))
                continue;
            info.ipv6.push_back(a);
        }
        out.push_back(std::move(info));
    }
    return out;
}

std::vector<NetAdapterInfo> ReadSystem()
{
    auto env = [](const char* name, const char* fallback)
    {
        // A variable that is set but empty counts as unset.
        const char* v = std::getenv(name);
        return std::string(v && *v ? v : fallback);
    };
    SystemFiles files;
    files.sysClassNet = env("VNSM_SYS_CLASS_NET", "/sys/class/net");
    files.udevData = env("VNSM_UDEV_DATA", "/run/udev/data");
    std::ifstream f(env("VNSM_PROC_IF_INET6", "/proc/net/if_inet6"));
    std::stringstream text;
    // An unreadable file leaves the text empty, and then no IPv6 address is dropped for its state.
    text << f.rdbuf();
    files.ifInet6 = text.str();
    return Describe(ReadInterfaces(), files);
}
} // namespace NetAdapters

std::vector<NetAdapterInfo> GetNetAdapters()
{
    NetAdapters::Source source;
    {
        std::lock_guard<std::mutex> guard(NetAdapters::g_sourceLock);
        // Copied so that the source runs outside the lock and may itself call SetSource.
        source = NetAdapters::g_source;
    }
    return source ? source() : NetAdapters::ReadSystem();
}

NetAdapterInfo* GetBestNetAdapter()
{
    const auto adapters = GetNetAdapters();
    const NetAdapterInfo* best = NetAdapters::ChooseBest(adapters);
    // The copy is needed because adapters ends with this function. The caller owns it and must
    // delete it; null means no usable adapter.
    return best ? new NetAdapterInfo(*best) : nullptr;
}
