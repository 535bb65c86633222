// The responder on live networks of the test's own: what it announces, which queries it answers
// and how, its probing and renaming, and what it refuses from hostile peers.
#include "mirror/android/MDnsServer.h"
#include "mirror/android/MdnsClient.h"
#include "mirror/android/MdnsResponder.h"
#include "tests/support/LoopbackNetworkTest.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestEvent.h"
#include "utility/NetAdapter.h"
#include "utility/ProcessEx.h"
#include "utility/TextConv.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <net/if.h>
#include <optional>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

namespace
{
// Each test lives in its own network with only loopback, which the responder is given as the
// PC's one adapter.
class MDnsServerTest : public vnsm_test::LoopbackNetworkTest
{
};

in_addr Address(const char* text)
{
    in_addr a{};
    ::inet_pton(AF_INET, text, &a);
    return a;
}

// One datagram as a peer received it.
struct Datagram
{
    Bytes bytes;
    int ttl = -1; // the IP TTL it arrived with
    sockaddr_in from{};
};

uint16_t Field(const Bytes& m, size_t at)
{
    return m.size() >= at + 2 ? static_cast<uint16_t>((m[at] << 8) | m[at + 1]) : 0xFFFF;
}

uint16_t IdOf(const Bytes& m)
{
    return Field(m, 0);
}

bool IsResponse(const Bytes& m)
{
    return m.size() >= 12 && m[2] == 0x84 && m[3] == 0;
}

// A UDP socket: bound to `bindTo`:`port`; a member of the group on the interface with address
// `groupOn` when given; its multicast leaves through the interface with address `sendOn`.
class Peer
{
public:
    Peer(const char* bindTo, uint16_t port, const char* groupOn, const char* sendOn)
    {
        m_sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int on = 1, off = 0;
        ::setsockopt(m_sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ::setsockopt(m_sock, IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
        ::setsockopt(m_sock, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off);
        const in_addr out = Address(sendOn);
        ::setsockopt(m_sock, IPPROTO_IP, IP_MULTICAST_IF, &out, sizeof out);
        if (groupOn)
        {
            ip_mreq group{};
            group.imr_multiaddr.s_addr = htonl(0xE00000FB);
            group.imr_interface = Address(groupOn);
            ::setsockopt(m_sock, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group);
        }
        sockaddr_in own{};
        own.sin_family = AF_INET;
        own.sin_addr = Address(bindTo);
        own.sin_port = htons(port);
        m_bound = ::bind(m_sock, reinterpret_cast<sockaddr*>(&own), sizeof own) == 0;
    }
    ~Peer() { ::close(m_sock); }
    bool Bound() const { return m_bound; }

    // To the group, or to `to`:`port`.
    void Send(const Bytes& message, const char* to = "224.0.0.251", uint16_t port = 5353)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr = Address(to);
        ASSERT_EQ(::sendto(m_sock, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&address),
                           sizeof address),
                  static_cast<ssize_t>(message.size()));
    }
    void Ask(const Bytes& query) { Send(query); }

    // The next datagram that `wanted` takes, skipping others; none when none comes in time.
    std::optional<Datagram> Next(const std::function<bool(const Bytes&)>& wanted, int ms = 10000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;)
        {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{m_sock, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return std::nullopt;
            Datagram d;
            uint8_t buffer[4096];
            iovec io{buffer, sizeof buffer};
            alignas(cmsghdr) unsigned char control[128];
            msghdr msg{};
            msg.msg_name = &d.from;
            msg.msg_namelen = sizeof d.from;
            msg.msg_iov = &io;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            const ssize_t n = ::recvmsg(m_sock, &msg, 0);
            if (n < 0)
                return std::nullopt;
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
                if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL)
                    std::memcpy(&d.ttl, CMSG_DATA(c), sizeof d.ttl);
            d.bytes.assign(buffer, buffer + n);
            if (wanted(d.bytes))
                return d;
        }
    }
    // The next response (flags 0x8400), skipping the queries the group also carries; empty when
    // none comes in time.
    Bytes NextResponse(int ms = 10000)
    {
        const auto d = Next(IsResponse, ms);
        return d ? d->bytes : Bytes{};
    }

private:
    int m_sock = -1;
    bool m_bound = false;
};

