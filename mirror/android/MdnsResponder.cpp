/*
 * Claims a host name and a service instance name on the local network, then advertises the service
 * over multicast DNS and answers questions about it. Begin starts a timed cycle that Tick drives:
 * probes first, then one announcement per socket. OnDatagram takes what arrives: a response that
 * contradicts our records causes a rename and a new round of probes, while a question is answered
 * only once the names are announced. Names, records and per-socket send times are shared by all
 * these paths, and the records merely point into the name strings, so a name change has to go
 * through Rebuild.
 */
#include "mirror/android/MdnsResponder.h"

#include "mirror/android/MdnsClient.h"
#include "mirror/android/MdnsSocket.h"

#include <algorithm>
#include <cstring>

namespace
{
using namespace std::chrono_literals;

// With the 250 ms interval, probes leave at 0, 250 and 500 ms after the start delay and the
// announcement follows at 750 ms, so a rival gets a quarter of a second to object to the last
// probe too.
constexpr int kProbes = 3;
constexpr auto kProbeInterval = 250ms;
// A record goes to the group at most this often; answers to probes sooner, or the prober
// would not hear the defence in time.
constexpr auto kMulticastInterval = 1s;
constexpr auto kProbeAnswerInterval = 250ms;
// Record lifetimes are in seconds. Every multicast record that is not a goodbye carries 60, and
// direct replies carry 10.
constexpr uint32_t kMulticastTtl = 60;
constexpr uint32_t kUnicastTtl = 10;
// The four opcode bits of the DNS flags word. Zero is a standard query, the only kind OnDatagram
// answers.
constexpr uint16_t kOpcodeMask = 0x7800;
// Limits how many distinct questions a legacy reply repeats, and with it the memory one datagram
// can make Reply collect.
constexpr size_t kMaxEchoed = 16;
// Size of the stack buffers messages are built in. A message that does not fit is built as length
// 0 and not sent at all, never truncated.
constexpr size_t kBufferSize = 2048;

// The result borrows the string's characters, so the string must outlive it and stay unmodified
// for as long as the view is used.
MdnsString Text(const std::string& s)
{
    return {s.data(), s.size()};
}

// Folds ASCII letters only, as DNS name comparison requires. Bytes of UTF-8 sequences pass through
// untouched, whatever the locale.
char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool NameIs(const char* name, size_t length, const std::string& text)
{
    if (length != text.size())
        return false;
    for (size_t i = 0; i < length; ++i)
        if (Lower(name[i]) != Lower(text[i]))
            return false;
    return true;
}

bool NameIs(const MdnsString& name, const std::string& text)
{
    return NameIs(name.str, name.length, text);
}

// At most `limit` bytes, never ending inside a UTF-8 sequence.
std::string CutUtf8(const std::string& text, size_t limit)
{
    if (text.size() <= limit)
        return text;
    // Reading text[limit] is in range because the text is longer than the limit here. If that byte
    // is a continuation byte (10xxxxxx), the cut would split a character, so it moves back to the
    // lead byte. For "aé" (61 C3 A9) and limit 2, text[2] is A9, end drops to 1 where C3 is a lead
    // byte, and "a" is returned.
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

bool Has(unsigned set, int id)
{
    return (set >> id) & 1u;
}

// A RecordSet holds one bit per RecordId, so merging the answers to several questions is a plain
// OR and a record asked for twice is still sent once.
unsigned Bit(int id)
{
    return 1u << id;
}
} // namespace

MdnsResponder::MdnsResponder(const std::string& hostName, const std::string& serviceType,
                             const std::map<std::string, std::string>& txt, uint16_t port,
                             IMdnsSender& sender)
    : m_sender(sender), m_base(HostLabel(hostName)), m_label(m_base), m_serviceType(serviceType),
      m_port(port), m_txtEntries(txt.begin(), txt.end())
{
    // Names read from messages come back with a trailing dot and NameIs compares whole strings, so
    // a service type stored without the dot would never match a question.
    if (m_serviceType.empty() || m_serviceType.back() != '.')
        m_serviceType += '.';
    // Lays the entries out as TXT wire data, which ConflictingRecord compares byte for byte with
    // what others send. Each entry is a length byte followed by key=value: key "id" with value "7"
    // gives 04 'i' 'd' '=' '7', the length counting the equals sign.
    for (const auto& [key, value] : m_txtEntries)
    {
        m_txtData.push_back(static_cast<uint8_t>(key.size() + value.size() + 1));
        m_txtData.insert(m_txtData.end(), key.begin(), key.end());
        m_txtData.push_back('=');
        m_txtData.insert(m_txtData.end(), value.begin(), value.end());
    }
    Rebuild();
}

// Keeps the part before the first dot: "pc.example.lan" becomes "pc", and a name without dots is
// kept whole up to the label limit. An empty name, or one starting with a dot, leaves nothing and
// takes the fallback label.
std::string MdnsResponder::HostLabel(const std::string& hostName)
{
    // A dotted computer name would split the instance into several labels.
    const std::string label = CutUtf8(hostName.substr(0, hostName.find('.')), kMaxLabel);
    return label.empty() ? kFallbackLabel : label;
}

// Derives both full names from m_label and then points every record at them. The strings must be
// assigned first: assignment may move their storage, and a record filled earlier would be left
// with a dangling view. Any later change to m_label, m_serviceType or m_txtEntries needs another
// call for the same reason.
void MdnsResponder::Rebuild()
{
    m_instance = m_label + "." + m_serviceType;
    m_qualifiedHost = m_label + ".local.";
    m_meta = {};
    m_meta.name = {MDNS_SERVICES_QUERY, std::strlen(MDNS_SERVICES_QUERY)};
    m_meta.type = MDNS_RECORDTYPE_PTR;
    m_meta.data.ptrName = Text(m_serviceType);
    m_ptr = {};
    m_ptr.name = Text(m_serviceType);
    m_ptr.type = MDNS_RECORDTYPE_PTR;
    m_ptr.data.ptrName = Text(m_instance);
    m_srv = {};
    m_srv.name = Text(m_instance);
    m_srv.type = MDNS_RECORDTYPE_SRV;
    m_srv.data.port = m_port;
    m_srv.data.srvName = Text(m_qualifiedHost);
    m_txt.clear();
    for (const auto& [key, value] : m_txtEntries)
    {
        MdnsRecord r;
        r.name = Text(m_instance);
        r.type = MDNS_RECORDTYPE_TXT;
        r.data.key = Text(key);
        r.data.value = Text(value);
        m_txt.push_back(r);
    }
    // The socket records view the host name as well and have to be pointed at the new string. Send
    // times are cleared because nothing has been multicast yet under the new names.
    for (Socket& s : m_sockets)
    {
        s.a.name = s.aaaa.name = Text(m_qualifiedHost);
        std::fill(std::begin(s.lastMulticast), std::end(s.lastMulticast), kNever);
    }
}

// The position in m_sockets is the index passed to the sender and expected by OnDatagram, so
// sockets must be added in the order the sender numbers them. An address with another family than
// AF_INET or AF_INET6 counts as absent. A socket added after the announcement is not announced by
// itself; it only answers questions.
void MdnsResponder::AddSocket(const sockaddr_in& a, const sockaddr_in6& aaaa)
{
    Socket s;
    s.a.type = MDNS_RECORDTYPE_A;
    s.a.data.a = a;
    s.a.data.a.sin_port = 0;
    s.aaaa.type = MDNS_RECORDTYPE_AAAA;
    s.aaaa.data.aaaa = aaaa;
    s.a.name = s.aaaa.name = Text(m_qualifiedHost);
    std::fill(std::begin(s.lastMulticast), std::end(s.lastMulticast), kNever);
    m_sockets.push_back(s);
}

// Starts the cycle but sends nothing; the first probe goes out from the first Tick at or after now
// + delay. Calling it again restarts probing under the current name.
void MdnsResponder::Begin(Time now, std::chrono::milliseconds delay)
{
    m_state = State::Probing;
    m_probesSent = 0;
    m_next = now + delay;
}

void MdnsResponder::Rename(Time now)
{
    ++m_conflicts;
    const std::string suffix = "-" + std::to_string(m_conflicts + 1);
    // The suffix is applied to the original base, not to the current label, so "host" becomes
    // "host-2" and then "host-3" rather than "host-2-3". The base is shortened to leave room for
    // the suffix, keeping the label within kMaxLabel.
    m_label = CutUtf8(m_base, kMaxLabel - suffix.size()) + suffix;
    Rebuild();
    // The new name is probed at once: the one that lost is known to be taken.
    m_state = State::Probing;
    m_probesSent = 0;
    m_next = now;
}

// Does at most one step per call and returns when the next is due, so the caller can sleep until
// then. An early call changes nothing. After the announcement the result is kNever until Begin or
// Rename schedules new probes.
MdnsResponder::Time MdnsResponder::Tick(Time now)
{
    if (m_state != State::Probing || now < m_next)
        return m_next;
    uint8_t buffer[kBufferSize];
    if (m_probesSent < kProbes)
    {
        // Each socket gets its own message because the proposed addresses differ per interface.
        // The probe counts as sent even when none could be built.
        for (size_t i = 0; i < m_sockets.size(); ++i)
            if (const size_t n = BuildProbe(buffer, sizeof buffer, m_sockets[i]))
                m_sender.SendMulticast(i, buffer, n);
        ++m_probesSent;
        m_next = now + kProbeInterval;
        return m_next;
    }
    m_state = State::Announced;
    m_next = kNever;
    // The announcement is not held back by the rate limit, but SendMulticast records its time, so
    // a group question arriving within the next second gets no repeat of these records.
    for (size_t i = 0; i < m_sockets.size(); ++i)
        SendMulticast(i, Bit(kPtr), Bit(kSrv) | Bit(kA) | Bit(kAaaa) | Bit(kTxt), kMulticastTtl, now);
    return m_next;
}

// Repeats the announcement with a lifetime of 0, which tells listeners to drop the records. Before
// the announcement there is nothing to withdraw. It calls Build directly, so the send times stay
// as they were.
void MdnsResponder::Goodbye()
{
    if (m_state != State::Announced)
        return;
    uint8_t buffer[kBufferSize];
    for (size_t i = 0; i < m_sockets.size(); ++i)
        if (const size_t n = Build(buffer, sizeof buffer, m_sockets[i], Kind::Multicast, 0, Bit(kPtr),
                                   Bit(kSrv) | Bit(kA) | Bit(kAaaa) | Bit(kTxt), {}, 0))
            m_sender.SendMulticast(i, buffer, n);
}

// Build relies on this test both when counting and when writing records, so the header counts
// match the body. Meta, PTR and SRV exist for every socket.
bool MdnsResponder::Present(const Socket& socket, RecordId id) const
{
    switch (id)
    {
    case kA:
        return socket.a.data.a.sin_family == AF_INET;
    case kAaaa:
        return socket.aaaa.data.aaaa.sin6_family == AF_INET6;
    case kTxt:
        return !m_txt.empty();
    default:
        return true;
    }
}

// TXT has no single record to return, since its entries are separate rows that WriteTxtRecord
// takes together. Callers therefore handle kTxt themselves and check Present before dereferencing
// the result.
const MdnsRecord* MdnsResponder::Record(const Socket& socket, RecordId id) const
{
    if (!Present(socket, id))
        return nullptr;
    switch (id)
    {
    case kMeta:
        return &m_meta;
    case kPtr:
        return &m_ptr;
    case kSrv:
        return &m_srv;
    case kA:
        return &socket.a;
    case kAaaa:
        return &socket.aaaa;
    default:
        return nullptr;
    }
}

// Adds to the two sets what one question asks for, plus what the asker is likely to need next: a
// PTR answer brings SRV, addresses and TXT along. An unknown name or unsuitable type adds nothing.
// The additional set may name records this socket lacks; Build leaves them out.
void MdnsResponder::Rows(const Socket& socket, const MdnsString& name, uint16_t type, RecordSet& answers,
                         RecordSet& additional) const
{
    const bool any = type == MDNS_RECORDTYPE_ANY;
    if (NameIs(name, MDNS_SERVICES_QUERY))
    {
        if (type == MDNS_RECORDTYPE_PTR || any)
            answers |= Bit(kMeta);
    }
    else if (NameIs(name, m_serviceType))
    {
        if (type == MDNS_RECORDTYPE_PTR || any)
        {
            answers |= Bit(kPtr);
            additional |= Bit(kSrv) | Bit(kA) | Bit(kAaaa) | Bit(kTxt);
        }
    }
    else if (NameIs(name, m_instance))
    {
        if (type == MDNS_RECORDTYPE_SRV || any)
        {
            answers |= Bit(kSrv);
            additional |= Bit(kA) | Bit(kAaaa) | Bit(kTxt);
        }
        // Every instance has a TXT record a browser may ask for on its own (to resolve or refresh).
        else if (type == MDNS_RECORDTYPE_TXT && Present(socket, kTxt))
            answers |= Bit(kTxt);
    }
    else if (NameIs(name, m_qualifiedHost))
    {
        // A question of type ANY is answered with A when there is one, with AAAA as an additional
        // record; on an IPv6-only socket it falls through to the AAAA branch.
        if ((type == MDNS_RECORDTYPE_A || any) && Present(socket, kA))
        {
            answers |= Bit(kA);
            additional |= Bit(kAaaa) | Bit(kTxt);
        }
        else if ((type == MDNS_RECORDTYPE_AAAA || any) && Present(socket, kAaaa))
        {
            answers |= Bit(kAaaa);
            additional |= Bit(kA) | Bit(kTxt);
        }
    }
}

// Collects the answers to all questions of one datagram, so each route gets at most one message.
// It points at the responder and socket and lives only for the duration of Answer.
struct MdnsResponder::Reply
{
    const MdnsResponder* responder;
    const Socket* socket;
    bool legacy;
    bool toGroup;
    RecordSet multicastAnswers = 0, multicastAdditional = 0;
    RecordSet unicastAnswers = 0, unicastAdditional = 0;
    std::vector<Question> echoed;

