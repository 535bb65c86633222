#pragma once
// Whether a peer is on the link a datagram arrived on: its address lies in a subnet of that
// interface, or is link-local. Multicast DNS is for the local link only; answering others lets
// anyone on the internet use the PC to amplify traffic.
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <vector>

class MdnsLinkFilter
{
public:
    // The subnets of every interface as the system has them now.
    static MdnsLinkFilter FromSystem();
    // `interfaceIndex` 0 (not known): on the link of any interface.
    bool OnLink(unsigned interfaceIndex, const sockaddr* from, size_t fromLength) const;

private:
    void Add(unsigned interfaceIndex, const sockaddr* address, const sockaddr* mask);

    struct Subnet
    {
        unsigned index = 0;
        int family = 0;
        uint8_t address[16] = {};
        uint8_t mask[16] = {};
    };
    std::vector<Subnet> m_subnets;
};