void AddName(Bytes& m, const std::string& dotted)
{
    size_t start = 0;
    std::string name = dotted;
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    while (start <= name.size() && !name.empty())
    {
        size_t dot = name.find('.', start);
        if (dot == std::string::npos)
            dot = name.size();
        m.push_back(static_cast<uint8_t>(dot - start));
        m.insert(m.end(), name.begin() + static_cast<long>(start), name.begin() + static_cast<long>(dot));
        start = dot + 1;
    }
    m.push_back(0);
}

struct Asked
{
    std::string name;
    uint16_t type;
};

// A message with the given questions (class IN, with the unicast-response bit when asked).
Bytes Message(uint16_t id, uint16_t flags, const std::vector<Asked>& questions, bool unicast = false)
{
    Bytes m = {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), static_cast<uint8_t>(flags >> 8),
               static_cast<uint8_t>(flags), static_cast<uint8_t>(questions.size() >> 8),
               static_cast<uint8_t>(questions.size()), 0, 0, 0, 0, 0, 0};
    for (const Asked& q : questions)
    {
        AddName(m, q.name);
        m.insert(m.end(), {static_cast<uint8_t>(q.type >> 8), static_cast<uint8_t>(q.type),
                           static_cast<uint8_t>(unicast ? 0x80 : 0), 1});
    }
    return m;
}

Bytes Query(uint16_t id, const std::string& dotted, uint16_t type, bool unicast)
{
    return Message(id, 0, {{dotted, type}}, unicast);
}

// One record of a response.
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

// The questions of a message, as "<name> <type>".
std::vector<std::string> Questions(const Bytes& m)
{
    std::vector<std::string> out;
    size_t offset = 12;
    for (uint16_t i = 0; i < Field(m, 4); ++i)
    {
        char text[300];
        const MdnsString name = ReadDnsName(m.data(), m.size(), offset, text, sizeof text);
        if (!name.length || offset + 4 > m.size())
            break;
        out.push_back(std::string(name.str, name.length) + " " + std::to_string(Field(m, offset)));
        offset += 4;
    }
    return out;
}

// Every record after the questions, sections in order.
std::vector<Record> Records(const Bytes& m)
{
    std::vector<Record> records;
    size_t offset = 12;
    for (uint16_t i = 0; i < Field(m, 4); ++i)
        if (!SkipDnsName(m.data(), m.size(), offset) || (offset += 4) > m.size())
            return records;
    const MdnsEntryType kinds[] = {MDNS_ENTRYTYPE_ANSWER, MDNS_ENTRYTYPE_AUTHORITY, MDNS_ENTRYTYPE_ADDITIONAL};
    for (int section = 0; section < 3; ++section)
        ReadDnsRecords(-1, nullptr, 0, m.data(), m.size(), offset, kinds[section], 0, Field(m, 6 + 2 * section),
                       CollectRecord, &records);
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

// Time that moves only when the test moves it.
class TestClock : public IMDnsClock
{
public:
    std::chrono::steady_clock::time_point Now() override
    {
        return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(m_now.load()));
    }
    void Advance(std::chrono::milliseconds by) { m_now += std::chrono::nanoseconds(by).count(); }

private:
    std::atomic<int64_t> m_now{std::chrono::nanoseconds(1h).count()};
};

// A responder on a clock of the test's own.
struct Responder
{
    TestClock clock;
    StatusRecorder status;
    MDnsServer server;
    Responder()
    {
        server.SetClock(&clock);
        server.SetStatusListener(&status);
    }
    void Advance(std::chrono::milliseconds by)
    {
        clock.Advance(by);
        server.Wake();
    }
};

bool IsProbeFor(const Bytes& m, const std::string& instance)
{
    const auto q = Questions(m);
    return m.size() >= 12 && m[2] == 0 && Field(m, 8) > 0 && q.size() == 2 &&
           q[0] == instance + " " + std::to_string(MDNS_RECORDTYPE_ANY);
}

bool IsAnnouncementOf(const Bytes& m, const std::string& instance)
{
    if (!IsResponse(m))
        return false;
    const auto records = Records(m);
    return !records.empty() && records[0].type == MDNS_RECORDTYPE_PTR && records[0].data == instance &&
           records[0].ttl == 60;
}