    static int OnQuestion(int, const sockaddr*, size_t, MdnsEntryType, uint16_t, uint16_t type, uint16_t rclass,
                          uint32_t, const void* data, size_t size, size_t nameOffset, size_t, size_t, size_t,
                          void* user)
    {
        auto& reply = *static_cast<Reply*>(user);
        char text[257];
        size_t offset = nameOffset;
        const MdnsString name = ReadDnsName(data, size, offset, text, sizeof text);
        RecordSet answers = 0, additional = 0;
        reply.responder->Rows(*reply.socket, name, type, answers, additional);
        if (!answers)
            return 0;
        // A question is answered directly if it came from a port other than 5353, was itself sent
        // by unicast, or has the unicast bit set. The choice is made per question, so one datagram
        // can lead to both a direct reply and a multicast.
        const bool unicast = reply.legacy || !reply.toGroup || (rclass & MDNS_UNICAST_RESPONSE);
        (unicast ? reply.unicastAnswers : reply.multicastAnswers) |= answers;
        (unicast ? reply.unicastAdditional : reply.multicastAdditional) |= additional;
        // A plain DNS resolver matches a reply by its id and question, so the question is repeated
        // for it. Only questions that have an answer get here, and repeats with the same type and
        // name are dropped.
        if (reply.legacy && reply.echoed.size() < kMaxEchoed)
        {
            const bool seen = std::any_of(reply.echoed.begin(), reply.echoed.end(),
                                          [&](const Question& q)
                                          { return q.type == type && NameIs(name, q.name); });
            if (!seen)
                reply.echoed.push_back({std::string(name.str, name.length), type, rclass});
        }
        return 0;
    }
};

// The size check comes before anything is read from the header. Responses are only examined for
// conflicts, in any state, and are never answered, so two responders cannot keep replying to each
// other.
void MdnsResponder::OnDatagram(size_t socket, const void* data, size_t size, const sockaddr* from,
                               size_t fromLength, bool toGroup, Time now)
{
    const auto* msg = static_cast<const uint8_t*>(data);
    if (socket >= m_sockets.size() || size < kDnsHeaderSize || !from)
        return;
    const uint16_t flags = Read16(msg + 2);
    if (flags & kDnsResponseFlag)
    {
        if (Conflicts(msg, size))
            Rename(now);
        return;
    }
    // Nothing is ours to answer for before the probes found the names free.
    if (m_state == State::Announced && !(flags & kOpcodeMask))
        Answer(socket, msg, size, from, fromLength, toGroup, now);
}

void MdnsResponder::Answer(size_t index, const uint8_t* msg, size_t size, const sockaddr* from,
                           size_t fromLength, bool toGroup, Time now)
{
    // The source port decides whether the asker is a full mDNS participant, so an address of
    // another family, or one too short to hold its port, is dropped unanswered.
    uint16_t port = 0;
    if (from->sa_family == AF_INET && fromLength >= sizeof(sockaddr_in))
        port = ntohs(reinterpret_cast<const sockaddr_in*>(from)->sin_port);
    else if (from->sa_family == AF_INET6 && fromLength >= sizeof(sockaddr_in6))
        port = ntohs(reinterpret_cast<const sockaddr_in6*>(from)->sin6_port);
    else
        return;
    const Socket& socket = m_sockets[index];
    Reply reply{this, &socket, port != MDNS_PORT, toGroup, 0, 0, 0, 0, {}};
    ParseMdnsQuestions(-1, from, fromLength, msg, size, Reply::OnQuestion, &reply);

    uint8_t buffer[kBufferSize];
    if (reply.unicastAnswers)
    {
        const Kind kind = reply.legacy ? Kind::Legacy : Kind::Unicast;
        if (const size_t n =
                Build(buffer, sizeof buffer, socket, kind, Read16(msg), reply.unicastAnswers,
                      reply.unicastAdditional & ~reply.unicastAnswers, reply.echoed, kUnicastTtl))
            m_sender.SendUnicast(index, from, fromLength, buffer, n);
    }
    if (!reply.multicastAnswers)
        return;
    // A probe carries the names it wants in its authority section.
    const bool probe = Read16(msg + 8) > 0;
    RecordSet answers = reply.multicastAnswers;
    // A record that is already an answer is not sent again as an additional one. Questions for PTR
    // and SRV together give the answers PTR and SRV, leaving A, AAAA and TXT as additional.
    RecordSet additional = reply.multicastAdditional & ~answers;
    const auto interval = probe ? std::chrono::steady_clock::duration(kProbeAnswerInterval)
                                : std::chrono::steady_clock::duration(kMulticastInterval);
    // Drops records multicast too recently on this socket. One sent 400 ms ago is left out for an
    // ordinary question (400 < 1000) but sent again for a probe (400 >= 250). kNever is tested
    // first because it is a marker, not a time to subtract. If no answer remains, the additional
    // records are not sent either. Direct replies skip this limit.
    for (int id = 0; id < kRecordCount; ++id)
    {
        const Time last = socket.lastMulticast[id];
        if (last != kNever && now - last < interval)
        {
            answers &= ~Bit(id);
            additional &= ~Bit(id);
        }
    }
    if (answers)
        SendMulticast(index, answers, additional, kMulticastTtl, now);
}

// Sends without checking the rate limit; Answer filters beforehand. Times are stamped only if a
// message was built, and additional records are stamped too, since the group has seen them as
// well.
void MdnsResponder::SendMulticast(size_t index, RecordSet answers, RecordSet additional, uint32_t ttl,
                                  Time now)
{
    Socket& socket = m_sockets[index];
    uint8_t buffer[kBufferSize];
    const size_t n = Build(buffer, sizeof buffer, socket, Kind::Multicast, 0, answers, additional, {}, ttl);
    if (!n)
        return;
    m_sender.SendMulticast(index, buffer, n);
    for (int id = 0; id < kRecordCount; ++id)
        if (Has(answers | additional, id))
            socket.lastMulticast[id] = now;
}

// Returns the message length, or 0 when no requested answer is present or something does not fit.
// The counts go into the header before the records are written, so the conditions in count and in
// the writing loop must stay the same. TXT counts as one record however many entries it has.
size_t MdnsResponder::Build(uint8_t* buffer, size_t capacity, const Socket& socket, Kind kind, uint16_t id,
                            RecordSet answers, RecordSet additional, const std::vector<Question>& questions,
                            uint32_t ttl) const
{
    static constexpr RecordId kOrder[] = {kMeta, kPtr, kSrv, kA, kAaaa, kTxt};
    auto count = [&](RecordSet set)
    {
        uint16_t n = 0;
        for (RecordId r : kOrder)
            n = static_cast<uint16_t>(n + (Has(set, r) && Present(socket, r)));
        return n;
    };
    const uint16_t answerCount = count(answers);
    if (!answerCount || capacity < kDnsHeaderSize)
        return 0;
    // Multicast responses carry id 0, while a direct reply repeats the id of the query. The flags
    // 0x8400 mean a response (0x8000) with authoritative data (0x0400).
    uint8_t* pos = Write16(buffer, kind == Kind::Multicast ? 0 : id);
    pos = Write16(pos, 0x8400);
    pos = Write16(pos, static_cast<uint16_t>(questions.size()));
    pos = Write16(pos, answerCount);
    pos = Write16(pos, 0);
    pos = Write16(pos, count(additional));
    // Holds offsets into this one message for name compression, so each message needs a fresh
    // table that every name written to it shares.
    DnsNameTable table;
    for (const Question& q : questions)
    {
        pos = WriteDnsName(buffer, capacity, pos, q.name.data(), q.name.size(), &table);
        if (!pos || static_cast<size_t>(buffer + capacity - pos) < 4)
            return 0;
        pos = Write16(pos, q.type);
        pos = Write16(pos, q.rclass);
    }
    // The cache-flush bit says "these are all the data for this name": only for our own unique
    // records, and never to a plain resolver.
    const uint16_t uniqueClass =
        kind == Kind::Unicast ? static_cast<uint16_t>(MDNS_CLASS_IN | MDNS_CACHE_FLUSH) : MDNS_CLASS_IN;
    // Once a writer returns null for lack of room, the remaining records are skipped and the
    // function ends with 0.
    for (const RecordSet set : {answers, additional})
        for (RecordId r : kOrder)
        {
            if (!pos || !Has(set, r) || !Present(socket, r))
                continue;
            // Other responders publish records under the service type and meta names too, so those
            // two always go out with the plain class: a flush bit would make listeners discard the
            // others' entries.
            if (r == kTxt)
                pos = WriteTxtRecord(buffer, capacity, pos, m_txt, uniqueClass, ttl, &table);
            else
                pos = WriteDnsRecord(buffer, capacity, pos, *Record(socket, r),
                                     r == kMeta || r == kPtr ? MDNS_CLASS_IN : uniqueClass, ttl, &table);
        }
    return pos ? static_cast<size_t>(pos - buffer) : 0;
}

// Builds a query asking for any record under our two names, with the records we intend to publish
// in the authority section. That section is how a receiver, Answer included, recognises a probe.
size_t MdnsResponder::BuildProbe(uint8_t* buffer, size_t capacity, const Socket& socket) const
{
    // Must equal the number of records written below, with all TXT entries counting as one.
    uint16_t authority = 1; // SRV
    authority = static_cast<uint16_t>(authority + Present(socket, kA) + Present(socket, kAaaa) +
                                      Present(socket, kTxt));
    if (capacity < kDnsHeaderSize)
        return 0;
    uint8_t* pos = Write16(buffer, 0);
    pos = Write16(pos, 0);
    pos = Write16(pos, 2);
    pos = Write16(pos, 0);
    pos = Write16(pos, authority);
    pos = Write16(pos, 0);
    DnsNameTable table;
    for (const std::string* name : {&m_instance, &m_qualifiedHost})
    {
        pos = WriteDnsName(buffer, capacity, pos, name->data(), name->size(), &table);
        if (!pos || static_cast<size_t>(buffer + capacity - pos) < 4)
            return 0;
        pos = Write16(pos, MDNS_RECORDTYPE_ANY);
        // Answered to the group: several responders on one host share port 5353, and a unicast
        // answer would reach only one of them.
        pos = Write16(pos, MDNS_CLASS_IN);
    }
    for (RecordId r : {kSrv, kA, kAaaa})
        if (pos && Present(socket, r))
            pos = WriteDnsRecord(buffer, capacity, pos, *Record(socket, r), MDNS_CLASS_IN, kMulticastTtl, &table);
    if (pos)
        pos = WriteTxtRecord(buffer, capacity, pos, m_txt, MDNS_CLASS_IN, kMulticastTtl, &table);
    return pos ? static_cast<size_t>(pos - buffer) : 0;
}

// Tells whether a response holds a record that contradicts ours. Questions are stepped over first:
// a name, then four bytes of type and class. If they run past the end, the message is ignored and
// no conflict is reported.
bool MdnsResponder::Conflicts(const uint8_t* msg, size_t size) const
{
    size_t offset = kDnsHeaderSize;
    for (uint16_t i = 0, n = Read16(msg + 4); i < n; ++i)
        if (!SkipDnsName(msg, size, offset) || (offset += 4) > size)
            return false;
    struct Walk
    {
        const MdnsResponder* responder;
        bool conflict = false;
        static int OnRecord(int, const sockaddr*, size_t, MdnsEntryType, uint16_t, uint16_t type,
                            uint16_t rclass, uint32_t ttl, const void* data, size_t size, size_t nameOffset,
                            size_t, size_t recordOffset, size_t recordLength, void* user)
        {
            auto& walk = *static_cast<Walk*>(user);
            // A goodbye claims nothing.
            if (ttl == 0 || (rclass & 0x7FFF) != MDNS_CLASS_IN)
                return 0;
            // Each record overwrites the flag, so the walk has to stop at the first conflict;
            // otherwise a later harmless record would clear it.
            walk.conflict = walk.responder->ConflictingRecord(static_cast<const uint8_t*>(data), size, type,
                                                              nameOffset, recordOffset, recordLength);
            return walk.conflict ? 1 : 0;
        }
    } walk{this};
    // Answer, authority and additional records follow one another in the same format, so they are
    // walked as one run. The sum is taken in size_t because three 16-bit counts can reach 196605.
    const size_t counts = size_t{Read16(msg + 6)} + Read16(msg + 8) + Read16(msg + 10);
    ReadDnsRecords(-1, nullptr, 0, msg, size, offset, MDNS_ENTRYTYPE_ANSWER, 0, counts, Walk::OnRecord, &walk);
    return walk.conflict;
}

// A record under one of our names conflicts only if its data differs from ours, so our own
// multicasts looped back, or another responder's identical copy, do not cause a rename. Names are
// compared without regard to case, TXT data exactly. Types not handled here never conflict.
bool MdnsResponder::ConflictingRecord(const uint8_t* msg, size_t size, uint16_t type, size_t nameOffset,
                                      size_t dataOffset, size_t dataLength) const
{
    char text[257];
    size_t at = nameOffset;
    const MdnsString name = ReadDnsName(msg, size, at, text, sizeof text);
    if (NameIs(name, m_instance))
    {
        if (type == MDNS_RECORDTYPE_SRV)
        {
            uint16_t priority, weight, port;
            std::string target;
            // An SRV record under our instance name that cannot be parsed counts as a conflict.
            // Ours has priority and weight 0, as Rebuild leaves them, so any other value is
            // foreign.
            if (!ParseSrvRecord(msg, size, dataOffset, dataLength, priority, weight, port, target))
                return true;
            return priority != 0 || weight != 0 || port != m_port ||
                   !NameIs(target.data(), target.size(), m_qualifiedHost);
        }
        if (type == MDNS_RECORDTYPE_TXT)
            return dataLength != m_txtData.size() ||
                   (dataLength && std::memcmp(msg + dataOffset, m_txtData.data(), dataLength) != 0);
        return false;
    }
    if (!NameIs(name, m_qualifiedHost))
        return false;
    // An address of any of our interfaces is ours: several of them may share one link.
    if (type == MDNS_RECORDTYPE_A)
        return std::none_of(m_sockets.begin(), m_sockets.end(),
                            [&](const Socket& s)
                            {
                                return Present(s, kA) && dataLength == 4 &&
                                       std::memcmp(msg + dataOffset, &s.a.data.a.sin_addr, 4) == 0;
                            });
    // Like the A case, this reports a conflict when no socket has an address of this family,
    // because then the record cannot be ours.
    if (type == MDNS_RECORDTYPE_AAAA)
        return std::none_of(m_sockets.begin(), m_sockets.end(),
                            [&](const Socket& s)
                            {
                                return Present(s, kAaaa) && dataLength == 16 &&
                                       std::memcmp(msg + dataOffset, &s.aaaa.data.aaaa.sin6_addr, 16) == 0;
                            });
    return false;
}
