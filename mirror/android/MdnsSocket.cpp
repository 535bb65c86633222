/*
 * Opens, reads and writes the UDP sockets that multicast DNS runs on, each for one address family.
 * Opening sets the options, joins the group, picks the outgoing interface, binds, and last makes
 * the socket non-blocking; from the join on, a failed step closes the descriptor and gives -1. A
 * group send asks the socket itself for its family, so a caller needs to keep only the descriptor.
 * Receiving turns the packet's control data, which the options set at opening ask for, into an
 * MdnsDatagramInfo.
 */
#include "mirror/android/MdnsSocket.h"

#include "mirror/android/MdnsMessage.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

namespace
{
constexpr int kLinkTtl = 255;

// T sets the size the kernel is told, so the caller names the type the option expects. The result
// is not looked at: a refused option leaves the socket usable with its default.
template <typename T> void SetOption(int sock, int level, int name, T value)
{
    ::setsockopt(sock, level, name, &value, sizeof value);
}

// Lets an open function give up in one statement without leaking the descriptor.
int Fail(int sock)
{
    ::close(sock);
    return -1;
}

// With the socket non-blocking, a read with nothing waiting returns -1 with EAGAIN instead of
// stalling the caller.
int Finish(int sock)
{
    int on = 1;
    if (::ioctl(sock, FIONBIO, &on) != 0)
        return Fail(sock);
    return sock;
}

ssize_t SendTo(int sock, const void* message, size_t length, const sockaddr* to, socklen_t addrlen)
{
    // Only a call cut short by a signal is repeated; other errors, such as EAGAIN on a full send
    // buffer, go back to the caller.
    ssize_t n;
    do
        n = ::sendto(sock, message, length, MSG_NOSIGNAL, to, addrlen);
    while (n < 0 && errno == EINTR);
    return n;
}
} // namespace

int OpenMdnsSocket4(const sockaddr_in* address)
{
    const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (sock < 0)
        return -1;
    // Has to precede bind: several sockets, one per interface, share the same wildcard address and
    // port.
    SetOption<int>(sock, SOL_SOCKET, SO_REUSEADDR, 1);
    // 255 both ways: peers that check the TTL take only packets that crossed no router.
    SetOption<unsigned char>(sock, IPPROTO_IP, IP_MULTICAST_TTL, kLinkTtl);
    SetOption<int>(sock, IPPROTO_IP, IP_TTL, kLinkTtl);
    // On Linux the sender's setting decides whether programs on this same host hear the multicast.
    SetOption<unsigned char>(sock, IPPROTO_IP, IP_MULTICAST_LOOP, 1);
    // The arrival interface and destination, to tell on-link and unicast queries apart.
    SetOption<int>(sock, IPPROTO_IP, IP_PKTINFO, 1);
    // Only the groups this socket joined on its own interface, not every socket's groups.
    SetOption<int>(sock, IPPROTO_IP, IP_MULTICAST_ALL, 0);

    ip_mreq group{};
    group.imr_multiaddr.s_addr = htonl(0xE00000FB); // 224.0.0.251
    // The interface is named by its own IPv4 address; INADDR_ANY leaves the choice to the kernel.
    group.imr_interface.s_addr = address ? address->sin_addr.s_addr : htonl(INADDR_ANY);
    if (::setsockopt(sock, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) != 0)
        return Fail(sock);

    // Binding comes after the options and the join, so no datagram is queued before the group
    // filter is in place.
    sockaddr_in bindTo{};
    bindTo.sin_family = AF_INET;
    bindTo.sin_addr.s_addr = htonl(INADDR_ANY);
    if (address)
    {
        if (::setsockopt(sock, IPPROTO_IP, IP_MULTICAST_IF, &address->sin_addr, sizeof address->sin_addr) !=
            0)
            return Fail(sock);
        // Copied as it stands, since both fields hold the port in network byte order.
        bindTo.sin_port = address->sin_port;
    }
    if (::bind(sock, reinterpret_cast<const sockaddr*>(&bindTo), sizeof bindTo) != 0)
        return Fail(sock);
    return Finish(sock);
}

