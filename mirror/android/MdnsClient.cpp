/*
 * Asks the local network over multicast DNS and turns the replies into MdnsResultEntry values.
 * MdnsQueryOnce and MdnsDiscoverServices drive the rest in a fixed order: open a socket per
 * adapter address, send a question on each, read until the sockets fall quiet, close them. A
 * datagram passes from a Receive function to its Parse function, which walks the records and hands
 * them to a callback; CollectMdnsResult is the one that decodes and stores them. The walk keeps
 * one running offset into the message, so a record that can't be read ends it: nothing after it
 * can be located.
 */
#include "mirror/android/MdnsClient.h"

#include "mirror/android/MdnsSocket.h"
#include "utility/NetAdapter.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <netdb.h>
#include <poll.h>

namespace
{
// Network order, highest byte first: 00 00 00 3C reads as 60. The caller must have checked that
// four bytes are there.
uint32_t Read32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The fixed part after a record's name.
struct RecordHeader
{
    uint16_t rtype = 0;
    uint16_t rclass = 0;
    uint32_t ttl = 0;
    size_t dataLength = 0;
};

// Reads the fixed part at `offset` and steps over it; false when the message ends before it or
// before the data it announces.
bool ReadRecordHeader(const uint8_t* msg, size_t length, size_t& offset, RecordHeader& header)
{
    // Type, class, TTL and data length take 2 + 2 + 4 + 2 bytes. The subtraction can't wrap,
    // because a name reader that succeeds leaves `offset` at or before `length`.
    if (length - offset < 10)
        return false;
    header.rtype = Read16(msg + offset);
    header.rclass = Read16(msg + offset + 2);
    header.ttl = Read32(msg + offset + 4);
    header.dataLength = Read16(msg + offset + 8);
    offset += 10;
    // `offset` now stands at the data. Checking the announced length here lets the callback use
    // that offset and length without a bounds check of its own.
    return header.dataLength <= length - offset;
}

// Wire form, a length byte before each label and a zero at the end: 10 + 8 + 5 + 6 + 1 = 30 bytes.
const uint8_t kMetaQuery[] = {9,   '_', 's', 'e', 'r', 'v', 'i', 'c', 'e', 's', 7,   '_', 'd', 'n', 's',
                              '-', 's', 'd', 4,   '_', 'u', 'd', 'p', 5,   'l', 'o', 'c', 'a', 'l', 0};

ssize_t ReceiveFrom(int sock, void* buffer, size_t capacity, sockaddr_in6& from, socklen_t& addrlen)
{
    // recvfrom takes this as the room for the address and overwrites it with the size used. A
    // sockaddr_in6 has room for an IPv4 sender too.
    addrlen = sizeof from;
    ssize_t n;
    do
        n = ::recvfrom(sock, buffer, capacity, 0, reinterpret_cast<sockaddr*>(&from), &addrlen);
    while (n < 0 && errno == EINTR);
    return n;
}

// Reads every readable socket until a wait of `waitMs` passes with nothing to read.
template <typename Receive>
void ReceiveUntilQuiet(const int* sockets, size_t count, int waitMs, Receive receive)
{
    // The wait starts afresh each round, so `waitMs` bounds the silence and not the whole call:
    // with 500, answers at 300 ms and 700 ms make it return at about 1200 ms.
    for (;;)
    {
        // `count` must not exceed this array's size; both callers open at most kMaxMdnsSockets.
        pollfd fds[kMaxMdnsSockets];
        for (size_t i = 0; i < count; ++i)
            fds[i] = {sockets[i], POLLIN, 0};
        int ready;
        do
            ready = ::poll(fds, count, waitMs);
        while (ready < 0 && errno == EINTR);
        // 0 is the quiet timeout, a negative value a poll error other than an interruption. Either
        // way the caller keeps what has been received.
        if (ready <= 0)
            return;
        for (size_t i = 0; i < count; ++i)
            if (fds[i].revents & POLLIN)
                receive(sockets[i]);
    }
}
} // namespace

