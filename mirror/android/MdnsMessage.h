#pragma once
// Multicast DNS messages (DNS wire format with the mDNS and DNS-SD conventions): names with
// compression, resource records, the responder's answers and the question reader. Every message
// is built in the caller's buffer; readers stop at the first inconsistency.
#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <span>
#include <sys/socket.h>

constexpr uint16_t MDNS_PORT = 5353;
constexpr uint32_t MDNS_RECORDTYPE_A = 1;
constexpr uint32_t MDNS_RECORDTYPE_PTR = 12;
constexpr uint32_t MDNS_RECORDTYPE_TXT = 16;
constexpr uint32_t MDNS_RECORDTYPE_AAAA = 28;
constexpr uint32_t MDNS_RECORDTYPE_SRV = 33;
constexpr uint32_t MDNS_RECORDTYPE_ANY = 255;
constexpr uint16_t MDNS_CLASS_IN = 1;
// In a question: answer by unicast; in a record: flush the cache.
constexpr uint16_t MDNS_UNICAST_RESPONSE = 0x8000;
constexpr uint16_t MDNS_CACHE_FLUSH = 0x8000;
constexpr const char* MDNS_SERVICES_QUERY = "_services._dns-sd._udp.local.";

// Big-endian 16-bit fields of the wire format.
inline uint16_t Read16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

inline uint8_t* Write16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
    return p + 2;
}

// Text that is not owned.
struct MdnsString
{
    const char* str = nullptr;
    size_t length = 0;
};

struct MdnsRecord
{
    MdnsString name;
    uint32_t type = 0;
    struct
    {
        MdnsString ptrName; // PTR target
        uint16_t priority = 0, weight = 0, port = 0;
        MdnsString srvName; // SRV target
        sockaddr_in a{};    // family 0: no address
        sockaddr_in6 aaaa{};
        MdnsString key, value; // TXT
    } data;
};

enum MdnsEntryType
{
    MDNS_ENTRYTYPE_QUESTION = 0,
    MDNS_ENTRYTYPE_ANSWER = 1,
    MDNS_ENTRYTYPE_AUTHORITY = 2,
    MDNS_ENTRYTYPE_ADDITIONAL = 3
};

// Called once per question or record; a non-zero result stops the walk through the message.
using MdnsRecordCallback = int (*)(int sock, const sockaddr* from, size_t addrlen, MdnsEntryType entry,
                                   uint16_t queryId, uint16_t rtype, uint16_t rclass, uint32_t ttl,
                                   const void* data, size_t size, size_t nameOffset, size_t nameLength,
                                   size_t recordOffset, size_t recordLength, void* userData);

// Offsets of labels already written in one message, for name compression: a ring of 16.
struct DnsNameTable
{
    size_t offset[16] = {};
    size_t count = 0;
    size_t next = 0;
};

constexpr size_t DNS_INVALID_OFFSET = static_cast<size_t>(-1);

struct DnsLabel
{
    size_t offset = DNS_INVALID_OFFSET; // of the label's text
    size_t length = 0;
    bool followedPointer = false;
};

// Names.
DnsLabel ReadDnsLabel(const void* message, size_t length, size_t offset);
bool SkipDnsName(const void* message, size_t length, size_t& offset);
bool DnsNamesEqual(const void* message, size_t length, size_t& offset, const void* other, size_t otherLength,
                   size_t& otherOffset);
// The name as dotted text ("a.b.local."), cut to fit and always terminated when capacity > 0.
MdnsString ReadDnsName(const void* message, size_t length, size_t& offset, char* text, size_t capacity);
uint8_t* WriteDnsName(uint8_t* message, size_t capacity, uint8_t* position, const char* name,
                      size_t nameLength, DnsNameTable* table);

// Records and messages.
uint8_t* WriteDnsRecordHeader(uint8_t* message, size_t capacity, uint8_t* position, MdnsString name,
                              uint16_t type, uint16_t rclass, uint32_t ttl, DnsNameTable* table);
uint8_t* WriteDnsRecord(uint8_t* message, size_t capacity, uint8_t* position, const MdnsRecord& record,
                        uint16_t rclass, uint32_t ttl, DnsNameTable* table);
uint8_t* WriteTxtRecord(uint8_t* message, size_t capacity, uint8_t* position,
                        std::span<const MdnsRecord> records, uint16_t rclass, uint32_t ttl,
                        DnsNameTable* table);
uint16_t CountDnsRecords(std::span<const MdnsRecord> records);
uint8_t* WriteDnsQuestion(uint8_t* message, size_t capacity, uint8_t* position, uint16_t type,
                          MdnsString name, DnsNameTable* table);

// The bytes of a multicast response (id 0) or of a unicast answer echoing a question; 0 when
// they do not fit.
size_t BuildMdnsResponse(void* buffer, size_t capacity, uint16_t rclass, const MdnsRecord& answer,
                         std::span<const MdnsRecord> authority, std::span<const MdnsRecord> additional,
                         uint32_t ttl);
size_t BuildMdnsUnicastAnswer(void* buffer, size_t capacity, uint16_t queryId, uint16_t questionType,
                              MdnsString questionName, const MdnsRecord& answer,
                              std::span<const MdnsRecord> authority, std::span<const MdnsRecord> additional);

// 0 when sent, -1 when the message did not fit or the send failed.
int SendMdnsResponse(int sock, void* buffer, size_t capacity, uint16_t rclass, const MdnsRecord& answer,
                     std::span<const MdnsRecord> authority, std::span<const MdnsRecord> additional,
                     uint32_t ttl);
int MdnsAnnounce(int sock, void* buffer, size_t capacity, const MdnsRecord& answer,
                 std::span<const MdnsRecord> authority, std::span<const MdnsRecord> additional);
int MdnsAnswerMulticast(int sock, void* buffer, size_t capacity, const MdnsRecord& answer,
                        std::span<const MdnsRecord> authority, std::span<const MdnsRecord> additional);
int MdnsGoodbye(int sock, void* buffer, size_t capacity, const MdnsRecord& answer,
                std::span<const MdnsRecord> authority, std::span<const MdnsRecord> additional);
int MdnsAnswerUnicast(int sock, const sockaddr* to, size_t addrlen, void* buffer, size_t capacity,
                      uint16_t queryId, uint16_t questionType, MdnsString questionName,
                      const MdnsRecord& answer, std::span<const MdnsRecord> authority,
                      std::span<const MdnsRecord> additional);

// Hands the questions of one received message to the handler; the number handed over.
size_t ParseMdnsQuestions(int sock, const sockaddr* from, size_t addrlen, const void* message, size_t length,
                          MdnsRecordCallback callback, void* userData);
// Receives one datagram and parses its questions.
size_t ReceiveMdnsQuestions(int sock, void* buffer, size_t capacity, MdnsRecordCallback callback,
                            void* userData);
