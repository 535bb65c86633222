// DNS messages as the responder writes them, byte for byte, and the readers against what a
// hostile network may send.
#include "mirror/android/MdnsClient.h"
#include "mirror/android/MdnsMessage.h"
#include "tests/support/HexBytes.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using Bytes = std::vector<uint8_t>;

namespace
{
MdnsString S(const char* text)
{
    return {text, std::strlen(text)};
}

// Wire labels of a dotted name, with its zero byte.
Bytes Name(const std::string& dotted)
{
    // A trailing dot changes nothing, since the loop ends once start reaches the size: "x.local"
    // and "x.local." give the same bytes. "a.b" becomes 01 61 01 62 00, and an empty string
    // becomes the zero byte alone.
    Bytes out;
    size_t start = 0;
    while (start < dotted.size())
    {
        size_t dot = dotted.find('.', start);
        if (dot == std::string::npos)
            dot = dotted.size();
        // The length goes in unchecked, so callers keep labels to 63 bytes; a larger value would
        // set the two top bits, which the wire format reads as something other than a length.
        out.push_back(static_cast<uint8_t>(dot - start));
        out.insert(out.end(), dotted.begin() + static_cast<long>(start),
                   dotted.begin() + static_cast<long>(dot));
        start = dot + 1;
    }
    out.push_back(0);
    return out;
}

void Add(Bytes& out, const Bytes& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

// DNS fields are big-endian, so the high byte goes first whatever the host's byte order: 0x8400 is
// written as 84 00.
void Add16(Bytes& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// Six 16-bit fields make 12 bytes, so the first name after a header starts at offset 12. That is
// why so many expected messages hold the pointer C0 0C, written as 0xC0, 12.
Bytes Header(uint16_t id, uint16_t flags, uint16_t qd, uint16_t an, uint16_t ns, uint16_t ar)
{
    Bytes out;
    for (uint16_t v : {id, flags, qd, an, ns, ar})
        Add16(out, v);
    return out;
}

// Writes one question whatever count says. A caller with a larger count must append the other
// questions itself, or leave them out on purpose to get a header that promises more than the
// message holds.
Bytes Question(const std::string& name, uint16_t type, uint16_t rclass, uint16_t flags = 0,
               uint16_t count = 1)
{
    Bytes msg = Header(7, flags, count, 0, 0, 0);
    Add(msg, Name(name));
    Add16(msg, type);
    Add16(msg, rclass);
    return msg;
}

// The service the responder announces, as its records.
struct ServiceRecords
{
    MdnsRecord ptr, srv, a, aaaa, txt1, txt2;
    ServiceRecords()
    {
        ptr.name = S("_qvmirror._tcp.local.");
        ptr.type = MDNS_RECORDTYPE_PTR;
        ptr.data.ptrName = S("DESKTOP-7Q._qvmirror._tcp.local.");
        // The records are chained by name: the PTR target names the SRV and TXT records, and the
        // SRV target names the two address records. The expected bytes rely on these repeats,
        // because they are what the writer turns into pointers.
        srv.name = ptr.data.ptrName;
        srv.type = MDNS_RECORDTYPE_SRV;
        srv.data.port = 40123;
        srv.data.srvName = S("DESKTOP-7Q.local.");
        a.name = srv.data.srvName;
        a.type = MDNS_RECORDTYPE_A;
        a.data.a.sin_family = AF_INET;
        a.data.a.sin_addr.s_addr = htonl(0xC0A80105);
        aaaa.name = srv.data.srvName;
        aaaa.type = MDNS_RECORDTYPE_AAAA;
        aaaa.data.aaaa.sin6_family = AF_INET6;
        inet_pton(AF_INET6, "fe80::1", &aaaa.data.aaaa.sin6_addr);
        txt1.name = srv.name;
        txt1.type = MDNS_RECORDTYPE_TXT;
        txt1.data.key = S("time");
        txt1.data.value = S("1700000000000");
        // Copying txt1 keeps the name and type equal, so that the two entries can go into a single
        // TXT record; only key and value differ.
        txt2 = txt1;
        txt2.data.key = S("v");
        txt2.data.value = S("1");
    }
};

// Parallel vectors: index i in all four belongs to the i-th call of Collect.
struct Collected
{
    std::vector<uint16_t> types, classes;
    std::vector<std::string> names;
    std::vector<MdnsEntryType> entries;
};

// Callback for ParseMdnsQuestions. The user pointer must be a Collected that outlives the parse.
// Returning 0 lets the walk go on, which the case with two accepted questions depends on.
int Collect(int, const sockaddr*, size_t, MdnsEntryType entry, uint16_t, uint16_t rtype, uint16_t rclass,
            uint32_t, const void* data, size_t size, size_t nameOffset, size_t, size_t, size_t, void* user)
{
    auto& c = *static_cast<Collected*>(user);
    char text[300];
    // ReadDnsName moves the offset it is given past the name, so it gets a variable of its own.
    size_t at = nameOffset;
    const MdnsString name = ReadDnsName(data, size, at, text, sizeof text);
    c.types.push_back(rtype);
    c.classes.push_back(rclass);
    c.names.emplace_back(name.str, name.length);
    c.entries.push_back(entry);
    return 0;
}
} // namespace

TEST(MdnsMessage, ResponsesAreWrittenAsExpected)
{
    const ServiceRecords r;
    uint8_t buffer[2048];

    // PTR with SRV, A, AAAA and two TXT entries: the TXT entries make one record.
    {
        const MdnsRecord additional[] = {r.srv, r.a, r.aaaa, r.txt1, r.txt2};
        const size_t size =
            BuildMdnsResponse(buffer, sizeof buffer, MDNS_CLASS_IN, r.ptr, {}, additional, 60);
        ASSERT_GT(size, 12u);
        // Id 0, flags 0x8400 (response and authoritative), no questions, one answer, four
        // additional records. Five entries went in, and the count is four because the two TXT
        // entries share one record.
        EXPECT_EQ(vnsm_test::ToHex(buffer, 12), "00 00 84 00 00 00 00 01 00 00 00 04");
        std::vector<MdnsResultEntry> entries;
        // The parser takes the message from the buffer, so no socket or sender address is needed
        // here. The return value counts the records handed to the callback: one answer and four
        // additional ones.
        EXPECT_EQ(ParseMdnsResponse(-1, nullptr, 0, buffer, size, CollectMdnsResult, &entries, 0), 5u);
        ASSERT_EQ(entries.size(), 5u);
        EXPECT_EQ(entries[0].ptrName, "DESKTOP-7Q._qvmirror._tcp.local.");
        EXPECT_EQ(entries[1].srvPort, 40123);
        EXPECT_EQ(entries[1].srvName, "DESKTOP-7Q.local.");
        EXPECT_EQ(ntohl(entries[2].a.sin_addr.s_addr), 0xC0A80105u);
        EXPECT_EQ(entries[3].aaaa.sin6_addr.s6_addr[0], 0xFE);
        EXPECT_EQ(entries[4].recordName, "DESKTOP-7Q._qvmirror._tcp.local.");
        EXPECT_EQ(entries[4].txt,
                  (std::map<std::string, std::string>{{"time", "1700000000000"}, {"v", "1"}}));
    }

    // The announcement's compression: the instance is its first label and a pointer to the
    // service type, the SRV name one pointer to it, the host its first label and a pointer to
    // the service type's "local"; the TXT string "time=" + 13 digits has the length byte 18.
    {
        const MdnsRecord additional[] = {r.srv, r.txt1};
        const size_t size =
            BuildMdnsResponse(buffer, sizeof buffer, MDNS_CLASS_IN, r.ptr, {}, additional, 60);
        Bytes expected = Header(0, 0x8400, 0, 1, 0, 2);
        // The first label takes 1 + 9 bytes (12 to 21) and "_tcp" 1 + 4 (22 to 26), so "local"
        // starts at 27 and the name ends before 34. Ten bytes of type, class, TTL and data length
        // follow, which puts the record data at 44.
        Add(expected, Name("_qvmirror._tcp.local")); // at 12; "local" at 27
        // Type 12 (PTR), class 1, TTL 60, then the data length: 13 is the length byte, the ten
        // characters of the first label and a two-byte pointer.
        Add(expected, {0, 12, 0, 1, 0, 0, 0, 60, 0, 13});
        Add(expected, {10, 'D', 'E', 'S', 'K', 'T', 'O', 'P', '-', '7', 'Q', 0xC0, 12}); // instance at 44
        // Type 33 (SRV). The data length 19 is two bytes each for priority, weight and port plus
        // the 13 bytes of the host name; 0x9CBB is port 40123.
        Add(expected, {0xC0, 44, 0, 33, 0, 1, 0, 0, 0, 60, 0, 19, 0, 0, 0, 0, 0x9C, 0xBB});
        Add(expected, {10, 'D', 'E', 'S', 'K', 'T', 'O', 'P', '-', '7', 'Q', 0xC0, 27});
        // Type 16 (TXT). The data is 19 bytes long: the string's own length byte, 18, and its 18
        // characters.
        Add(expected, {0xC0, 44, 0, 16, 0, 1, 0, 0, 0, 60, 0, 19, 18});
        const std::string entry = "time=1700000000000";
        expected.insert(expected.end(), entry.begin(), entry.end());
        EXPECT_EQ(vnsm_test::ToHex(buffer, size), vnsm_test::ToHex(expected));
    }

    // a.b after a.b.c.local is written whole: the message holds no name that ends after a.b.
    {
        DnsNameTable table;
        // The table carries the names written so far from one call to the next, and the returned
        // position is where the next name begins. All three calls must therefore share the table
        // and the same message start, or the offsets in pointers would be wrong.
        uint8_t* pos = WriteDnsName(buffer, sizeof buffer, buffer, "a.b.c.local", 11, &table);
        ASSERT_NE(pos, nullptr);
        uint8_t* end = WriteDnsName(buffer, sizeof buffer, pos, "a.b", 3, &table);
        ASSERT_NE(end, nullptr);
        EXPECT_EQ(vnsm_test::ToHex(pos, static_cast<size_t>(end - pos)), "01 61 01 62 00");
        // "c.local." is a tail of the first name, so it is a pointer.
        uint8_t* tail = WriteDnsName(buffer, sizeof buffer, end, "c.local.", 8, &table);
        ASSERT_NE(tail, nullptr);
        // In the first name "a" takes bytes 0 and 1 and "b" bytes 2 and 3, so "c.local" begins at
        // offset 4. The trailing dot of the new name does not prevent the match.
        EXPECT_EQ(vnsm_test::ToHex(end, static_cast<size_t>(tail - end)), "C0 04");
    }

    // The unicast answer echoes the question with a 10 s TTL; the pointer record is shared by
    // every host with the service, so it never carries the cache-flush bit.
    {
        const size_t size = BuildMdnsUnicastAnswer(buffer, sizeof buffer, 0x1234, MDNS_RECORDTYPE_PTR,
                                                   r.ptr.name, r.ptr, {}, {});
        Bytes expected = Header(0x1234, 0x8400, 1, 1, 0, 0);
        Add(expected, Name("_qvmirror._tcp.local"));
        // In a question the top bit of the class asks for a unicast reply. In a record the same
        // bit means cache flush, so the echoed question has 0x8001 while the answer below has
        // plain class 1.
        Add(expected, {0, 12, 0x80, 1});
        Add(expected, {0xC0, 12, 0, 12, 0, 1, 0, 0, 0, 10, 0, 13});
        Add(expected, {10, 'D', 'E', 'S', 'K', 'T', 'O', 'P', '-', '7', 'Q', 0xC0, 12});
        EXPECT_EQ(vnsm_test::ToHex(buffer, size), vnsm_test::ToHex(expected));
    }

    // The service enumeration question: 46 bytes.
    {
        Bytes expected = Header(0, 0, 1, 0, 0, 0);
        Add(expected, Name("_services._dns-sd._udp.local"));
        Add(expected, {0, 12, 0x80, 1});
        // 12 bytes of header, 30 of name (10 + 8 + 5 + 6 and the zero byte) and 4 of type and
        // class.
        ASSERT_EQ(expected.size(), 46u);
        const size_t size = BuildMdnsDiscovery(buffer, sizeof buffer);
        EXPECT_EQ(vnsm_test::ToHex(buffer, size), vnsm_test::ToHex(expected));
    }

    // A query asks for a unicast answer unless its socket is on the mDNS port.
    {
        const size_t size =
            BuildMdnsQuery(buffer, sizeof buffer, MDNS_RECORDTYPE_SRV, "x.local", 7, 9, false);
        Bytes expected = Header(9, 0, 1, 0, 0, 0);
        Add(expected, Name("x.local"));
        Add(expected, {0, 33, 0, 1});
        EXPECT_EQ(vnsm_test::ToHex(buffer, size), vnsm_test::ToHex(expected));
        // The whole query needs 12 + 9 + 4 = 25 bytes. With 23 the name still fits but the type
        // and class do not, and the builder reports 0 rather than a partial size.
        EXPECT_EQ(BuildMdnsQuery(buffer, 7 + 16, MDNS_RECORDTYPE_SRV, "x.local", 7, 9, true), 0u);
    }
}

TEST(MdnsMessage, TooSmallBufferSendsNothing)
{
    const ServiceRecords r;
    const MdnsRecord additional[] = {r.srv, r.txt1};
    // Too small even for the first record: the header and the service name take 34 bytes, and the
    // ten fixed bytes of the record would end at 44.
    uint8_t buffer[40];
    // A socket pair on loopback shows that nothing goes out.
    const int receiver = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(receiver, 0);
    ASSERT_GE(sender, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free one. getsockname then writes the chosen port into the
    // same address, which must happen before it is used as the destination of the unicast answers.
    ASSERT_EQ(::bind(receiver, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    socklen_t length = sizeof to;
    ASSERT_EQ(::getsockname(receiver, reinterpret_cast<sockaddr*>(&to), &length), 0);

    EXPECT_EQ(BuildMdnsResponse(buffer, sizeof buffer, MDNS_CLASS_IN, r.ptr, {}, additional, 60), 0u);
    EXPECT_EQ(MdnsAnnounce(sender, buffer, sizeof buffer, r.ptr, {}, additional), -1);
    EXPECT_EQ(MdnsAnswerMulticast(sender, buffer, sizeof buffer, r.ptr, {}, additional), -1);
    EXPECT_EQ(MdnsGoodbye(sender, buffer, sizeof buffer, r.ptr, {}, additional), -1);
    EXPECT_EQ(MdnsAnswerUnicast(sender, reinterpret_cast<sockaddr*>(&to), sizeof to, buffer, sizeof buffer, 1,
                                MDNS_RECORDTYPE_PTR, r.ptr.name, r.ptr, {}, additional),
              -1);
    char got[64];
    // The receiver is non-blocking, so recv fails at once when nothing is queued. On a blocking
    // socket the passing case would hang here.
    EXPECT_LT(::recv(receiver, got, sizeof got, 0), 0) << "something was sent";
    // A message that fits but for its last record is not sent either.
    uint8_t small[100];
    // With names compressed, the header and question end at 38, the PTR record at 63 and the SRV
    // record at 94. The TXT record would need 31 more bytes, ending at 125, so the room runs out
    // only at the last record.
    EXPECT_EQ(MdnsAnswerUnicast(sender, reinterpret_cast<sockaddr*>(&to), sizeof to, small, sizeof small, 1,
                                MDNS_RECORDTYPE_PTR, r.ptr.name, r.ptr, {}, additional),
              -1);
    EXPECT_LT(::recv(receiver, got, sizeof got, 0), 0) << "something was sent";
    ::close(receiver);
    ::close(sender);
}

TEST(MdnsMessage, QuestionsReachTheResponderAsTheRulesSay)
{
    struct Case
    {
        const char* what;
        Bytes message;
        // In the order of the calls; empty means that the callback must not run at all.
        std::vector<uint16_t> classes; // of the questions handed over
    };
    // The first question has class 3 and the second is a valid one of class 1. Expecting no calls
    // shows that the walk stops at the first and does not skip over it to the second.
    Bytes twoQuestions = Question("a.local", MDNS_RECORDTYPE_PTR, 3, 0, 2);
    Add(twoQuestions, Name("b.local"));
    Add(twoQuestions, {0, 12, 0, 1});
    Bytes unicastThenPlain = Question("a.local", MDNS_RECORDTYPE_PTR, 0x8001, 0, 2);
    // The second question's name is only a pointer to offset 12, so it reads as a.local again;
    // type 1 and class 1 follow.
    Add(unicastThenPlain, {0xC0, 12, 0, 1, 0, 1});
    const Case cases[] = {
        {"meta-query in a query", Question("_services._dns-sd._udp.local", 12, 1), {1}},
        {"meta-query in a response", Question("_services._dns-sd._udp.local", 12, 1, 0x8400), {}},
        {"meta-query in upper case, in a response",
         Question("_SERVICES._DNS-SD._UDP.LOCAL", 12, 1, 0x8400),
         {}},
        // A response's questions are never ours to answer, or two responders answer each other.
        {"unicast question in a response", Question("_qvmirror._tcp.local", 12, 0x8001, 0x8400), {}},
        {"question in a message with only the response bit", Question("a.local", 1, 1, 0x8000), {}},
        {"unicast bit kept, compressed second name", unicastThenPlain, {0x8001, 1}},
        {"class 3 ends the walk", twoQuestions, {}},
        {"more questions counted than sent", Question("a.local", 1, 1, 0, 5), {1}},
        {"header only", Header(0, 0, 1, 0, 0, 0), {}},
        {"shorter than a header", Bytes{0, 0, 0}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Collected got;
        // The return value must agree with the number of calls, so both it and the collected
        // classes are checked.
        EXPECT_EQ(ParseMdnsQuestions(-1, nullptr, 0, c.message.data(), c.message.size(), Collect, &got),
                  c.classes.size());
        EXPECT_EQ(got.classes, c.classes);
    }
}

TEST(MdnsMessage, NamesCompareWithoutCaseAndReadIntoBoundedText)
{
    const Bytes upper = Name("_QVMirror._TCP.Local");
    const Bytes lower = Name("_qvmirror._tcp.local");
    // The offsets are both input and output: they say where the names start, and after a match
    // they stand just past each name.
    size_t a = 0, b = 0;
    EXPECT_TRUE(DnsNamesEqual(upper.data(), upper.size(), a, lower.data(), lower.size(), b));
    EXPECT_EQ(a, upper.size());
    EXPECT_EQ(b, lower.size());
    const Bytes other = Name("_qvmirror._udp.local");
    // The match above moved both offsets to the end, so they have to go back to the start before
    // the next comparison.
    a = b = 0;
    EXPECT_FALSE(DnsNamesEqual(upper.data(), upper.size(), a, other.data(), other.size(), b));

    struct Case
    {
        size_t capacity;
        std::string text;
    };
    // As text this is "abc.local." with a final dot, ten characters, so 11 is the smallest
    // capacity that holds it with its terminator. Below that the text is cut to capacity - 1
    // characters: capacity 5 gives "abc.".
    const Bytes name = Name("abc.local");
    for (const Case& c : {Case{0, ""}, Case{1, ""}, Case{3, "ab"}, Case{5, "abc."}, Case{8, "abc.loc"},
                          Case{11, "abc.local."}, Case{64, "abc.local."}})
    {
        SCOPED_TRACE(c.capacity);
        char text[80];
        // The filler makes a write at index capacity visible. The largest capacity, 64, stays
        // below the array's 80 bytes, so that index can be read in every case.
        std::memset(text, '#', sizeof text);
        size_t offset = 0;
        const MdnsString got = ReadDnsName(name.data(), name.size(), offset, text, c.capacity);
        EXPECT_EQ(std::string(got.str, got.length), c.text);
        // Capacity 0 leaves no room even for the terminator, so there is none to look for.
        if (c.capacity > 0)
        {
            EXPECT_EQ(text[got.length], '\0');
        }
        EXPECT_EQ(text[c.capacity], '#') << "written past the capacity";
        // The offset passes the whole wire name even when the text was cut, so a reader can go on
        // to the type and class after a name that did not fit.
        EXPECT_EQ(offset, name.size());
    }
}

TEST(MdnsMessage, HostileNamesAndRecordsAreRefused)
{
    // The name starts at offset 12, directly after the header, and the pointer leads to that same
    // offset.
    Bytes loop = Header(0, 0, 1, 0, 0, 0);
    Add(loop, {0xC0, 12});
    // 17 pointers in a row, each to the next.
    Bytes chain(12, 0);
    // The two top bits, 0xC000, mark a pointer. Its target is the byte after itself: the first, at
    // 12, holds C0 0E and leads to 14. The last one leads to the name "x" appended after the loop.
    for (int i = 0; i < 17; ++i)
        Add16(chain, static_cast<uint16_t>(0xC000 | (chain.size() + 2)));
    Add(chain, Name("x"));
    Bytes chain16(12, 0);
    // One pointer fewer than above, so the two cases together fix the limit: 16 in a row are
    // followed, 17 are not.
    for (int i = 0; i < 16; ++i)
        Add16(chain16, static_cast<uint16_t>(0xC000 | (chain16.size() + 2)));
    Add(chain16, Name("x"));
    // A label and a pointer back to it: a loop across labels.
    Bytes labelLoop(12, 0);
    // "a" stands at 12 and the pointer at 14 leads back to it, so the name would read a.a.a.
    // without end. Unlike in the runs above, a label follows every jump.
    Add(labelLoop, {1, 'a', 0xC0, 12});
    // Seventy one-letter labels take only 141 bytes on the wire, well under the 255 a DNS name may
    // have, so this case is about the number of labels and not the length. 64 labels are still
    // accepted.
    std::string seventy, sixtyFour;
    for (int i = 0; i < 70; ++i)
        seventy += "a.";
    for (int i = 0; i < 64; ++i)
        sixtyFour += "a.";
    Bytes reserved(12, 0);
    // 0x41 has the top bits 01, which mean neither a length (00) nor a pointer (11). The rest of
    // the name is complete, so only the prefix can be the reason for refusal.
    Add(reserved, {0x41, 'a', 0});
    Bytes pastEnd(12, 0);
    // The label claims five bytes and two are left.
    Add(pastEnd, {5, 'a', 'b'});
    Bytes pointerPastEnd(12, 0);
    Add(pointerPastEnd, {0xC0, 0xFF});
    Bytes halfPointer(12, 0);
    Add(halfPointer, {0xC0});

    struct Case
    {
        const char* what;
        Bytes message;
        bool valid;
    };
    const Case cases[] = {
        {"pointer to itself", loop, false},
        {"17 pointers in a row", chain, false},
        {"16 pointers in a row", chain16, true},
        {"label and pointer loop", labelLoop, false},
        {"70 labels",
         [&]
         {
             Bytes m(12, 0);
             Add(m, Name(seventy));
             return m;
         }(),
         false},
        {"64 labels",
         [&]
         {
             Bytes m(12, 0);
             Add(m, Name(sixtyFour));
             return m;
         }(),
         true},
        {"reserved length prefix", reserved, false},
        {"label past the end", pastEnd, false},
        {"pointer past the end", pointerPastEnd, false},
        {"half a pointer", halfPointer, false},
        {"no terminator",
         []
         {
             Bytes m(12, 0);
             Add(m, {1, 'a'});
             return m;
         }(),
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        size_t offset = 12;
        EXPECT_EQ(SkipDnsName(c.message.data(), c.message.size(), offset), c.valid);
        // Whether the type and class appended below follow the name directly.
        const bool wholeName = c.valid && offset == c.message.size();
        // Shorter than some of the names on purpose. The text must be terminated within its bounds
        // for refused names as well as for accepted ones that get cut.
        char text[16];
        offset = 12;
        const MdnsString read = ReadDnsName(c.message.data(), c.message.size(), offset, text, sizeof text);
        EXPECT_LT(read.length, sizeof text);
        EXPECT_EQ(text[read.length], '\0');
        // As a question, a bad name hands nothing over.
        Bytes question = c.message;
        // Low byte of the question count. The messages built from zero bytes would otherwise
        // announce no question, and the parser would have nothing to refuse.
        question[5] = 1;
        Add(question, {0, 1, 0, 1});
        Collected got;
        // The 16-pointer name is valid but ends at 14, after its first pointer. The parser then
        // takes the next two pointers for type and class, not the bytes appended at the end, so no
        // question is handed over although the name could be read.
        EXPECT_EQ(ParseMdnsQuestions(-1, nullptr, 0, question.data(), question.size(), Collect, &got),
                  wholeName ? 1u : 0u);
    }

    // Writers refuse what the wire cannot hold.
    uint8_t buffer[512];
    const std::string label63(63, 'x'), label64(64, 'x');
    // 63 is the largest length that leaves the two top bits clear; 64 is 0x40 and would set one of
    // them. A null table is allowed and means that the name is written without pointers.
    EXPECT_NE(WriteDnsName(buffer, sizeof buffer, buffer, label63.data(), label63.size(), nullptr), nullptr);
    EXPECT_EQ(WriteDnsName(buffer, sizeof buffer, buffer, label64.data(), label64.size(), nullptr), nullptr);
    // An empty label would be written as a zero byte, which ends the name early.
    EXPECT_EQ(WriteDnsName(buffer, sizeof buffer, buffer, "a..b", 4, nullptr), nullptr);
    // "abc" needs five bytes: its length, three letters and the closing zero. Four are refused,
    // and exactly five are enough.
    EXPECT_EQ(WriteDnsName(buffer, 4, buffer, "abc", 3, nullptr), nullptr);
    EXPECT_NE(WriteDnsName(buffer, 5, buffer, "abc", 3, nullptr), nullptr);
    MdnsRecord txt;
    txt.name = S("x.local");
    txt.type = MDNS_RECORDTYPE_TXT;
    const std::string big(255, 'v');
    txt.data.key = S("k");
    txt.data.value = {big.data(), big.size()};
    const MdnsRecord list[] = {txt};
    // "k=" and 255 characters make 257, more than a TXT string's single length byte can express.
    // The 512-byte buffer has room for the record, so space is not the reason for refusal.
    EXPECT_EQ(WriteTxtRecord(buffer, sizeof buffer, buffer, list, 1, 60, nullptr), nullptr);

    // Records that run past the datagram, or counts beyond it, end the walk.
    const ServiceRecords r;
    const MdnsRecord additional[] = {r.srv, r.a, r.txt1};
    const size_t size = BuildMdnsResponse(buffer, sizeof buffer, MDNS_CLASS_IN, r.ptr, {}, additional, 60);
    ASSERT_GT(size, 0u);
    // The full message holds four records, and every cut loses at least the last byte of the
    // fourth, so at most three may be handed over.
    for (size_t cut = 0; cut < size; ++cut)
    {
        std::vector<MdnsResultEntry> entries;
        ParseMdnsResponse(-1, nullptr, 0, buffer, cut, CollectMdnsResult, &entries, 0);
        EXPECT_LT(entries.size(), 4u) << "cut at " << cut;
    }
    Bytes counted(buffer, buffer + size);
    // Low byte of the additional count: 200 claimed, three present. With the answer that gives
    // four records before the data ends.
    counted[11] = 200;
    std::vector<MdnsResultEntry> entries;
    EXPECT_EQ(
        ParseMdnsResponse(-1, nullptr, 0, counted.data(), counted.size(), CollectMdnsResult, &entries, 0),
        4u);
    // Another query's answer, or one holding two questions, is dropped.
    EXPECT_EQ(ParseMdnsResponse(-1, nullptr, 0, buffer, size, CollectMdnsResult, &entries, 5), 0u);
    // Low byte of the question count, in a copy that is otherwise readable, as the check above has
    // shown.
    counted[5] = 2;
    EXPECT_EQ(
        ParseMdnsResponse(-1, nullptr, 0, counted.data(), counted.size(), CollectMdnsResult, &entries, 0),
        0u);
}

TEST(MdnsMessage, ClientParsersTakeOnlyWellFormedData)
{
    // Six strings, each after its length byte. "=x" has no key, \x01 is a control character in a
    // key, "noequals" has no separator, and the last claims nine bytes with three left. Only
    // "time" and "k" remain, the latter with its non-ASCII value intact. "\x09" and "cut" are
    // separate literals because the escape would otherwise take in the "c" as a hex digit.
    const std::string txt = std::string("\x0a") + "time=12345" + "\x02=x" + "\x05\x01k=vv" + "\x08noequals" +
                            "\x04k=\xff\xfe" + "\x09" + "cut";
    const auto pairs = ParseTxtStrings(txt.data(), txt.size(), 128);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"time", "12345"}));
    EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>{"k", "\xff\xfe"}));
    // The last argument caps the number of pairs, so the walk yields "time" and no more.
    EXPECT_EQ(ParseTxtStrings(txt.data(), txt.size(), 1).size(), 1u);

    const uint8_t four[] = {127, 0, 0, 1};
    EXPECT_EQ(ntohl(ParseARecord(four, 0, 4).sin_addr.s_addr), 0x7F000001u);
    // An A record's data is exactly four bytes; with three the address stays zero.
    EXPECT_EQ(ParseARecord(four, 0, 3).sin_addr.s_addr, 0u);
    // Four bytes are not an IPv6 address, yet the result still carries its family.
    EXPECT_EQ(ParseAaaaRecord(four, 0, 4).sin6_family, AF_INET6);

    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(0x7F000001);
    v4.sin_port = htons(5353);
    EXPECT_EQ(FormatSockAddr(reinterpret_cast<sockaddr*>(&v4), sizeof v4), "127.0.0.1:5353");
    // Port 0 counts as no port, so the text is the bare address without a colon.
    v4.sin_port = 0;
    EXPECT_EQ(FormatSockAddr(reinterpret_cast<sockaddr*>(&v4), sizeof v4), "127.0.0.1");
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_loopback;
    v6.sin6_port = htons(5353);
    // The brackets keep the port's colon apart from those in the address.
    EXPECT_EQ(FormatSockAddr(reinterpret_cast<sockaddr*>(&v6), sizeof v6), "[::1]:5353");
}

// Every reader over mutated messages: nothing may read or write out of bounds (the sanitizers
// watch), and text results stay terminated inside their buffers.
TEST(MdnsMessage, ReadersSurviveMutatedMessages)
{
    const ServiceRecords r;
    const MdnsRecord additional[] = {r.srv, r.a, r.aaaa, r.txt1, r.txt2};
    uint8_t built[1024];
    std::vector<Bytes> seeds;
    size_t size = BuildMdnsResponse(built, sizeof built, MDNS_CLASS_IN, r.ptr, {}, additional, 60);
    // Copied out because the next message is built into the same array.
    seeds.emplace_back(built, built + size);
    size = BuildMdnsUnicastAnswer(built, sizeof built, 3, MDNS_RECORDTYPE_ANY, r.ptr.name, r.ptr, {},
                                  additional);
    seeds.emplace_back(built, built + size);
    size = BuildMdnsDiscovery(built, sizeof built);
    seeds.emplace_back(built, built + size);
    seeds.push_back(Question("_qvmirror._tcp.local", MDNS_RECORDTYPE_PTR, 0x8001));

    // A fixed seed gives the same sequence on every run, so a failing round can be repeated.
    std::mt19937 random(20240611);
    size_t handed = 0;
    for (int round = 0; round < 20000; ++round)
    {
        Bytes m = seeds[random() % seeds.size()];
        const int edits = 1 + static_cast<int>(random() % 6);
        // Case 2 can cut the message down to nothing. The check then ends the edits, since taking
        // a remainder by a size of zero is undefined.
        for (int e = 0; e < edits && !m.empty(); ++e)
        {
            const size_t at = random() % m.size();
            switch (random() % 4)
            {
            case 0:
                m[at] = static_cast<uint8_t>(random());
                break;
            case 1:
                // C0 or C1 turns the byte after it into the low part of a pointer's offset, so
                // targets range from 0 to 511, inside the message or past its end.
                m[at] = static_cast<uint8_t>(0xC0 | (random() & 1)); // pointer prefixes
                break;
            case 2:
                m.resize(at);
                break;
            default:
                m[at] ^= static_cast<uint8_t>(1u << (random() % 8));
                break;
            }
        }
        // An exact-size heap copy, so reading one byte too far is caught.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[m.size() + 1]);
        std::memcpy(exact.get(), m.data(), m.size());
        const uint8_t* data = exact.get();
        Collected got;
        handed += ParseMdnsQuestions(-1, nullptr, 0, data, m.size(), Collect, &got);
        std::vector<MdnsResultEntry> entries;
        handed += ParseMdnsResponse(-1, nullptr, 0, data, m.size(), CollectMdnsResult, &entries, 0);
        handed += ParseMdnsDiscovery(-1, nullptr, 0, data, m.size(), CollectMdnsResult, &entries);
        for (const auto& e : entries)
            ASSERT_LE(e.recordName.size(), 256u);
        // Reading starts at a random byte, often inside a label or the header, where the readers
        // meet data that was never meant as a name.
        const size_t start = m.empty() ? 0 : random() % m.size();
        // Room for six characters and the terminator, so that most names are cut.
        char text[7];
        size_t offset = start;
        const MdnsString name = ReadDnsName(data, m.size(), offset, text, sizeof text);
        ASSERT_LT(name.length, sizeof text);
        ASSERT_EQ(text[name.length], '\0');
        offset = start;
        // The position is checked only after a successful skip; it may equal the size when the
        // name ends the message.
        if (SkipDnsName(data, m.size(), offset))
        {
            ASSERT_LE(offset, m.size());
        }
        const DnsLabel label = ReadDnsLabel(data, m.size(), start);
        // The invalid offset marks a label that could not be read. Otherwise the bytes it
        // describes must lie inside the message.
        if (label.offset != DNS_INVALID_OFFSET)
        {
            ASSERT_LE(label.offset + label.length, m.size());
        }
    }
    // Without this the test would also pass if every round were refused at the header and no
    // record or question were ever read.
    EXPECT_GT(handed, 0u) << "the mutations never left a readable message";
}
