#pragma once
// What the mDNS responder says for one service, apart from its thread and sockets: it probes for
// its names before announcing them, answers the questions of one query datagram with at most one
// response each way, multicasts a record at most once a second, and takes a new label when
// another host holds its names. Everything it sends goes through an IMdnsSender.
#include "mirror/android/MdnsMessage.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class IMdnsSender
{
public:
    virtual void SendMulticast(size_t socket, const void* message, size_t length) = 0;
    virtual void SendUnicast(size_t socket, const sockaddr* to, size_t toLength, const void* message,
                             size_t length) = 0;

protected:
    ~IMdnsSender() = default;
};

class MdnsResponder
{
public:
    using Time = std::chrono::steady_clock::time_point;
    static constexpr Time kNever = Time::max();
    static constexpr size_t kMaxLabel = 63;
    // The label of a computer whose name gives none.
    static constexpr const char* kFallbackLabel = "VNScreenMirroring";

    MdnsResponder(const std::string& hostName, const std::string& serviceType,
                  const std::map<std::string, std::string>& txt, uint16_t port, IMdnsSender& sender);
    MdnsResponder(const MdnsResponder&) = delete;
    MdnsResponder& operator=(const MdnsResponder&) = delete;

    // One per socket, in socket order: the addresses answered on it (family 0: none).
    void AddSocket(const sockaddr_in& a, const sockaddr_in6& aaaa);
    // The first probe goes out `delay` after `now`.
    void Begin(Time now, std::chrono::milliseconds delay);
    // Sends what is due at `now`; returns when something is due next (kNever: nothing).
    Time Tick(Time now);
    // One datagram received on `socket` from an on-link peer; `toGroup` when it was multicast.
    void OnDatagram(size_t socket, const void* data, size_t size, const sockaddr* from, size_t fromLength,
                    bool toGroup, Time now);
    // The goodbye on every socket, when the names were announced.
    void Goodbye();

    bool Announced() const { return m_state == State::Announced; }
    const std::string& Instance() const { return m_instance; }

    // The host name's first label cut to 63 bytes at a character boundary; a fixed label when
    // that leaves nothing.
    static std::string HostLabel(const std::string& hostName);

private:
    enum RecordId
    {
        kMeta,
        kPtr,
        kSrv,
        kA,
        kAaaa,
        kTxt,
        kRecordCount
    };
    using RecordSet = unsigned;
    enum class Kind
    {
        Multicast,
        Unicast, // to a full mDNS querier (port 5353)
        Legacy   // to a plain DNS resolver: its id and question, no cache-flush
    };
    enum class State
    {
        Probing,
        Announced
    };
    struct Socket
    {
        MdnsRecord a;
        MdnsRecord aaaa;
        Time lastMulticast[kRecordCount];
    };
    struct Question
    {
        std::string name;
        uint16_t type;
        uint16_t rclass;
    };
    struct Reply;

    void Rebuild();
    void Rename(Time now);
    bool Present(const Socket& socket, RecordId id) const;
    const MdnsRecord* Record(const Socket& socket, RecordId id) const;
    void Answer(size_t socket, const uint8_t* msg, size_t size, const sockaddr* from, size_t fromLength,
                bool toGroup, Time now);
    void Rows(const Socket& socket, const MdnsString& name, uint16_t type, RecordSet& answers,
              RecordSet& additional) const;
    bool Conflicts(const uint8_t* msg, size_t size) const;
    bool ConflictingRecord(const uint8_t* msg, size_t size, uint16_t type, size_t nameOffset,
                           size_t dataOffset, size_t dataLength) const;
    size_t Build(uint8_t* buffer, size_t capacity, const Socket& socket, Kind kind, uint16_t id,
                 RecordSet answers, RecordSet additional, const std::vector<Question>& questions,
                 uint32_t ttl) const;
    size_t BuildProbe(uint8_t* buffer, size_t capacity, const Socket& socket) const;
    void SendMulticast(size_t socket, RecordSet answers, RecordSet additional, uint32_t ttl, Time now);

    IMdnsSender& m_sender;
    std::string m_base;
    std::string m_label;
    std::string m_serviceType;
    std::string m_instance;
    std::string m_qualifiedHost;
    uint16_t m_port;
    std::vector<std::pair<std::string, std::string>> m_txtEntries;
    std::vector<MdnsRecord> m_txt;
    std::vector<uint8_t> m_txtData; // our TXT record's data as it goes on the wire
    MdnsRecord m_meta;
    MdnsRecord m_ptr;
    MdnsRecord m_srv;
    std::vector<Socket> m_sockets;
    State m_state = State::Probing;
    int m_probesSent = 0;
    unsigned m_conflicts = 0;
    Time m_next = kNever;
};