// The caller owns the sockets and closes them with CloseMdnsSocket. An address whose socket can't
// be opened is passed over, so the result may be 0, and only that many entries of `sockets` are
// set.
size_t OpenMdnsClientSockets(int* sockets, size_t maxSockets, uint16_t port)
{
    size_t count = 0;
    for (const NetAdapterInfo& adapter : GetNetAdapters())
    {
        if (adapter.operStatus != IfOperStatusUp || adapter.tunnelType == TUNNEL_TYPE_TEREDO)
            continue;
        // A copy, so setting the port leaves the adapter's own entry as it was.
        for (sockaddr_in address : adapter.ipv4)
        {
            if (count >= maxSockets)
                return count;
            address.sin_port = htons(port);
            const int sock = OpenMdnsSocket4(&address);
            if (sock >= 0)
                sockets[count++] = sock;
        }
        // An IPv6 link-local address means something only together with its interface, so the IPv6
        // opener is given the index too.
        const unsigned index = ::if_nametoindex(adapter.adapterName.c_str());
        for (sockaddr_in6 address : adapter.ipv6)
        {
            if (count >= maxSockets)
                return count;
            address.sin6_port = htons(port);
            address.sin6_flowinfo = 0;
            const int sock = OpenMdnsSocket6(&address, index);
            if (sock >= 0)
                sockets[count++] = sock;
        }
    }
    return count;
}

size_t BuildMdnsQuery(void* buffer, size_t capacity, uint16_t type, const char* name, size_t nameLength,
                      uint16_t queryId, bool unicastResponse)
{
    // Header 12, type and class 4, and at least nameLength + 1 for the name: "local." has 6
    // characters and takes 7 bytes on the wire. Without the final dot it takes one more than
    // counted here, which the checks below catch.
    if (capacity < nameLength + 17)
        return 0;
    auto* msg = static_cast<uint8_t*>(buffer);
    std::memset(msg, 0, kDnsHeaderSize);
    msg[0] = static_cast<uint8_t>(queryId >> 8);
    msg[1] = static_cast<uint8_t>(queryId);
    // Low byte of the question count. The flags and the other counts stay 0, which makes this a
    // plain query.
    msg[5] = 1;
    // No name table: a message with a single name has nothing earlier to point back to.
    uint8_t* pos = WriteDnsName(msg, capacity, msg + kDnsHeaderSize, name, nameLength, nullptr);
    if (!pos || static_cast<size_t>(msg + capacity - pos) < 4)
        return 0;
    const uint16_t rclass = MDNS_CLASS_IN | (unicastResponse ? MDNS_UNICAST_RESPONSE : 0);
    *pos++ = static_cast<uint8_t>(type >> 8);
    *pos++ = static_cast<uint8_t>(type);
    *pos++ = static_cast<uint8_t>(rclass >> 8);
    *pos++ = static_cast<uint8_t>(rclass);
    return static_cast<size_t>(pos - msg);
}

int SendMdnsQuery(int sock, uint16_t type, const char* name, size_t nameLength, void* buffer, size_t capacity,
                  uint16_t queryId)
{
    // The port is read back from the socket, because one opened with port 0 got its number from
    // the system.
    sockaddr_storage own{};
    socklen_t ownLength = sizeof own;
    if (::getsockname(sock, reinterpret_cast<sockaddr*>(&own), &ownLength) != 0)
        return -1;
    const uint16_t port = own.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6&>(own).sin6_port)
                                                    : ntohs(reinterpret_cast<sockaddr_in&>(own).sin_port);
    // A socket on the mDNS port hears multicast answers; any other needs them sent to it.
    const size_t size = BuildMdnsQuery(buffer, capacity, type, name, nameLength, queryId, port != MDNS_PORT);
    if (!size || SendMdnsMulticast(sock, buffer, size) != 0)
        return -1;
    return queryId;
}

