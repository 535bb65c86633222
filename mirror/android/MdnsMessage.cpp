/*
 * Reads and writes DNS messages for the responder and the client. Names are read through
 * ReadDnsLabel and ParseWireName, which check each offset against the message length and follow
 * compression pointers. Writers pass a write position from call to call, nullptr meaning that
 * something couldn't be written; the Build functions turn that into size 0 and the senders into
 * -1. One DnsNameTable per message remembers where names were written, so that later names can
 * point back to them. Incoming questions go from ReceiveMdnsQuestions through ParseMdnsQuestions
 * to the caller's callback.
 */
#include "mirror/android/MdnsMessage.h"

#include "mirror/android/MdnsSocket.h"

#include <cerrno>
#include <cstring>

namespace
{
// Pointers followed for a single label before the name is given up; this stops a pointer that
// leads to itself.
constexpr int kMaxPointers = 16;
// Also ends a loop that passes through a label, such as a pointer back to the start of its own
// name: each round adds labels until the 64 are used up.
constexpr size_t kMaxLabels = 64;
constexpr size_t kMaxLabelLength = 63;
// Lets WriteHeader write its 12 bytes unchecked; the later writes check the space themselves.
constexpr size_t kMinResponseCapacity = 48;

uint8_t* Write32(uint8_t* p, uint32_t v)
{
    p = Write16(p, static_cast<uint16_t>(v >> 16));
    return Write16(p, static_cast<uint16_t>(v));
}

// The labels of one wire name and the offset just past it.
struct WireName
{
    DnsLabel labels[kMaxLabels];
    size_t count = 0;
    size_t end = 0;
};

// Collects the labels as offsets into `msg`, without copying text. On false, `name` may be partly
// filled.
bool ParseWireName(const uint8_t* msg, size_t length, size_t offset, WireName& name)
{
    size_t pos = offset;
    size_t end = DNS_INVALID_OFFSET;
    name.count = 0;
    for (;;)
    {
        const DnsLabel label = ReadDnsLabel(msg, length, pos);
        if (label.offset == DNS_INVALID_OFFSET)
            return false;
        // In the message the name ends right after its first pointer, wherever that leads. For 3
        // "www" C0 0C at offset 40, the pointer is at 44 and the end is 46. Later pointers must
        // not move it.
        if (label.followedPointer && end == DNS_INVALID_OFFSET)
            end = pos + 2;
        if (label.length == 0)
        {
            // Without a pointer, the root label's offset is already the byte after the closing
            // zero.
            name.end = end == DNS_INVALID_OFFSET ? label.offset : end;
            return true;
        }
        if (name.count == kMaxLabels)
            return false;
        name.labels[name.count++] = label;
        pos = label.offset + label.length;
    }
}

// Folds ASCII letters only, so the result doesn't depend on a locale; other bytes must match
// exactly.
bool LabelsEqual(const uint8_t* a, const DnsLabel& la, const uint8_t* b, const DnsLabel& lb, bool ignoreCase)
{
    if (la.length != lb.length)
        return false;
    for (size_t i = 0; i < la.length; ++i)
    {
        uint8_t x = a[la.offset + i], y = b[lb.offset + i];
        if (ignoreCase)
        {
            if (x >= 'A' && x <= 'Z')
                x = static_cast<uint8_t>(x + 32);
            if (y >= 'A' && y <= 'Z')
                y = static_cast<uint8_t>(y + 32);
        }
        if (x != y)
            return false;
    }
    return true;
}

// One label of a dotted text name.
struct TextLabel
{
    const char* str;
    size_t length;
};

// Splits "a.b.local." into labels; false on an empty label inside the name or one over 63 bytes.
bool SplitName(const char* name, size_t length, TextLabel* labels, size_t& count)
{
    // One final dot is optional: "local." and "local" give the same labels. "." and an empty name
    // give none, which is the root.
    if (length > 0 && name[length - 1] == '.')
        --length;
    count = 0;
    if (length == 0)
        return true;
    size_t start = 0;
    // Runs one step past the last character, so that the final label is closed like the others.
    for (size_t i = 0; i <= length; ++i)
    {
        if (i < length && name[i] != '.')
            continue;
        const size_t labelLength = i - start;
        // More than 64 labels fail too, as the caller's array ends there.
        if (labelLength == 0 || labelLength > kMaxLabelLength || count == kMaxLabels)
            return false;
        labels[count++] = {name + start, labelLength};
        start = i + 1;
    }
    return true;
}

// Whether the message holds exactly the given labels at `offset`, ending there too.
bool HoldsLabels(const uint8_t* msg, size_t written, size_t offset, const TextLabel* labels, size_t count)
{
    // Case must match here, unlike in DnsNamesEqual, or a pointer would change the spelling sent.
    // `written` limits reading to the bytes already in place, so a name still being written has no
    // end yet and can't match itself.
    WireName wire;
    if (!ParseWireName(msg, written, offset, wire) || wire.count != count)
        return false;
    for (size_t i = 0; i < count; ++i)
        if (wire.labels[i].length != labels[i].length ||
            std::memcmp(msg + wire.labels[i].offset, labels[i].str, labels[i].length) != 0)
            return false;
    return true;
}

// A ring of 16: the 17th offset replaces the first. A forgotten name is written out again, which
// costs space but stays correct.
void Remember(DnsNameTable& table, size_t offset)
{
    table.offset[table.next] = offset;
    table.next = (table.next + 1) % 16;
    if (table.count < 16)
        ++table.count;
}

size_t Room(const uint8_t* message, size_t capacity, const uint8_t* position)
{
    const size_t used = static_cast<size_t>(position - message);
    return used < capacity ? capacity - used : 0;
}

// The sections after the answer, in the order the responder sends them: non-TXT records of the
// authority list, its TXT record, then likewise the additional list.
uint8_t* WriteSections(uint8_t* msg, size_t capacity, uint8_t* pos, std::span<const MdnsRecord> records,
                       uint16_t rclass, uint32_t ttl, DnsNameTable* table)
{
    for (const MdnsRecord& r : records)
        if (pos && r.type != MDNS_RECORDTYPE_TXT)
            pos = WriteDnsRecord(msg, capacity, pos, r, rclass, ttl, table);
    if (pos)
        pos = WriteTxtRecord(msg, capacity, pos, records, rclass, ttl, table);
    return pos;
}

uint8_t* WriteHeader(uint8_t* p, uint16_t id, uint16_t flags, uint16_t questions, uint16_t answers,
                     uint16_t authority, uint16_t additional)
{
    p = Write16(p, id);
    p = Write16(p, flags);
    p = Write16(p, questions);
    p = Write16(p, answers);
    p = Write16(p, authority);
    return Write16(p, additional);
}
} // namespace