// Starts the responder and moves its clock through the three probes to the announcement,
// each step seen as it leaves; the announcement is returned.
::testing::AssertionResult BringUp(Responder& r, Peer& group, const std::string& instance,
                                   Bytes* announcement = nullptr)
{
    if (!r.status.told.Wait() || !r.status.value)
        return ::testing::AssertionFailure() << "no socket opened";
    for (int step = 0; step < 4; ++step)
    {
        // Each step is more than the longest wait before the next probe.
        r.Advance(300ms);
        const auto d = group.Next([&](const Bytes& m)
                                  { return step < 3 ? IsProbeFor(m, instance) : IsAnnouncementOf(m, instance); });
        if (!d)
            return ::testing::AssertionFailure() << "step " << step << " of " << instance << " never came";
        if (announcement)
            *announcement = d->bytes;
    }
    return ::testing::AssertionSuccess();
}
} // namespace

TEST(MdnsResponder, HostLabelIsOneLabelOfAtMost63BytesWholeCharacters)
{
    const std::string e2 = "\xC3\xA9";         // é, two bytes
    const std::string e3 = "\xE2\x82\xAC";     // €, three bytes
    const std::string e4 = "\xF0\x9F\x98\x80"; // an emoji, four bytes
    struct Case
    {
        std::string host;
        std::string label;
    };
    const Case cases[] = {
        {"DESKTOP-7Q", "DESKTOP-7Q"},
        {"DESKTOP-7Q.corp.example", "DESKTOP-7Q"},
        {std::string(63, 'a'), std::string(63, 'a')},
        {std::string(64, 'a'), std::string(63, 'a')},
        {std::string(62, 'a') + e2, std::string(62, 'a')},
        {std::string(61, 'a') + e2 + "b", std::string(61, 'a') + e2},
        {std::string(61, 'a') + e3, std::string(61, 'a')},
        {std::string(60, 'a') + e4, std::string(60, 'a')},
        {std::string(59, 'a') + e4 + "z", std::string(59, 'a') + e4},
        {"", "VNScreenMirroring"},
        {".local", "VNScreenMirroring"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(MdnsResponder::HostLabel(c.host), c.label);
    }
}

TEST_F(MDnsServerTest, AnswersEveryQueryThatNamesTheService)
{
    // The group on loopback hears the multicast traffic; the asker, on another port, is a plain
    // DNS resolver and gets its answers by unicast.
    Peer group("0.0.0.0", 5353, "127.0.0.1", "127.0.0.1"), asker("127.0.0.1", 0, nullptr, "127.0.0.1");
    ASSERT_TRUE(group.Bound());
    ASSERT_TRUE(asker.Bound());
    Responder responder;
    // The type comes without its final dot and the host with its domain: the instance is still
    // one label in front of the type.
    responder.server.Start("DESKTOP-7Q.corp.example", "_qvmirror._tcp.local", {{"time", "1700000000123"}},
                           40123);
    Bytes announcement;
    ASSERT_TRUE(BringUp(responder, group, "DESKTOP-7Q._qvmirror._tcp.local.", &announcement));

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
        {"DESKTOP-7Q._qvmirror._tcp.local.", MDNS_RECORDTYPE_TXT, {"16:time=1700000000123;"}},
        {"desktop-7q._QVMIRROR._tcp.local.", MDNS_RECORDTYPE_TXT, {"16:time=1700000000123;"}},
        {"DESKTOP-7Q.local.", MDNS_RECORDTYPE_A, {"1:127.0.0.1", "16:time=1700000000123;"}},
        {"DESKTOP-7Q.local.", MDNS_RECORDTYPE_ANY, {"1:127.0.0.1", "16:time=1700000000123;"}},
        {"DESKTOP-7Q.local.", MDNS_RECORDTYPE_AAAA, {}},
        {"OTHER.local.", MDNS_RECORDTYPE_A, {}},
    };
    uint16_t id = 100;
    for (const Case& c : cases)
        for (const bool unicastBit : {true, false})
        {
            SCOPED_TRACE(std::string(c.name) + " type " + std::to_string(c.type) +
                         (unicastBit ? " QU" : " QM"));
            const uint16_t asked = ++id;
            asker.Ask(Query(asked, c.name, c.type, unicastBit));
            // A question that is answered proves the earlier one got no answer: answers come in
            // order.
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
            // A resolver's answer echoes its question, has a TTL of 10 s and no cache-flush bit.
            const Bytes query = Query(asked, c.name, c.type, unicastBit);
            ASSERT_EQ(Field(first, 4), 1);
            EXPECT_TRUE(std::equal(query.begin() + 12, query.end(), first.begin() + 12));
            const auto records = Records(first);
            EXPECT_EQ(Summary(records), c.answer);
            for (const auto& r : records)
            {
                EXPECT_EQ(r.rclass, 1);
                EXPECT_EQ(r.ttl, 10u);
            }
            EXPECT_EQ(IdOf(asker.NextResponse()), witness);
        }

    // A question from the mDNS port without the unicast bit is answered to the group, with no
    // question and id 0.
    Peer querier("127.0.0.1", 5353, nullptr, "127.0.0.1");
    ASSERT_TRUE(querier.Bound());
    responder.Advance(1000ms);
    querier.Ask(Query(7, "_qvmirror._tcp.local.", MDNS_RECORDTYPE_PTR, false));
    const Bytes multicast = group.NextResponse();
    EXPECT_EQ(IdOf(multicast), 0);
    EXPECT_EQ(Field(multicast, 4), 0) << "no question is echoed";
    EXPECT_EQ(Summary(Records(multicast)), service);
    // The instance's TXT record alone, to the group too (once the last multicast of it is a
    // second old).
    responder.Advance(1000ms);
    querier.Ask(Query(8, "DESKTOP-7Q._qvmirror._tcp.local.", MDNS_RECORDTYPE_TXT, false));
    const Bytes txt = group.NextResponse();
    EXPECT_EQ(IdOf(txt), 0);
    EXPECT_EQ(Field(txt, 4), 0);
    const auto txtRecords = Records(txt);
    EXPECT_EQ(Summary(txtRecords), std::vector<std::string>{"16:time=1700000000123;"});
    ASSERT_EQ(txtRecords.size(), 1u);
    EXPECT_EQ(txtRecords[0].name, "DESKTOP-7Q._qvmirror._tcp.local.");
    EXPECT_EQ(txtRecords[0].ttl, 60u);
    responder.server.RequestStop();
}

