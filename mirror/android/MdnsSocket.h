#pragma once
// Multicast DNS sockets. A socket bound to its interface's address hears no multicast on Linux,
// so each socket binds the wildcard address, joins the group on its own interface and hears
// only what arrives there; it sends its multicast out of that interface.
#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <netinet/in.h>
#include <sys/socket.h>

// Every DNS message starts with a 12-byte header: id, flags and four counts.
constexpr size_t kDnsHeaderSize = 12;
constexpr std::uint16_t kDnsResponseFlag = 0x8000;

// `address` gives the interface and the port (null: any interface, port 0). A non-blocking UDP
// socket, or -1.
int OpenMdnsSocket4(const sockaddr_in* address);
// `address` gives the port (null: port 0); `interfaceIndex` the interface to join and send on
// (0: the system's choice).
int OpenMdnsSocket6(const sockaddr_in6* address, unsigned interfaceIndex);
void CloseMdnsSocket(int sock);

// To the group of the socket's family on port 5353; 0 when sent, -1 on failure.
int SendMdnsMulticast(int sock, const void* message, size_t length);
int SendMdnsUnicast(int sock, const sockaddr* to, size_t addrlen, const void* message, size_t length);

// Where a received datagram came from and how it arrived.
struct MdnsDatagramInfo
{
    sockaddr_in6 from{}; // an IPv4 or IPv6 address record, by its family
    size_t fromLength = 0;
    unsigned interfaceIndex = 0; // 0: not known
    bool toGroup = false;        // sent to the multicast group rather than to one of our addresses
};
// One datagram; its length, or -1 (errno set) when none could be read.
ssize_t ReceiveMdnsDatagram(int sock, void* buffer, size_t capacity, MdnsDatagramInfo& info);