// Finds the label at `offset`, through pointers if need be. The root label has length 0 and an
// offset just past its zero byte. Failure is an empty DnsLabel, which ParseWireName recognizes by
// its offset.
DnsLabel ReadDnsLabel(const void* message, size_t length, size_t offset)
{
    const auto* msg = static_cast<const uint8_t*>(message);
    DnsLabel label;
    for (int pointers = 0;;)
    {
        if (offset >= length)
            return {};
        const uint8_t byte = msg[offset];
        if ((byte & 0xC0) == 0xC0)
        {
            if (offset + 1 >= length || ++pointers > kMaxPointers)
                return {};
            // The low 14 bits are the target: C0 0C leads to offset 12.
            offset = (static_cast<size_t>(byte & 0x3F) << 8) | msg[offset + 1];
            label.followedPointer = true;
            continue;
        }
        // 0x40 and 0x80 prefixes are reserved: no name of ours or of a sane peer holds them.
        if (byte & 0xC0)
            return {};
        // The text must end inside the message: a length byte of 5 at offset 12 needs 18 bytes.
        if (offset + 1 + byte > length)
            return {};
        label.offset = offset + 1;
        label.length = byte;
        return label;
    }
}

// On failure `offset` stays where it was.
bool SkipDnsName(const void* message, size_t length, size_t& offset)
{
    WireName name;
    if (!ParseWireName(static_cast<const uint8_t*>(message), length, offset, name))
        return false;
    offset = name.end;
    return true;
}