TEST_F(MDnsServerTest, RestartSaysGoodbyeBeforeAnnouncingAgain)
{
    // On the steady clock: the probes take their real time before each announcement.
    Peer group("0.0.0.0", 5353, "127.0.0.1", "127.0.0.1");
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
    // The old goodbye is no conflict: the new thread keeps the name.
    const auto second = Records(group.NextResponse());
    ASSERT_EQ(second.size(), 4u);
    EXPECT_EQ(second[0].ttl, 60u);
    EXPECT_EQ(second[0].data, "PC._qvmirror._tcp.local.");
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

TEST_F(MDnsServerTest, HostNamesThatAreNoLabelStillAnnounce)
{
    Peer group("0.0.0.0", 5353, "127.0.0.1", "127.0.0.1");
    ASSERT_TRUE(group.Bound());
    const std::string e2 = "\xC3\xA9";
    struct Case
    {
        std::string host;
        std::string label;
    };
    const Case cases[] = {
        // Linux allows 64 bytes; a DNS label holds 63.
        {std::string(64, 'h'), std::string(63, 'h')},
        {std::string(62, 'h') + e2, std::string(62, 'h')},
        {"", "VNScreenMirroring"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.host);
        Responder responder;
        responder.server.Start(c.host, "_qvmirror._tcp.local.", {{"time", "1"}}, 7000);
        Bytes announcement;
        ASSERT_TRUE(BringUp(responder, group, c.label + "._qvmirror._tcp.local.", &announcement));
        EXPECT_EQ(Summary(Records(announcement)),
                  (std::vector<std::string>{"12:" + c.label + "._qvmirror._tcp.local.",
                                            "33:7000 " + c.label + ".local.", "1:127.0.0.1", "16:time=1;"}));
        responder.server.RequestStop();
        // Its goodbye, so the next case starts clean.
        ASSERT_FALSE(group.NextResponse().empty());
    }
}

namespace
{
bool Running(const char* interface)
{
    const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, interface, IFNAMSIZ - 1);
    const bool running = ::ioctl(sock, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_RUNNING);
    ::close(sock);
    return running;
}

// The PC on one end of a virtual cable (v0, 10.1.0.1/24); on the other end (v1) a neighbour
// on the same subnet (10.1.0.2) and a host of another subnet (10.2.0.1), which is not on the
// PC's link even though its packets arrive there.
class MDnsServerLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string why;
        if (!vnsm_test::EnterNetNamespace(&why))
            GTEST_SKIP() << "no network namespace: " << why;
        const char* setup = "ip link add v0 type veth peer name v1 && ip addr add 10.1.0.1/24 dev v0 && "
                            "ip addr add 10.1.0.2/24 dev v1 && ip addr add 10.2.0.1/24 dev v1 && "
                            "ip link set v0 up && ip link set v1 up";
        if (std::system((std::string(setup) + " 2>/dev/null").c_str()) != 0)
            GTEST_SKIP() << "no virtual cable (ip link add ... type veth)";
        // Packets from the namespace's own addresses come in at all only with this; the
        // responder must then tell the subnets apart itself.
        for (const char* dev : {"all", "v0"})
            std::ofstream(std::string("/proc/sys/net/ipv4/conf/") + dev + "/accept_local") << "1\n";
        // Both ends carry traffic once the kernel says they are running.
        ASSERT_TRUE(TestMedia::WaitUntil([] { return Running("v0") && Running("v1"); }));
        m_previous = NetAdapters::SetSource(
            []
            {
                NetAdapterInfo v0;
                v0.adapterName = "v0";
                v0.operStatus = IfOperStatusUp;
                v0.ifType = IF_TYPE_ETHERNET_CSMACD;
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_addr = Address("10.1.0.1");
                v0.ipv4.push_back(a);
                return std::vector<NetAdapterInfo>{v0};
            });
        group = std::make_unique<Peer>("0.0.0.0", 5353, "10.1.0.2", "10.1.0.2");
        m_ready = true;
    }
    void TearDown() override
    {
        if (m_ready)
            NetAdapters::SetSource(m_previous);
    }

    // What the PC's responder multicasts, as heard on the neighbours' end.
    std::unique_ptr<Peer> group;