size_t BuildMdnsDiscovery(void* buffer, size_t capacity)
{
    // 12 + 30 + 4 = 46 bytes, so the 64-byte buffer of SendMdnsDiscovery is enough.
    if (capacity < kDnsHeaderSize + sizeof kMetaQuery + 4)
        return 0;
    auto* msg = static_cast<uint8_t*>(buffer);
    std::memset(msg, 0, kDnsHeaderSize);
    msg[5] = 1;
    std::memcpy(msg + kDnsHeaderSize, kMetaQuery, sizeof kMetaQuery);
    uint8_t* pos = msg + kDnsHeaderSize + sizeof kMetaQuery;
    // Type PTR, then class 0x8001: class IN with the top bit asking for a unicast answer. The ID
    // stays 0, which ParseMdnsDiscovery requires of the reply.
    const uint8_t tail[4] = {0, MDNS_RECORDTYPE_PTR, 0x80, 0x01};
    std::memcpy(pos, tail, 4);
    return kDnsHeaderSize + sizeof kMetaQuery + 4;
}

int SendMdnsDiscovery(int sock)
{
    uint8_t buffer[64];
    const size_t size = BuildMdnsDiscovery(buffer, sizeof buffer);
    return SendMdnsMulticast(sock, buffer, size);
}

// A nonzero callback result stops the walk. The record it was given still counts in the result,
// and `offset` is then left at that record's data.
size_t ReadDnsRecords(int sock, const sockaddr* from, size_t addrlen, const void* message, size_t length,
                      size_t& offset, MdnsEntryType entry, uint16_t queryId, size_t count,
                      MdnsRecordCallback callback, void* userData, bool* complete)
{
    const auto* msg = static_cast<const uint8_t*>(message);
    size_t handed = 0;
    // Set first, so that each early return reports an unfinished section. A section with `count` 0
    // ends up complete.
    if (complete)
        *complete = false;
    for (size_t i = 0; i < count; ++i)
    {
        const size_t nameOffset = offset;
        if (!SkipDnsName(msg, length, offset))
            return handed;
        // The bytes the name takes in this record, not its full length: a compressed name may take
        // only 2.
        const size_t nameLength = offset - nameOffset;
        RecordHeader record;
        if (!ReadRecordHeader(msg, length, offset, record))
            return handed;
        ++handed;
        if (callback(sock, from, addrlen, entry, queryId, record.rtype, record.rclass, record.ttl, msg,
                     length, nameOffset, nameLength, offset, record.dataLength, userData))
            return handed;
        offset += record.dataLength;
    }
    if (complete)
        *complete = true;
    return handed;
}

size_t ParseMdnsResponse(int sock, const sockaddr* from, size_t addrlen, const void* message, size_t length,
                         MdnsRecordCallback callback, void* userData, int queryId)
{
    const auto* msg = static_cast<const uint8_t*>(message);
    if (length < kDnsHeaderSize)
        return 0;
    const uint16_t id = Read16(msg);
    const uint16_t questions = Read16(msg + 4);
    const uint16_t counts[3] = {Read16(msg + 6), Read16(msg + 8), Read16(msg + 10)};
    // A `queryId` of 0 or less accepts any ID. One repeated question is allowed, as
    // BuildMdnsUnicastAnswer writes it; more than one drops the message.
    if ((queryId > 0 && id != queryId) || questions > 1)
        return 0;
    size_t offset = kDnsHeaderSize;
    for (uint16_t i = 0; i < questions; ++i)
        if (!SkipDnsName(msg, length, offset) || length - offset < 4)
            return 0;
        else
            offset += 4;
    size_t handed = 0;
    const MdnsEntryType kinds[3] = {MDNS_ENTRYTYPE_ANSWER, MDNS_ENTRYTYPE_AUTHORITY,
                                    MDNS_ENTRYTYPE_ADDITIONAL};
    for (int section = 0; section < 3; ++section)
    {
        bool complete = false;
        handed += ReadDnsRecords(sock, from, addrlen, msg, length, offset, kinds[section], id,
                                 counts[section], callback, userData, &complete);
        // After an early stop `offset` is not at the start of the next section, and reading on
        // would take other bytes for records.
        if (!complete)
            break;
    }
    return handed;
}