// Compares whole names without regard to case or compression. Both offsets move past their names
// only when the names are equal, so after a mismatch the caller can read the same place again.
bool DnsNamesEqual(const void* message, size_t length, size_t& offset, const void* other, size_t otherLength,
                   size_t& otherOffset)
{
    const auto* a = static_cast<const uint8_t*>(message);
    const auto* b = static_cast<const uint8_t*>(other);
    WireName na, nb;
    if (!ParseWireName(a, length, offset, na) || !ParseWireName(b, otherLength, otherOffset, nb) ||
        na.count != nb.count)
        return false;
    for (size_t i = 0; i < na.count; ++i)
        if (!LabelsEqual(a, na.labels[i], b, nb.labels[i], true))
            return false;
    offset = na.end;
    otherOffset = nb.end;
    return true;
}

// Gives dotted text with a dot after the last label too, cut to the capacity. A malformed name
// gives empty text and leaves `offset` alone; a name cut short still moves it to the name's real
// end.
MdnsString ReadDnsName(const void* message, size_t length, size_t& offset, char* text, size_t capacity)
{
    const auto* msg = static_cast<const uint8_t*>(message);
    if (capacity > 0)
        text[0] = 0;
    WireName name;
    if (!ParseWireName(msg, length, offset, name))
        return {text, 0};
    // One byte stays for the terminator.
    size_t used = 0;
    const size_t room = capacity > 0 ? capacity - 1 : 0;
    for (size_t i = 0; i < name.count && used < room; ++i)
    {
        const size_t take = name.labels[i].length < room - used ? name.labels[i].length : room - used;
        std::memcpy(text + used, msg + name.labels[i].offset, take);
        used += take;
        if (used < room)
            text[used++] = '.';
    }
    if (capacity > 0)
        text[used] = 0;
    offset = name.end;
    return {text, used};
}

// Writes labels until the rest of the name is found in the message, then ends with a pointer to
// it. With a.local at offset 12, its "local" starts at 14, so b.local takes 1 'b' C0 0E: 4 bytes,
// not 9. On nullptr some bytes and table entries may already be written, so the whole message must
// be given up.
uint8_t* WriteDnsName(uint8_t* message, size_t capacity, uint8_t* position, const char* name,
                      size_t nameLength, DnsNameTable* table)
{
    TextLabel labels[kMaxLabels];
    size_t count = 0;
    if (!position || !SplitName(name, nameLength, labels, count))
        return nullptr;
    // The longest remaining part is tried first, so the first match saves the most.
    for (size_t i = 0; i < count; ++i)
    {
        const size_t written = static_cast<size_t>(position - message);
        if (table)
            for (size_t t = 0; t < table->count; ++t)
            {
                const size_t at = table->offset[t];
                // A pointer has 14 bits for its target, so a name at 0x4000 or beyond can't be
                // pointed to.
                if (at < 0x4000 && HoldsLabels(message, written, at, labels + i, count - i))
                {
                    if (Room(message, capacity, position) < 2)
                        return nullptr;
                    return Write16(position, static_cast<uint16_t>(0xC000 | at));
                }
            }
        // The >= keeps one byte free after the label for the closing zero.
        if (labels[i].length + 1 >= Room(message, capacity, position))
            return nullptr;
        // Each label's start is remembered, not just the name's, since any tail of the name can
        // serve a later one.
        if (table)
            Remember(*table, written);
        *position++ = static_cast<uint8_t>(labels[i].length);
        std::memcpy(position, labels[i].str, labels[i].length);
        position += labels[i].length;
    }
    if (Room(message, capacity, position) < 1)
        return nullptr;
    *position++ = 0;
    return position;
}

uint8_t* WriteDnsRecordHeader(uint8_t* message, size_t capacity, uint8_t* position, MdnsString name,
                              uint16_t type, uint16_t rclass, uint32_t ttl, DnsNameTable* table)
{
    position = WriteDnsName(message, capacity, position, name.str, name.length, table);
    if (!position || Room(message, capacity, position) < 10)
        return nullptr;
    position = Write16(position, type);
    position = Write16(position, rclass);
    position = Write32(position, ttl);
    // The data length is 0 for now. Whoever writes the data patches it at `data - 2`.
    return Write16(position, 0);
}