private:
    NetAdapters::Source m_previous;
    bool m_ready = false;
};

const std::string kInstance = "PC._qvmirror._tcp.local.";
const std::vector<std::string> kService = {"12:PC._qvmirror._tcp.local.", "33:4000 PC.local.", "1:10.1.0.1",
                                           "16:time=1;"};

// Asks the group for the meta-query from the neighbour: the next response to the group must be
// its answer, which proves nothing else was multicast before it.
void ExpectNextMulticastIsTheWitness(Peer& group)
{
    Peer neighbour("10.1.0.2", 5353, nullptr, "10.1.0.2");
    ASSERT_TRUE(neighbour.Bound());
    neighbour.Ask(Query(0, MDNS_SERVICES_QUERY, MDNS_RECORDTYPE_PTR, false));
    // What the PC multicasts carries no question (forged responses on the link may).
    const auto next = group.Next([](const Bytes& m) { return IsResponse(m) && Field(m, 4) == 0; });
    ASSERT_TRUE(next);
    EXPECT_EQ(Summary(Records(next->bytes)), std::vector<std::string>{"12:_qvmirror._tcp.local."})
        << "something else was multicast first";
}
} // namespace

TEST_F(MDnsServerLinkTest, PacketsLeaveWithTtl255)
{
    ASSERT_TRUE(group->Bound());
    Responder responder;
    responder.server.Start("PC", "_qvmirror._tcp.local.", {{"time", "1"}}, 4000);
    ASSERT_TRUE(responder.status.told.Wait());
    // The probes, the announcement, a resolver's unicast answer and a multicast answer.
    for (int step = 0; step < 4; ++step)
    {
        responder.Advance(300ms);
        const auto d = group->Next([&](const Bytes& m)
                                  { return step < 3 ? IsProbeFor(m, kInstance) : IsAnnouncementOf(m, kInstance); });
        ASSERT_TRUE(d);
        EXPECT_EQ(d->ttl, 255) << "step " << step;
    }
    Peer resolver("10.1.0.2", 0, nullptr, "10.1.0.2");
    ASSERT_TRUE(resolver.Bound());
    resolver.Ask(Query(5, "_qvmirror._tcp.local.", MDNS_RECORDTYPE_PTR, false));
    const auto unicast = resolver.Next(IsResponse);
    ASSERT_TRUE(unicast);
    EXPECT_EQ(unicast->ttl, 255);
    responder.Advance(1000ms);
    Peer querier("10.1.0.2", 5353, nullptr, "10.1.0.2");
    ASSERT_TRUE(querier.Bound());
    querier.Ask(Query(0, "_qvmirror._tcp.local.", MDNS_RECORDTYPE_PTR, false));
    const auto multicast = group->Next(IsResponse);
    ASSERT_TRUE(multicast);
    EXPECT_EQ(multicast->ttl, 255);
}

