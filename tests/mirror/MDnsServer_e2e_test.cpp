// The responder on a live loopback network of the test's own: what it announces, which queries
// it answers and how, and the goodbye of a restart.
#include "mirror/android/MDnsServer.h"
#include "mirror/android/MdnsClient.h"
#include "tests/support/LoopbackNetworkTest.h"
#include "tests/support/TestEvent.h"
#include "utility/NetAdapter.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <poll.h>
#include <unistd.h>

using Bytes = std::vector<uint8_t>;

namespace
{
// Each test lives in its own network with only loopback, which the responder is given as the
// PC's one adapter.
class MDnsServerTest : public vnsm_test::LoopbackNetworkTest
{
};

// A UDP socket on loopback: on port 5353 in the group it hears the multicast traffic; on any
// port it asks and hears the unicast answers.
class Peer
{
public:
    explicit Peer(bool groupMember)
    {
        m_sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(m_sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        in_addr lo{htonl(INADDR_LOOPBACK)};
        ::setsockopt(m_sock, IPPROTO_IP, IP_MULTICAST_IF, &lo, sizeof lo);
        sockaddr_in own{};
        own.sin_family = AF_INET;
        if (groupMember)
        {
            ip_mreq group{};
            group.imr_multiaddr.s_addr = htonl(0xE00000FB);
            group.imr_interface = lo;
            ::setsockopt(m_sock, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group);
            own.sin_port = htons(5353);
        }
        else
            own.sin_addr = lo;
        m_bound = ::bind(m_sock, reinterpret_cast<sockaddr*>(&own), sizeof own) == 0;
    }
    ~Peer() { ::close(m_sock); }
    bool Bound() const { return m_bound; }

    void Ask(const Bytes& query)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(5353);
        to.sin_addr.s_addr = htonl(0xE00000FB);
        ASSERT_EQ(
            ::sendto(m_sock, query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(query.size()));
    }

    // The next response (flags 0x8400), skipping the queries the group also carries; empty when
    // none comes in time.
    Bytes NextResponse(int ms = 10000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;)
        {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{m_sock, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return {};
            uint8_t buffer[2048];
            const ssize_t n = ::recv(m_sock, buffer, sizeof buffer, 0);
            if (n >= 12 && buffer[2] == 0x84 && buffer[3] == 0)
                return Bytes(buffer, buffer + n);
        }
    }

private:
    int m_sock = -1;
    bool m_bound = false;
};

Bytes Query(uint16_t id, const std::string& dotted, uint16_t type, bool unicast)
{
    Bytes m = {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    size_t start = 0;
    std::string name = dotted;
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    while (start <= name.size())
    {
        size_t dot = name.find('.', start);
        if (dot == std::string::npos)
            dot = name.size();
        m.push_back(static_cast<uint8_t>(dot - start));
        m.insert(m.end(), name.begin() + static_cast<long>(start), name.begin() + static_cast<long>(dot));
        start = dot + 1;
    }
    m.push_back(0);
    m.insert(m.end(), {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type),
                       static_cast<uint8_t>(unicast ? 0x80 : 0), 1});
    return m;
}

// One record of a response, as a line: "<section> <type> <name> ttl=<ttl> <data>".
struct Record
{
    int section;
    uint16_t type;
    uint16_t rclass;
    uint32_t ttl;
    std::string name;
    std::string data;
};

int CollectRecord(int, const sockaddr*, size_t, MdnsEntryType entry, uint16_t, uint16_t rtype,
                  uint16_t rclass, uint32_t ttl, const void* message, size_t size, size_t nameOffset, size_t,
                  size_t recordOffset, size_t recordLength, void* user)
{
    auto& records = *static_cast<std::vector<Record>*>(user);
    char text[300];
    size_t at = nameOffset;
    const MdnsString name = ReadDnsName(message, size, at, text, sizeof text);
    Record r{entry, rtype, rclass, ttl, std::string(name.str, name.length), ""};
    std::string target;
    uint16_t priority, weight, port;
    if (rtype == MDNS_RECORDTYPE_PTR && ParsePtrRecord(message, size, recordOffset, recordLength, target))
        r.data = target;
    else if (rtype == MDNS_RECORDTYPE_SRV &&
             ParseSrvRecord(message, size, recordOffset, recordLength, priority, weight, port, target))
        r.data = std::to_string(port) + " " + target;
    else if (rtype == MDNS_RECORDTYPE_A)
    {
        const sockaddr_in a = ParseARecord(message, recordOffset, recordLength);
        char address[INET_ADDRSTRLEN];
        r.data = ::inet_ntop(AF_INET, &a.sin_addr, address, sizeof address);
    }
    else if (rtype == MDNS_RECORDTYPE_TXT)
        for (const auto& [key, value] :
             ParseTxtStrings(static_cast<const uint8_t*>(message) + recordOffset, recordLength, 16))
            r.data += key + "=" + value + ";";
    records.push_back(r);
    return 0;
}

std::vector<Record> Records(const Bytes& response)
{
    std::vector<Record> records;
    ParseMdnsResponse(-1, nullptr, 0, response.data(), response.size(), CollectRecord, &records, 0);
    return records;
}

// "<type>:<data>" for every record, answers first.
std::vector<std::string> Summary(const std::vector<Record>& records)
{
    std::vector<std::string> out;
    for (const auto& r : records)
        out.push_back(std::to_string(r.type) + ":" + r.data);
    return out;
}

uint16_t IdOf(const Bytes& m)
{
    return m.size() >= 2 ? static_cast<uint16_t>((m[0] << 8) | m[1]) : 0xFFFF;
}

class StatusRecorder : public IMDnsStatusListener
{
public:
    void OnMDnsStatus(bool opened) override
    {
        value = opened;
        told.Set();
    }
    std::atomic<bool> value{false};
    TestMedia::TestEvent told;
};
} // namespace

TEST_F(MDnsServerTest, AnswersEveryQueryThatNamesTheService)
{
    Peer group(true), asker(false);
    ASSERT_TRUE(group.Bound());
    ASSERT_TRUE(asker.Bound());
    StatusRecorder status;
    MDnsServer responder;
    responder.SetStatusListener(&status);
    // The type comes without its final dot and the host with its domain: the instance is still
    // one label in front of the type.
    responder.Start("DESKTOP-7Q.corp.example", "_qvmirror._tcp.local", {{"time", "1700000000123"}}, 40123);
    ASSERT_TRUE(status.told.Wait());
    EXPECT_TRUE(status.value);

    const Bytes announcement = group.NextResponse();
    ASSERT_FALSE(announcement.empty());
    const auto announced = Records(announcement);
    EXPECT_EQ(Summary(announced),
              (std::vector<std::string>{"12:DESKTOP-7Q._qvmirror._tcp.local.", "33:40123 DESKTOP-7Q.local.",
                                        "1:127.0.0.1", "16:time=1700000000123;"}));
    ASSERT_EQ(announced.size(), 4u);
    EXPECT_EQ(announced[0].name, "_qvmirror._tcp.local.");
    EXPECT_EQ(announced[0].ttl, 60u);
    EXPECT_EQ(announced[0].rclass, 1);

    const std::vector<std::string> service = {"12:DESKTOP-7Q._qvmirror._tcp.local.",
                                              "33:40123 DESKTOP-7Q.local.", "1:127.0.0.1",
                                              "16:time=1700000000123;"};
    struct Case
    {
        const char* name;
        uint16_t type;
        std::vector<std::string> answer; // empty: no answer at all
    };
    const Case cases[] = {
        {"_services._dns-sd._udp.local.", MDNS_RECORDTYPE_PTR, {"12:_qvmirror._tcp.local."}},
        {"_services._dns-sd._udp.local.", MDNS_RECORDTYPE_SRV, {}},
        {"_qvmirror._tcp.local.", MDNS_RECORDTYPE_PTR, service},
        {"_QVMIRROR._TCP.LOCAL.", MDNS_RECORDTYPE_PTR, service},
        {"_qvmirror._tcp.local.", MDNS_RECORDTYPE_ANY, service},
        {"_qvmirror._tcp.local.", MDNS_RECORDTYPE_TXT, {}},
        {"DESKTOP-7Q._qvmirror._tcp.local.",
         MDNS_RECORDTYPE_SRV,
         {"33:40123 DESKTOP-7Q.local.", "1:127.0.0.1", "16:time=1700000000123;"}},
        {"desktop-7q._qvmirror._tcp.local.",
         MDNS_RECORDTYPE_ANY,
         {"33:40123 DESKTOP-7Q.local.", "1:127.0.0.1", "16:time=1700000000123;"}},
        {"DESKTOP-7Q._qvmirror._tcp.local.", MDNS_RECORDTYPE_TXT, {}},
        {"DESKTOP-7Q.local.", MDNS_RECORDTYPE_A, {"1:127.0.0.1", "16:time=1700000000123;"}},
        {"DESKTOP-7Q.local.", MDNS_RECORDTYPE_ANY, {"1:127.0.0.1", "16:time=1700000000123;"}},
        {"DESKTOP-7Q.local.", MDNS_RECORDTYPE_AAAA, {}},
        {"OTHER.local.", MDNS_RECORDTYPE_A, {}},
    };
    uint16_t id = 100;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " type " + std::to_string(c.type));
        const uint16_t asked = ++id;
        asker.Ask(Query(asked, c.name, c.type, true));
        // A question that is answered proves the earlier one got no answer: answers come in order.
        const uint16_t witness = ++id;
        asker.Ask(Query(witness, "DESKTOP-7Q.local.", MDNS_RECORDTYPE_A, true));
        const Bytes first = asker.NextResponse();
        ASSERT_FALSE(first.empty());
        if (c.answer.empty())
        {
            EXPECT_EQ(IdOf(first), witness) << "answered a question it should not";
            continue;
        }
        ASSERT_EQ(IdOf(first), asked);
        // The unicast answer echoes the question, with the cache-flush class and a 10 s TTL.
        EXPECT_EQ(first[5], 1);
        const Bytes query = Query(asked, c.name, c.type, true);
        EXPECT_TRUE(std::equal(query.begin() + 12, query.end(), first.begin() + 12));
        const auto records = Records(first);
        EXPECT_EQ(Summary(records), c.answer);
        for (const auto& r : records)
        {
            EXPECT_EQ(r.rclass, 0x8001);
            EXPECT_EQ(r.ttl, 10u);
        }
        EXPECT_EQ(IdOf(asker.NextResponse()), witness);
    }

    // Without the unicast bit the answer goes to the group, not to the asker.
    asker.Ask(Query(7, "_qvmirror._tcp.local.", MDNS_RECORDTYPE_PTR, false));
    asker.Ask(Query(8, "DESKTOP-7Q.local.", MDNS_RECORDTYPE_A, true));
    EXPECT_EQ(IdOf(asker.NextResponse()), 8);
    const Bytes multicast = group.NextResponse();
    EXPECT_EQ(IdOf(multicast), 0);
    EXPECT_EQ(multicast[5], 0) << "no question is echoed";
    EXPECT_EQ(Summary(Records(multicast)), service);
    responder.RequestStop();
}