uint8_t* WriteDnsRecord(uint8_t* message, size_t capacity, uint8_t* position, const MdnsRecord& record,
                        uint16_t rclass, uint32_t ttl, DnsNameTable* table)
{
    // TXT pairs don't get a record each; WriteTxtRecord gathers them in one.
    if (record.type == MDNS_RECORDTYPE_TXT)
        return position;
    // Pointer records are shared by every host that offers the service: a flush would wipe the
    // others' from a cache.
    if (record.type == MDNS_RECORDTYPE_PTR)
        rclass = static_cast<uint16_t>(rclass & ~MDNS_CACHE_FLUSH);
    position = WriteDnsRecordHeader(message, capacity, position, record.name,
                                    static_cast<uint16_t>(record.type), rclass, ttl, table);
    if (!position)
        return nullptr;
    uint8_t* data = position;
    switch (record.type)
    {
    case MDNS_RECORDTYPE_A:
        if (Room(message, capacity, position) < 4)
            return nullptr;
        std::memcpy(position, &record.data.a.sin_addr, 4);
        position += 4;
        break;
    case MDNS_RECORDTYPE_AAAA:
        if (Room(message, capacity, position) < 16)
            return nullptr;
        std::memcpy(position, &record.data.aaaa.sin6_addr, 16);
        position += 16;
        break;
    case MDNS_RECORDTYPE_SRV:
        // 6 fixed bytes and at least one for the target; WriteDnsName checks what the target
        // really needs.
        if (Room(message, capacity, position) < 7)
            return nullptr;
        position = Write16(position, record.data.priority);
        position = Write16(position, record.data.weight);
        position = Write16(position, record.data.port);
        position = WriteDnsName(message, capacity, position, record.data.srvName.str,
                                record.data.srvName.length, table);
        break;
    case MDNS_RECORDTYPE_PTR:
        position = WriteDnsName(message, capacity, position, record.data.ptrName.str,
                                record.data.ptrName.length, table);
        break;
    default:
        break;
    }
    if (!position)
        return nullptr;
    // The length is known only now, because compression can shorten a name in the data.
    Write16(data - 2, static_cast<uint16_t>(position - data));
    return position;
}

// Each TXT entry holds one pair, and all go into a single record under the first one's name, so
// the entries must share a name. Without any, nothing is written and `position` comes back
// unchanged.
uint8_t* WriteTxtRecord(uint8_t* message, size_t capacity, uint8_t* position,
                        std::span<const MdnsRecord> records, uint16_t rclass, uint32_t ttl,
                        DnsNameTable* table)
{
    const MdnsRecord* first = nullptr;
    for (const MdnsRecord& r : records)
        if (r.type == MDNS_RECORDTYPE_TXT)
        {
            first = &r;
            break;
        }
    if (!first)
        return position;
    position = WriteDnsRecordHeader(message, capacity, position, first->name, MDNS_RECORDTYPE_TXT, rclass,
                                    ttl, table);
    if (!position)
        return nullptr;
    uint8_t* data = position;
    for (const MdnsRecord& r : records)
    {
        if (r.type != MDNS_RECORDTYPE_TXT)
            continue;
        // The 1 is for '='; the length byte is added in the room check. Key "id" with value "7"
        // has size 4 and takes 5 bytes: 4 'i' 'd' '=' '7'.
        const size_t size = r.data.key.length + r.data.value.length + 1;
        if (size > 255 || size + 1 > Room(message, capacity, position))
            return nullptr;
        *position++ = static_cast<uint8_t>(size);
        std::memcpy(position, r.data.key.str, r.data.key.length);
        position += r.data.key.length;
        *position++ = '=';
        if (r.data.value.length)
            std::memcpy(position, r.data.value.str, r.data.value.length);
        position += r.data.value.length;
    }
    // The record's length field has 16 bits.
    if (position - data > 0xFFFF)
        return nullptr;
    Write16(data - 2, static_cast<uint16_t>(position - data));
    return position;
}