TEST_F(MDnsServerLinkTest, ResolversGetOneUnicastAnswerWithTheirIdAndQuestions)
{
    ASSERT_TRUE(group->Bound());
    Responder responder;
    responder.server.Start("PC", "_qvmirror._tcp.local.", {{"time", "1"}}, 4000);
    ASSERT_TRUE(BringUp(responder, *group, kInstance));
    responder.Advance(1000ms);

    Peer resolver("10.1.0.2", 0, nullptr, "10.1.0.2");
    ASSERT_TRUE(resolver.Bound());
    // A 2 KB query asking for the same few names again and again, as an amplifier would.
    std::vector<Asked> many;
    while (many.size() < 75)
        for (const Asked& q : {Asked{"_qvmirror._tcp.local.", MDNS_RECORDTYPE_PTR},
                               Asked{kInstance, MDNS_RECORDTYPE_SRV}, Asked{"pc.local.", MDNS_RECORDTYPE_A}})
            many.push_back(q);
    const Bytes amplifier = Message(0x4242, 0, many);
    ASSERT_GT(amplifier.size(), 1500u);
    resolver.Ask(amplifier);
    resolver.Ask(Query(0x4343, "PC.local.", MDNS_RECORDTYPE_A, false));

    const auto answer = resolver.Next(IsResponse);
    ASSERT_TRUE(answer);
    EXPECT_EQ(IdOf(answer->bytes), 0x4242);
    EXPECT_EQ(Questions(answer->bytes),
              (std::vector<std::string>{"_qvmirror._tcp.local. 12", kInstance + " 33", "pc.local. 1"}));
    const auto records = Records(answer->bytes);
    EXPECT_EQ(Summary(records), (std::vector<std::string>{"12:PC._qvmirror._tcp.local.", "33:4000 PC.local.",
                                                          "1:10.1.0.1", "16:time=1;"}));
    for (const auto& r : records)
    {
        EXPECT_EQ(r.rclass, 1) << "a resolver must not be told to flush";
        EXPECT_LE(r.ttl, 10u);
    }
    // One answer only: the next is the one to the next query.
    const auto next = resolver.Next(IsResponse);
    ASSERT_TRUE(next);
    EXPECT_EQ(IdOf(next->bytes), 0x4343);
    // Nothing went to the group for the resolver.
    ExpectNextMulticastIsTheWitness(*group);
}

TEST_F(MDnsServerLinkTest, MulticastAnswersComeOncePerDatagramAndSecond)
{
    ASSERT_TRUE(group->Bound());
    Responder responder;
    responder.server.Start("PC", "_qvmirror._tcp.local.", {{"time", "1"}}, 4000);
    ASSERT_TRUE(BringUp(responder, *group, kInstance));
    // Within a second of the announcement nothing is multicast again.
    Peer querier("10.1.0.2", 5353, nullptr, "10.1.0.2");
    ASSERT_TRUE(querier.Bound());
    querier.Ask(Query(0, "_qvmirror._tcp.local.", MDNS_RECORDTYPE_PTR, false));
    ExpectNextMulticastIsTheWitness(*group);

    // A second later a 2 KB datagram of the same few questions gets one response holding each
    // record once, and the same question right after it gets nothing.
    responder.Advance(1000ms);
    std::vector<Asked> many;
    while (many.size() < 75)
        for (const Asked& q : {Asked{"_qvmirror._tcp.local.", MDNS_RECORDTYPE_PTR},
                               Asked{kInstance, MDNS_RECORDTYPE_ANY}, Asked{"PC.local.", MDNS_RECORDTYPE_ANY}})
            many.push_back(q);
    const Bytes amplifier = Message(0, 0, many);
    ASSERT_GT(amplifier.size(), 1500u);
    querier.Ask(amplifier);
    const Bytes answer = group->NextResponse();
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(Field(answer, 4), 0) << "a response carries no question";
    EXPECT_EQ(Summary(Records(answer)), kService);
    querier.Ask(Query(0, "_qvmirror._tcp.local.", MDNS_RECORDTYPE_PTR, false));
    ExpectNextMulticastIsTheWitness(*group);

    responder.Advance(1000ms);
    querier.Ask(Query(0, "_qvmirror._tcp.local.", MDNS_RECORDTYPE_PTR, false));
    EXPECT_EQ(Summary(Records(group->NextResponse())), kService);
}