TEST_F(MDnsServerTest, RestartSaysGoodbyeBeforeAnnouncingAgain)
{
    Peer group(true);
    ASSERT_TRUE(group.Bound());
    MDnsServer responder;
    responder.Start("PC", "_qvmirror._tcp.local.", {{"time", "1"}}, 5000);
    const auto first = Records(group.NextResponse());
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first[0].ttl, 60u);
    EXPECT_EQ(first[3].data, "time=1;");

    responder.RequestStop();
    responder.Start("PC", "_qvmirror._tcp.local.", {{"time", "2"}}, 5001);
    const auto goodbye = Records(group.NextResponse());
    ASSERT_EQ(goodbye.size(), 4u);
    for (const auto& r : goodbye)
        EXPECT_EQ(r.ttl, 0u);
    EXPECT_EQ(goodbye[1].data, "5000 PC.local.");
    EXPECT_EQ(goodbye[3].data, "time=1;");
    const auto second = Records(group.NextResponse());
    ASSERT_EQ(second.size(), 4u);
    EXPECT_EQ(second[0].ttl, 60u);
    EXPECT_EQ(second[1].data, "5001 PC.local.");
    EXPECT_EQ(second[3].data, "time=2;");

    // The destructor's stop says goodbye too.
    {
        MDnsServer gone;
        gone.Start("PC2", "_x._tcp.local.", {}, 1);
        EXPECT_EQ(Records(group.NextResponse())[0].ttl, 60u);
    }
    const auto last = Records(group.NextResponse());
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last[0].data, "PC2._x._tcp.local.");
    EXPECT_EQ(last[0].ttl, 0u);
    responder.RequestStop();
}

TEST_F(MDnsServerTest, WithoutAnySocketTheListenerHearsSo)
{
    NetAdapters::SetSource([] { return std::vector<NetAdapterInfo>{}; });
    StatusRecorder status;
    status.value = true;
    MDnsServer responder;
    responder.SetStatusListener(&status);
    responder.Start("PC", "_qvmirror._tcp.local.", {}, 1);
    ASSERT_TRUE(status.told.Wait());
    EXPECT_FALSE(status.value);
    EXPECT_FALSE(responder.Run("PC", "_qvmirror._tcp.local.", {}, 1));
}