// Stricter than ParseMdnsResponse: each question must be the enumeration question, and an answer
// is handed over only under the enumeration name. Authority and additional records are handed over
// whatever their names.
size_t ParseMdnsDiscovery(int sock, const sockaddr* from, size_t addrlen, const void* message, size_t length,
                          MdnsRecordCallback callback, void* userData)
{
    const auto* msg = static_cast<const uint8_t*>(message);
    // 0x8400 is the response bit plus the authoritative bit. Any other flags value or a nonzero ID
    // drops the message.
    if (length < kDnsHeaderSize || Read16(msg) != 0 || Read16(msg + 2) != 0x8400)
        return 0;
    const uint16_t questions = Read16(msg + 4);
    const uint16_t answers = Read16(msg + 6);
    const uint16_t counts[2] = {Read16(msg + 8), Read16(msg + 10)};
    size_t offset = kDnsHeaderSize;
    for (uint16_t i = 0; i < questions; ++i)
    {
        // Starts at 0 each time, because DnsNamesEqual moves it past kMetaQuery on a match.
        size_t meta = 0;
        // The class mask drops the top bit, so 0x0001 and 0x8001 both pass.
        if (!DnsNamesEqual(msg, length, offset, kMetaQuery, sizeof kMetaQuery, meta) || length - offset < 4 ||
            Read16(msg + offset) != MDNS_RECORDTYPE_PTR ||
            (Read16(msg + offset + 2) & 0x7FFF) != MDNS_CLASS_IN)
            return 0;
        offset += 4;
    }
    size_t handed = 0;
    for (uint16_t i = 0; i < answers; ++i)
    {
        const size_t nameOffset = offset;
        size_t meta = 0;
        const bool isMeta = DnsNamesEqual(msg, length, offset, kMetaQuery, sizeof kMetaQuery, meta);
        // A mismatch left `offset` at the name, so SkipDnsName can read it again; a match has
        // already moved past it.
        if (!isMeta && !SkipDnsName(msg, length, offset))
            return handed;
        const size_t nameLength = offset - nameOffset;
        RecordHeader record;
        if (!ReadRecordHeader(msg, length, offset, record))
            return handed;
        if (isMeta)
        {
            ++handed;
            if (callback(sock, from, addrlen, MDNS_ENTRYTYPE_ANSWER, 0, record.rtype, record.rclass,
                         record.ttl, msg, length, nameOffset, nameLength, offset, record.dataLength,
                         userData))
                return handed;
        }
        // Done for answers under other names too, so that the next record is read from its start.
        offset += record.dataLength;
    }
    const MdnsEntryType kinds[2] = {MDNS_ENTRYTYPE_AUTHORITY, MDNS_ENTRYTYPE_ADDITIONAL};
    for (int section = 0; section < 2; ++section)
    {
        bool complete = false;
        handed += ReadDnsRecords(sock, from, addrlen, msg, length, offset, kinds[section], 0, counts[section],
                                 callback, userData, &complete);
        if (!complete)
            break;
    }
    return handed;
}

size_t ReceiveMdnsResponse(int sock, void* buffer, size_t capacity, MdnsRecordCallback callback,
                           void* userData, int queryId)
{
    sockaddr_in6 from{};
    socklen_t addrlen = 0;
    const ssize_t n = ReceiveFrom(sock, buffer, capacity, from, addrlen);
    // An error, nothing to read and an empty datagram all count as no records.
    if (n <= 0)
        return 0;
    return ParseMdnsResponse(sock, reinterpret_cast<sockaddr*>(&from), addrlen, buffer,
                             static_cast<size_t>(n), callback, userData, queryId);
}

size_t ReceiveMdnsDiscovery(int sock, void* buffer, size_t capacity, MdnsRecordCallback callback,
                            void* userData)
{
    sockaddr_in6 from{};
    socklen_t addrlen = 0;
    const ssize_t n = ReceiveFrom(sock, buffer, capacity, from, addrlen);
    if (n <= 0)
        return 0;
    return ParseMdnsDiscovery(sock, reinterpret_cast<sockaddr*>(&from), addrlen, buffer,
                              static_cast<size_t>(n), callback, userData);
}