TEST_F(MDnsServerLinkTest, UnicastAnswersToMdnsQueriersCarryNoQuestionAndShareThePointer)
{
    ASSERT_TRUE(group->Bound());
    Responder responder;
    responder.server.Start("PC", "_qvmirror._tcp.local.", {{"time", "1"}}, 4000);
    ASSERT_TRUE(BringUp(responder, *group, kInstance));
    Peer querier("10.1.0.2", 5353, nullptr, "10.1.0.2");
    ASSERT_TRUE(querier.Bound());
    querier.Ask(Query(0, "_qvmirror._tcp.local.", MDNS_RECORDTYPE_PTR, true));
    const auto answer = querier.Next(IsResponse);
    ASSERT_TRUE(answer);
    EXPECT_EQ(Field(answer->bytes, 4), 0) << "a response carries no question";
    const auto records = Records(answer->bytes);
    EXPECT_EQ(Summary(records), kService);
    for (const auto& r : records)
        EXPECT_EQ(r.rclass, r.type == MDNS_RECORDTYPE_PTR ? 0x0001 : 0x8001) << r.type;
}

TEST_F(MDnsServerLinkTest, QueriesFromOffTheLinkAndQuestionsInResponsesGetNothing)
{
    ASSERT_TRUE(group->Bound());
    Responder responder;
    responder.server.Start("PC", "_qvmirror._tcp.local.", {{"time", "1"}}, 4000);
    ASSERT_TRUE(BringUp(responder, *group, kInstance));
    responder.Advance(1000ms);

    // Another subnet's host, on the mDNS port and as a resolver.
    Peer stranger("10.2.0.1", 5353, nullptr, "10.2.0.1"), strangerResolver("10.2.0.1", 0, nullptr, "10.2.0.1");
    ASSERT_TRUE(stranger.Bound());
    ASSERT_TRUE(strangerResolver.Bound());
    stranger.Ask(Query(0, "_qvmirror._tcp.local.", MDNS_RECORDTYPE_PTR, false));
    strangerResolver.Ask(Query(9, "_qvmirror._tcp.local.", MDNS_RECORDTYPE_PTR, false));
    // A forged response from the PC's own address and port asking questions: answering it would
    // have the responder answer itself for ever.
    Peer forger("10.1.0.1", 5353, nullptr, "10.1.0.1");
    ASSERT_TRUE(forger.Bound());
    forger.Send(Message(0, 0x8400, {{"_qvmirror._tcp.local.", MDNS_RECORDTYPE_PTR}}, false));
    forger.Send(Message(0, 0x8400, {{"_qvmirror._tcp.local.", MDNS_RECORDTYPE_PTR}}, true));
    ExpectNextMulticastIsTheWitness(*group);
    // The resolver on the other subnet heard nothing either: the neighbour's resolver query,
    // sent after, is answered while the stranger's socket stays empty.
    Peer resolver("10.1.0.2", 0, nullptr, "10.1.0.2");
    ASSERT_TRUE(resolver.Bound());
    resolver.Ask(Query(10, "_qvmirror._tcp.local.", MDNS_RECORDTYPE_PTR, false));
    ASSERT_TRUE(resolver.Next(IsResponse));
    EXPECT_FALSE(strangerResolver.Next(IsResponse, 0)) << "answered a host off the link";
    EXPECT_FALSE(forger.Next(IsResponse, 0)) << "answered the questions of a response";
}

