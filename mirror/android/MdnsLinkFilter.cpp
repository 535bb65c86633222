/*
 * Keeps a list of the PC's subnets and tests a sender's address against it. FromSystem fills the
 * list once through Add. OnLink then works on that snapshot without asking the system again, so a
 * changed network needs a new filter.
 */
#include "mirror/android/MdnsLinkFilter.h"

#include <arpa/inet.h>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <string>

namespace
{
// The address bytes of an IPv4 or IPv6 socket address and their count; 0 for anything else.
size_t Bytes(const sockaddr* address, size_t length, const uint8_t*& bytes)
{
    if (address && address->sa_family == AF_INET && length >= sizeof(sockaddr_in))
    {
        bytes = reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
        return 4;
    }
    if (address && address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6))
    {
        bytes = reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
        return 16;
    }
    return 0;
}
} // namespace

MdnsLinkFilter MdnsLinkFilter::FromSystem()
{
    MdnsLinkFilter filter;
    ifaddrs* list = nullptr;
    // On failure the filter stays empty, and OnLink then accepts link-local senders only.
    if (::getifaddrs(&list) != 0)
        return filter;
    for (const ifaddrs* i = list; i; i = i->ifa_next)
    {
        if (!i->ifa_addr || !i->ifa_netmask || !i->ifa_name)
            continue;
        // An address label ("eth0:1") names its interface before the colon.
        std::string name = i->ifa_name;
        name = name.substr(0, name.find(':'));
        filter.Add(::if_nametoindex(name.c_str()), i->ifa_addr, i->ifa_netmask);
    }
    ::freeifaddrs(list);
    return filter;
}

void MdnsLinkFilter::Add(unsigned interfaceIndex, const sockaddr* address, const sockaddr* mask)
{
    // The mask is read in the address's family, whatever family it claims.
    const uint8_t* a = nullptr;
    const uint8_t* m = nullptr;
    // getifaddrs gives no length; the IPv6 size passes the check for either family.
    const size_t length = Bytes(address, sizeof(sockaddr_in6), a);
    if (!length || !mask)
        return;
    m = length == 4 ? reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in*>(mask)->sin_addr)
                    : reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr);
    Subnet s;
    s.index = interfaceIndex;
    s.family = address->sa_family;
    std::memcpy(s.address, a, length);
    std::memcpy(s.mask, m, length);
    m_subnets.push_back(s);
}

bool MdnsLinkFilter::OnLink(unsigned interfaceIndex, const sockaddr* from, size_t fromLength) const
{
    const uint8_t* b = nullptr;
    const size_t length = Bytes(from, fromLength, b);
    if (!length)
        return false;
    if (length == 4 && b[0] == 169 && b[1] == 254)
        return true;
    // The mask keeps the top two bits, so fe80 to febf pass.
    if (length == 16 && b[0] == 0xFE && (b[1] & 0xC0) == 0x80)
        return true;
    for (const Subnet& s : m_subnets)
    {
        // A subnet stored with index 0 matches only when the caller's index is 0 too.
        if (s.family != from->sa_family || (interfaceIndex && s.index != interfaceIndex))
            continue;
        bool same = true;
        for (size_t i = 0; i < length && same; ++i)
            same = ((b[i] ^ s.address[i]) & s.mask[i]) == 0;
        if (same)
            return true;
    }
    return false;
}