// Splits TXT data, a run of strings each led by its length byte, into pairs in wire order with
// duplicates kept. The bytes 3 'a' '=' '1' give the pair a, 1.
std::vector<std::pair<std::string, std::string>> ParseTxtStrings(const void* data, size_t size,
                                                                 size_t maxPairs)
{
    const auto* p = static_cast<const uint8_t*>(data);
    std::vector<std::pair<std::string, std::string>> pairs;
    size_t offset = 0;
    while (offset < size && pairs.size() < maxPairs)
    {
        const size_t length = p[offset++];
        // A string said to run past the data ends the reading; the pairs before it are kept.
        if (length > size - offset)
            break;
        const uint8_t* s = p + offset;
        offset += length;
        size_t eq = 0;
        // The key is printable ASCII up to the first '=', so "a=b=c" gives key a and value b=c.
        // Value bytes are taken as they are.
        while (eq < length && s[eq] != '=' && s[eq] >= 32 && s[eq] <= 126)
            ++eq;
        // Drops a string with an empty key, no '=' or an unprintable byte before it. Reading goes
        // on, as `offset` is already past this string.
        if (eq == 0 || eq == length || s[eq] != '=')
            continue;
        pairs.emplace_back(std::string(reinterpret_cast<const char*>(s), eq),
                           std::string(reinterpret_cast<const char*>(s + eq + 1), length - eq - 1));
    }
    return pairs;
}

sockaddr_in ParseARecord(const void* message, size_t offset, size_t length)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    if (length == 4)
        std::memcpy(&a.sin_addr, static_cast<const uint8_t*>(message) + offset, 4);
    return a;
}

sockaddr_in6 ParseAaaaRecord(const void* message, size_t offset, size_t length)
{
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    if (length == 16)
        std::memcpy(&a.sin6_addr, static_cast<const uint8_t*>(message) + offset, 16);
    return a;
}

// False, with the outputs untouched, only for data that is too short. A target that can't be read
// gives true and an empty `target`.
bool ParseSrvRecord(const void* message, size_t size, size_t offset, size_t length, uint16_t& priority,
                    uint16_t& weight, uint16_t& port, std::string& target)
{
    // Priority, weight and port take 6 bytes, a compressed target 2.
    if (length < 8)
        return false;
    const auto* p = static_cast<const uint8_t*>(message) + offset;
    priority = Read16(p);
    weight = Read16(p + 2);
    port = Read16(p + 4);
    char text[256];
    size_t at = offset + 6;
    // Bounded by the whole message and not by the record, because a compression pointer leads
    // outside it. The result points into `text`, so it is copied before returning.
    const MdnsString name = ReadDnsName(message, size, at, text, sizeof text);
    target.assign(name.str, name.length);
    return true;
}

bool ParsePtrRecord(const void* message, size_t size, size_t offset, size_t length, std::string& target)
{
    if (length < 2)
        return false;
    char text[256];
    size_t at = offset;
    const MdnsString name = ReadDnsName(message, size, at, text, sizeof text);
    target.assign(name.str, name.length);
    return true;
}

// Builds one entry per record and leaves the fields of other record types at their defaults, so a
// reader must look at recordType first. Returning 0 keeps the walk going.
int CollectMdnsResult(int, const sockaddr* from, size_t addrlen, MdnsEntryType, uint16_t, uint16_t rtype,
                      uint16_t, uint32_t, const void* data, size_t size, size_t nameOffset, size_t,
                      size_t recordOffset, size_t recordLength, void* userData)
{
    auto& results = *static_cast<std::vector<MdnsResultEntry>*>(userData);
    MdnsResultEntry entry;
    if (from)
        std::memcpy(&entry.from, from, addrlen < sizeof entry.from ? addrlen : sizeof entry.from);
    char text[257];
    size_t at = nameOffset;
    // The text ends in a dot, as in "pc.local.", so it differs from the same name written without
    // one.
    const MdnsString name = ReadDnsName(data, size, at, text, sizeof text);
    entry.recordName.assign(name.str, name.length);
    entry.recordType = rtype;
    switch (rtype)
    {
    case MDNS_RECORDTYPE_PTR:
        ParsePtrRecord(data, size, recordOffset, recordLength, entry.ptrName);
        break;
    case MDNS_RECORDTYPE_SRV:
        ParseSrvRecord(data, size, recordOffset, recordLength, entry.srvPriority, entry.srvWeight,
                       entry.srvPort, entry.srvName);
        break;
    case MDNS_RECORDTYPE_A:
        entry.a = ParseARecord(data, recordOffset, recordLength);
        break;
    case MDNS_RECORDTYPE_AAAA:
        entry.aaaa = ParseAaaaRecord(data, recordOffset, recordLength);
        break;
    case MDNS_RECORDTYPE_TXT:
        // A pair with an empty value, such as "a=", is left out. Of repeated keys, the last
        // non-empty value wins.
        for (auto& [key, value] :
             ParseTxtStrings(static_cast<const uint8_t*>(data) + recordOffset, recordLength, 128))
            if (!value.empty())
                entry.txt[key] = value;
        break;
    default:
        break;
    }
    results.push_back(std::move(entry));
    return 0;
}