TEST_F(MDnsServerLinkTest, ASecondResponderWithTheSameNameTakesANewOne)
{
    ASSERT_TRUE(group->Bound());
    Responder first;
    first.server.Start("PC", "_qvmirror._tcp.local.", {{"time", "1"}}, 4000);
    ASSERT_TRUE(BringUp(first, *group, kInstance));
    first.Advance(1000ms);

    Responder second;
    second.server.Start("PC", "_qvmirror._tcp.local.", {{"time", "2"}}, 5000);
    ASSERT_TRUE(second.status.told.Wait());
    second.Advance(300ms);
    ASSERT_TRUE(group->Next([](const Bytes& m) { return IsProbeFor(m, kInstance); }));
    // The first defends its name...
    const auto defence = group->Next(IsResponse);
    ASSERT_TRUE(defence);
    EXPECT_EQ(Summary(Records(defence->bytes)), (std::vector<std::string>{"33:4000 PC.local.", "1:10.1.0.1",
                                                                          "16:time=1;"}));
    // ...and the second probes for a new one at once, then announces it.
    const std::string renamed = "PC-2._qvmirror._tcp.local.";
    ASSERT_TRUE(group->Next([&](const Bytes& m) { return IsProbeFor(m, renamed); }));
    for (int step = 0; step < 3; ++step)
    {
        second.Advance(300ms);
        ASSERT_TRUE(group->Next([&](const Bytes& m)
                               { return step < 2 ? IsProbeFor(m, renamed) : IsAnnouncementOf(m, renamed); }));
    }
    // The first keeps its name.
    Peer resolver("10.1.0.2", 0, nullptr, "10.1.0.2");
    ASSERT_TRUE(resolver.Bound());
    resolver.Ask(Query(3, kInstance, MDNS_RECORDTYPE_SRV, false));
    const auto srv = resolver.Next(IsResponse);
    ASSERT_TRUE(srv);
    EXPECT_EQ(Summary(Records(srv->bytes))[0], "33:4000 PC.local.");
    resolver.Ask(Query(4, renamed, MDNS_RECORDTYPE_SRV, false));
    const auto srv2 = resolver.Next(IsResponse);
    ASSERT_TRUE(srv2);
    EXPECT_EQ(Summary(Records(srv2->bytes))[0], "33:5000 PC-2.local.");
}

// python3-zeroconf on the neighbour's end browses for the service and resolves it.
TEST_F(MDnsServerLinkTest, ABrowserOnTheLinkFindsTheService)
{
    if (::access("/usr/bin/python3", X_OK) != 0 ||
        std::system("/usr/bin/python3 -c 'import zeroconf' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-zeroconf is not installed";
    ScratchDir dir;
    const std::string script = (dir.Path() / "browse.py").string();
    const std::string log = (dir.Path() / "browse.log").string();
    std::ofstream(script) << R"(import sys, time
from zeroconf import Zeroconf, ServiceBrowser, ServiceStateChange, IPVersion
log = open(sys.argv[1], 'a', buffering=1)
zc = Zeroconf(interfaces=['10.1.0.2'], ip_version=IPVersion.V4Only)
def changed(zeroconf, service_type, name, state_change):
    if state_change != ServiceStateChange.Added:
        return
    info = zeroconf.get_service_info(service_type, name, 3000)
    if info:
        log.write('seen %s %s:%d time=%s\n' % (name, ','.join(info.parsed_addresses()), info.port,
                  (info.properties or {}).get(b'time', b'').decode()))
ServiceBrowser(zc, '_qvmirror._tcp.local.', handlers=[changed])
time.sleep(float(sys.argv[2]))
zc.close()
)";
    // On the steady clock, as the program runs.
    MDnsServer responder;
    responder.Start("PC", "_qvmirror._tcp.local.", {{"time", "1"}}, 4000);
    CProcessEx browser;
    ASSERT_EQ(browser.Start(L"/usr/bin/python3", {Utf8ToWide(script), Utf8ToWide(log), L"60"}, true), 0);
    const bool seen = TestMedia::WaitUntil(
        [&]
        {
            std::ifstream in(log);
            for (std::string line; std::getline(in, line);)
                if (line == "seen PC._qvmirror._tcp.local. 10.1.0.1:4000 time=1")
                    return true;
            return false;
        },
        20000);
    browser.Terminate();
    DWORD code;
    browser.WaitTimeout(10000, &code);
    EXPECT_TRUE(seen);
}