// Must agree with what WriteSections writes, or the header would announce a different number of
// records. One SRV, one A and three TXT entries count as 3.
uint16_t CountDnsRecords(std::span<const MdnsRecord> records)
{
    uint16_t count = 0;
    bool txt = false;
    for (const MdnsRecord& r : records)
    {
        if (r.type == MDNS_RECORDTYPE_TXT)
            txt = true;
        else
            ++count;
    }
    return static_cast<uint16_t>(count + (txt ? 1 : 0));
}

uint8_t* WriteDnsQuestion(uint8_t* message, size_t capacity, uint8_t* position, uint16_t type,
                          MdnsString name, DnsNameTable* table)
{
    position = WriteDnsName(message, capacity, position, name.str, name.length, table);
    if (!position || Room(message, capacity, position) < 4)
        return nullptr;
    position = Write16(position, type);
    return Write16(position, MDNS_UNICAST_RESPONSE | MDNS_CLASS_IN);
}

// All or nothing: one record that doesn't fit gives 0, since the counts are already in the header.
size_t BuildMdnsResponse(void* buffer, size_t capacity, uint16_t rclass, const MdnsRecord& answer,
                         std::span<const MdnsRecord> authority, std::span<const MdnsRecord> additional,
                         uint32_t ttl)
{
    if (capacity < kMinResponseCapacity)
        return 0;
    auto* msg = static_cast<uint8_t*>(buffer);
    // ID 0 and no question; 0x8400 marks an authoritative response, the value ParseMdnsDiscovery
    // looks for.
    uint8_t* pos = WriteHeader(msg, 0, 0x8400, 0, 1, CountDnsRecords(authority), CountDnsRecords(additional));
    // Its offsets count from the start of this message and mean nothing in another.
    DnsNameTable table;
    pos = WriteDnsRecord(msg, capacity, pos, answer, rclass, ttl, &table);
    pos = pos ? WriteSections(msg, capacity, pos, authority, rclass, ttl, &table) : nullptr;
    pos = pos ? WriteSections(msg, capacity, pos, additional, rclass, ttl, &table) : nullptr;
    return pos ? static_cast<size_t>(pos - msg) : 0;
}

// Unlike the multicast response, repeats the query ID and the question, so that the asker can
// match the reply to its query.
size_t BuildMdnsUnicastAnswer(void* buffer, size_t capacity, uint16_t queryId, uint16_t questionType,
                              MdnsString questionName, const MdnsRecord& answer,
                              std::span<const MdnsRecord> authority, std::span<const MdnsRecord> additional)
{
    if (capacity < kMinResponseCapacity)
        return 0;
    auto* msg = static_cast<uint8_t*>(buffer);
    uint8_t* pos =
        WriteHeader(msg, queryId, 0x8400, 1, 1, CountDnsRecords(authority), CountDnsRecords(additional));
    DnsNameTable table;
    pos = WriteDnsQuestion(msg, capacity, pos, questionType, questionName, &table);
    constexpr uint16_t rclass = MDNS_CACHE_FLUSH | MDNS_CLASS_IN;
    // Seconds a receiver may keep these records, against 60 for the multicast ones.
    constexpr uint32_t ttl = 10;
    pos = pos ? WriteDnsRecord(msg, capacity, pos, answer, rclass, ttl, &table) : nullptr;
    pos = pos ? WriteSections(msg, capacity, pos, authority, rclass, ttl, &table) : nullptr;
    pos = pos ? WriteSections(msg, capacity, pos, additional, rclass, ttl, &table) : nullptr;
    return pos ? static_cast<size_t>(pos - msg) : 0;
}

int SendMdnsResponse(int sock, void* buffer, size_t capacity, uint16_t rclass, const MdnsRecord& answer,
                     std::span<const MdnsRecord> authority, std::span<const MdnsRecord> additional,
                     uint32_t ttl)
{
    const size_t size = BuildMdnsResponse(buffer, capacity, rclass, answer, authority, additional, ttl);
    return size ? SendMdnsMulticast(sock, buffer, size) : -1;
}

// Offers the records unasked. Their 60-second life lets receivers forget a service that vanishes
// without MdnsGoodbye.
int MdnsAnnounce(int sock, void* buffer, size_t capacity, const MdnsRecord& answer,
                 std::span<const MdnsRecord> authority, std::span<const MdnsRecord> additional)
{
    return SendMdnsResponse(sock, buffer, capacity, MDNS_CLASS_IN, answer, authority, additional, 60);
}