int OpenMdnsSocket6(const sockaddr_in6* address, unsigned interfaceIndex)
{
    const int sock = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (sock < 0)
        return -1;
    SetOption<int>(sock, SOL_SOCKET, SO_REUSEADDR, 1);
    // Without this the IPv6 wildcard would also claim the IPv4 port and collide with the IPv4
    // sockets.
    SetOption<int>(sock, IPPROTO_IPV6, IPV6_V6ONLY, 1);
    SetOption<int>(sock, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, kLinkTtl);
    SetOption<int>(sock, IPPROTO_IPV6, IPV6_UNICAST_HOPS, kLinkTtl);
    SetOption<int>(sock, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, 1);
    // Makes recvmsg attach the IPV6_PKTINFO data that ReceiveMdnsDatagram reads.
    SetOption<int>(sock, IPPROTO_IPV6, IPV6_RECVPKTINFO, 1);
#ifdef IPV6_MULTICAST_ALL
    // Headers that lack the name still compile; the socket then goes without this filter.
    SetOption<int>(sock, IPPROTO_IPV6, IPV6_MULTICAST_ALL, 0);
#endif

    ipv6_mreq group{};
    ::inet_pton(AF_INET6, "ff02::fb", &group.ipv6mr_multiaddr);
    group.ipv6mr_interface = interfaceIndex;
    if (::setsockopt(sock, IPPROTO_IPV6, IPV6_JOIN_GROUP, &group, sizeof group) != 0)
        return Fail(sock);

    sockaddr_in6 bindTo{};
    bindTo.sin6_family = AF_INET6;
    bindTo.sin6_addr = in6addr_any;
    if (address)
    {
        if (::setsockopt(sock, IPPROTO_IPV6, IPV6_MULTICAST_IF, &interfaceIndex, sizeof interfaceIndex) != 0)
            return Fail(sock);
        bindTo.sin6_port = address->sin6_port;
    }
    if (::bind(sock, reinterpret_cast<const sockaddr*>(&bindTo), sizeof bindTo) != 0)
        return Fail(sock);
    return Finish(sock);
}

void CloseMdnsSocket(int sock)
{
    // A negative descriptor is accepted, so the result of a failed open can be passed in
    // unchecked.
    if (sock >= 0)
        ::close(sock);
}

int SendMdnsMulticast(int sock, const void* message, size_t length)
{
    // The bound address is the wildcard; only its family is of use here.
    sockaddr_storage own{};
    socklen_t ownLength = sizeof own;
    if (::getsockname(sock, reinterpret_cast<sockaddr*>(&own), &ownLength) != 0)
        return -1;
    if (own.ss_family == AF_INET6)
    {
        // The scope id stays 0 although ff02::fb is link-local: IPV6_MULTICAST_IF, set at opening,
        // picks the interface.
        sockaddr_in6 to{};
        to.sin6_family = AF_INET6;
        to.sin6_port = htons(MDNS_PORT);
        ::inet_pton(AF_INET6, "ff02::fb", &to.sin6_addr);
        return SendTo(sock, message, length, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0 ? -1 : 0;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(MDNS_PORT);
    to.sin_addr.s_addr = htonl(0xE00000FB);
    return SendTo(sock, message, length, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0 ? -1 : 0;
}

int SendMdnsUnicast(int sock, const sockaddr* to, size_t addrlen, const void* message, size_t length)
{
    return SendTo(sock, message, length, to, static_cast<socklen_t>(addrlen)) < 0 ? -1 : 0;
}

ssize_t ReceiveMdnsDatagram(int sock, void* buffer, size_t capacity, MdnsDatagramInfo& info)
{
    iovec io{buffer, capacity};
    // Aligned because the CMSG macros read cmsghdr structures in place.
    alignas(cmsghdr) unsigned char control[256];
    msghdr msg{};
    // A sockaddr_in6 has room for either family; an IPv4 sender fills only the first 16 bytes, and
    // fromLength then says 16.
    msg.msg_name = &info.from;
    msg.msg_namelen = sizeof info.from;
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    do
        n = ::recvmsg(sock, &msg, 0);
    while (n < 0 && errno == EINTR);
    info.fromLength = msg.msg_namelen;
    // Reset before the error check, so a reused info never keeps the arrival data of an earlier
    // datagram.
    info.interfaceIndex = 0;
    info.toGroup = false;
    if (n < 0)
        return n;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
    {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
        {
            in_pktinfo pi;
            // Copied out because CMSG_DATA need not be aligned for the structure.
            std::memcpy(&pi, CMSG_DATA(c), sizeof pi);
            info.interfaceIndex = static_cast<unsigned>(pi.ipi_ifindex);
            info.toGroup = IN_MULTICAST(ntohl(pi.ipi_addr.s_addr));
        }
        else if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO)
        {
            in6_pktinfo pi;
            std::memcpy(&pi, CMSG_DATA(c), sizeof pi);
            info.interfaceIndex = pi.ipi6_ifindex;
            info.toGroup = IN6_IS_ADDR_MULTICAST(&pi.ipi6_addr);
        }
    }
    return n;
}
