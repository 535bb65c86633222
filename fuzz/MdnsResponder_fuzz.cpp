// A datagram from a peer on the link as the responder takes it, after it announced (or while it
// still probes). The first two bytes choose the peer's port, whether it multicast, the state and
// how much time passed; the rest is the datagram. The responder answers it at most once each
// way, every answer is a well-formed response, and what it multicast, heard back, gets no answer.
#include "mirror/android/MdnsClient.h"
#include "mirror/android/MdnsResponder.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{
using namespace std::chrono_literals;

struct Sent
{
    bool multicast;
    std::vector<std::uint8_t> bytes;
};

class Recorder : public IMdnsSender
{
public:
    void SendMulticast(size_t socket, const void* message, size_t length) override
    {
        Add(socket, true, message, length);
    }
    void SendUnicast(size_t socket, const sockaddr* to, size_t toLength, const void* message,
                     size_t length) override
    {
        if (!to || toLength == 0)
            std::abort();
        Add(socket, false, message, length);
    }
    std::vector<Sent> sent;

private:
    void Add(size_t socket, bool multicast, const void* message, size_t length)
    {
        if (socket != 0 || length < 12 || length > 2048)
            std::abort();
        const auto* p = static_cast<const std::uint8_t*>(message);
        sent.push_back({multicast, std::vector<std::uint8_t>(p, p + length)});
    }
};

int Count(int, const sockaddr*, size_t, MdnsEntryType, uint16_t, uint16_t, uint16_t, uint32_t, const void*, size_t,
          size_t, size_t, size_t, size_t, void* user)
{
    ++*static_cast<size_t*>(user);
    return 0;
}

// Every record the header counts can be read back.
void CheckResponse(const std::vector<std::uint8_t>& m)
{
    if (m[2] != 0x84 || m[3] != 0)
        std::abort();
    size_t offset = 12;
    for (int i = 0; i < ((m[4] << 8) | m[5]); ++i)
        if (!SkipDnsName(m.data(), m.size(), offset) || (offset += 4) > m.size())
            std::abort();
    size_t records = 0;
    const size_t expected = size_t((m[6] << 8) | m[7]) + ((m[8] << 8) | m[9]) + ((m[10] << 8) | m[11]);
    ReadDnsRecords(-1, nullptr, 0, m.data(), m.size(), offset, MDNS_ENTRYTYPE_ANSWER, 0, expected, Count,
                   &records);
    if (records != expected || offset != m.size())
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint8_t control = data[0];
    const auto passed = std::chrono::milliseconds(data[1] * 20);
    std::vector<std::uint8_t> datagram(data + 2, data + size);

    Recorder sender;
    MdnsResponder responder("PC", "_qvmirror._tcp.local.", {{"time", "1700000000123"}}, 4000, sender);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(0x0A010001);
    sockaddr_in6 aaaa{};
    aaaa.sin6_family = AF_INET6;
    ::inet_pton(AF_INET6, "fe80::1", &aaaa.sin6_addr);
    responder.AddSocket(a, aaaa);
    auto now = std::chrono::steady_clock::time_point(1h);
    responder.Begin(now, 0ms);
    // Three probes and the announcement, unless the datagram is to meet a prober.
    for (int step = 0; step < ((control & 4) ? 1 : 4); ++step, now += 300ms)
        responder.Tick(now);
    now += passed;

    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(0x0A010002);
    peer.sin_port = htons((control & 1) ? 40000 : 5353);
    sender.sent.clear();
    responder.OnDatagram(0, datagram.data(), datagram.size(), reinterpret_cast<const sockaddr*>(&peer),
                         sizeof peer, (control & 2) != 0, now);
    responder.Tick(now);

    size_t multicast = 0, unicast = 0;
    for (const Sent& s : sender.sent)
    {
        // A probe for a new name after a conflict is a query; anything else is a response.
        if (s.bytes[2] == 0 && s.bytes[3] == 0)
            continue;
        CheckResponse(s.bytes);
        ++(s.multicast ? multicast : unicast);
        if (s.multicast && (s.bytes[4] || s.bytes[5]))
            std::abort();
    }
    if (multicast > 1 || unicast > 1)
        std::abort();

    // Our own answers come back to us: they must start nothing.
    const std::vector<Sent> ours = sender.sent;
    sender.sent.clear();
    sockaddr_in self = peer;
    self.sin_addr = a.sin_addr;
    self.sin_port = htons(5353);
    for (const Sent& s : ours)
        if (s.multicast && s.bytes[2] == 0x84)
            responder.OnDatagram(0, s.bytes.data(), s.bytes.size(), reinterpret_cast<const sockaddr*>(&self),
                                 sizeof self, true, now);
    if (!sender.sent.empty())
        std::abort();
    return 0;
}