// Sends the same message as MdnsAnnounce, with nothing of the question in it.
int MdnsAnswerMulticast(int sock, void* buffer, size_t capacity, const MdnsRecord& answer,
                        std::span<const MdnsRecord> authority, std::span<const MdnsRecord> additional)
{
    return SendMdnsResponse(sock, buffer, capacity, MDNS_CLASS_IN, answer, authority, additional, 60);
}

// TTL 0 tells receivers to drop the records, so they must be the ones that were announced.
int MdnsGoodbye(int sock, void* buffer, size_t capacity, const MdnsRecord& answer,
                std::span<const MdnsRecord> authority, std::span<const MdnsRecord> additional)
{
    return SendMdnsResponse(sock, buffer, capacity, MDNS_CLASS_IN, answer, authority, additional, 0);
}

int MdnsAnswerUnicast(int sock, const sockaddr* to, size_t addrlen, void* buffer, size_t capacity,
                      uint16_t queryId, uint16_t questionType, MdnsString questionName,
                      const MdnsRecord& answer, std::span<const MdnsRecord> authority,
                      std::span<const MdnsRecord> additional)
{
    // Size 0 means that the answer couldn't be built, and nothing is sent.
    const size_t size = BuildMdnsUnicastAnswer(buffer, capacity, queryId, questionType, questionName, answer,
                                               authority, additional);
    return size ? SendMdnsUnicast(sock, to, addrlen, buffer, size) : -1;
}

// Returns how many questions reached the callback, counting one whose nonzero result stopped the
// walk. A broken question ends the walk too, but the earlier ones have been handled by then.
size_t ParseMdnsQuestions(int sock, const sockaddr* from, size_t addrlen, const void* message, size_t length,
                          MdnsRecordCallback callback, void* userData)
{
    const auto* msg = static_cast<const uint8_t*>(message);
    if (length < kDnsHeaderSize)
        return 0;
    const uint16_t id = Read16(msg);
    const uint16_t flags = Read16(msg + 2);
    const uint16_t questions = Read16(msg + 4);
    // A response's questions are not asked of us: answering them lets two responders (or one
    // and its own echo) answer each other for ever.
    if (flags & kDnsResponseFlag)
        return 0;
    size_t offset = kDnsHeaderSize;
    size_t handed = 0;
    for (uint16_t i = 0; i < questions; ++i)
    {
        const size_t nameOffset = offset;
        if (!SkipDnsName(msg, length, offset))
            break;
        if (offset + 4 > length)
            break;
        const uint16_t rtype = Read16(msg + offset);
        const uint16_t rclass = Read16(msg + offset + 2);
        offset += 4;
        // The mask drops the unicast-response bit before comparing; the callback gets the class
        // unmasked and can still read it.
        if ((rclass & 0x7FFF) != MDNS_CLASS_IN)
            break;
        // `offset` is already past type and class, hence the 4 taken back.
        const size_t nameLength = offset - 4 - nameOffset;
        ++handed;
        // A question has neither TTL nor data, so the TTL is 0 and the name's offset and length
        // are passed for the data as well.
        if (callback(sock, from, addrlen, MDNS_ENTRYTYPE_QUESTION, id, rtype, rclass, 0, msg, length,
                     nameOffset, nameLength, nameOffset, nameLength, userData))
            break;
    }
    return handed;
}

size_t ReceiveMdnsQuestions(int sock, void* buffer, size_t capacity, MdnsRecordCallback callback,
                            void* userData)
{
    // Has room for IPv4 and IPv6 senders alike; the callback tells them apart by the family.
    sockaddr_in6 from{};
    socklen_t addrlen = sizeof from;
    ssize_t n;
    do
        n = ::recvfrom(sock, buffer, capacity, 0, reinterpret_cast<sockaddr*>(&from), &addrlen);
    while (n < 0 && errno == EINTR);
    // An error, nothing to read or an empty datagram gives 0 questions.
    if (n <= 0)
        return 0;
    return ParseMdnsQuestions(sock, reinterpret_cast<const sockaddr*>(&from), addrlen, buffer,
                              static_cast<size_t>(n), callback, userData);
}