std::vector<MdnsResultEntry> MdnsQueryOnce(const std::string& name, uint16_t type, int waitMs)
{
    std::vector<MdnsResultEntry> results;
    int sockets[kMaxMdnsSockets];
    // Port 0 lets the system choose, which makes SendMdnsQuery ask for unicast answers.
    const size_t count = OpenMdnsClientSockets(sockets, kMaxMdnsSockets, 0);
    if (count == 0)
        return results;
    // Any other type, TXT included, is sent as PTR.
    if (type != MDNS_RECORDTYPE_SRV && type != MDNS_RECORDTYPE_A && type != MDNS_RECORDTYPE_AAAA)
        type = MDNS_RECORDTYPE_PTR;
    std::vector<uint8_t> buffer(2048);
    // One buffer serves sending and receiving, since the questions are out before the first read.
    // A failed send is ignored and its socket is still listened on.
    for (size_t i = 0; i < count; ++i)
        SendMdnsQuery(sockets[i], type, name.data(), name.size(), buffer.data(), buffer.size(), 0);
    // ID 0 accepts every reply's ID. An answer that arrives on two sockets is stored twice.
    ReceiveUntilQuiet(
        sockets, count, waitMs,
        [&](int sock)
        { ReceiveMdnsResponse(sock, buffer.data(), buffer.size(), CollectMdnsResult, &results, 0); });
    for (size_t i = 0; i < count; ++i)
        CloseMdnsSocket(sockets[i]);
    return results;
}

// Takes the same course as MdnsQueryOnce, with the fixed enumeration question and its stricter
// reader.
std::vector<MdnsResultEntry> MdnsDiscoverServices(int waitMs)
{
    std::vector<MdnsResultEntry> results;
    int sockets[kMaxMdnsSockets];
    const size_t count = OpenMdnsClientSockets(sockets, kMaxMdnsSockets, 0);
    if (count == 0)
        return results;
    for (size_t i = 0; i < count; ++i)
        SendMdnsDiscovery(sockets[i]);
    std::vector<uint8_t> buffer(2048);
    ReceiveUntilQuiet(
        sockets, count, waitMs,
        [&](int sock)
        { ReceiveMdnsDiscovery(sock, buffer.data(), buffer.size(), CollectMdnsResult, &results); });
    for (size_t i = 0; i < count; ++i)
        CloseMdnsSocket(sockets[i]);
    return results;
}

std::string FormatSockAddr(const sockaddr* address, size_t addrlen)
{
    char host[NI_MAXHOST], service[NI_MAXSERV];
    // The numeric flags avoid name lookups, which could wait on the network.
    if (::getnameinfo(address, static_cast<socklen_t>(addrlen), host, sizeof host, service, sizeof service,
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return {};
    const bool noPort = std::strcmp(service, "0") == 0;
    // Brackets keep the address's own colons apart from the one before the port; without a port
    // they are left off, as in "::1".
    if (address->sa_family == AF_INET6)
        return noPort ? std::string(host) : "[" + std::string(host) + "]:" + service;
    return noPort ? std::string(host) : std::string(host) + ":" + service;
}
