#pragma once
// The querying side of multicast DNS: a one-shot query and a DNS-SD service enumeration over
// the PC's adapters, with the readers of their responses.
#include "mirror/android/MdnsMessage.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct MdnsResultEntry
{
    std::string ptrName;
    std::string recordName;
    uint16_t recordType = 0;
    sockaddr_in6 from{}; // an IPv4 or IPv6 address record, by its family
    sockaddr_in a{};
    sockaddr_in6 aaaa{};
    std::map<std::string, std::string> txt;
    uint16_t srvPriority = 0, srvWeight = 0, srvPort = 0;
    std::string srvName;
};

constexpr size_t kMaxMdnsSockets = 32;

// A socket per address of every up, non-Teredo adapter (IPv4 first), bound to `port` (0: any);
// the number opened into `sockets`.
size_t OpenMdnsClientSockets(int* sockets, size_t maxSockets, uint16_t port);
// The query id, or -1.
int SendMdnsQuery(int sock, uint16_t type, const char* name, size_t nameLength, void* buffer, size_t capacity,
                  uint16_t queryId);
int SendMdnsDiscovery(int sock);
// The 46 bytes of the DNS-SD enumeration question.
size_t BuildMdnsDiscovery(void* buffer, size_t capacity);
size_t BuildMdnsQuery(void* buffer, size_t capacity, uint16_t type, const char* name, size_t nameLength,
                      uint16_t queryId, bool unicastResponse);

// Hands `count` records at `offset` to the callback; the number handed over. `offset` moves on.
size_t ReadDnsRecords(int sock, const sockaddr* from, size_t addrlen, const void* message, size_t length,
                      size_t& offset, MdnsEntryType entry, uint16_t queryId, size_t count,
                      MdnsRecordCallback callback, void* userData, bool* complete = nullptr);
size_t ParseMdnsResponse(int sock, const sockaddr* from, size_t addrlen, const void* message, size_t length,
                         MdnsRecordCallback callback, void* userData, int queryId);
size_t ParseMdnsDiscovery(int sock, const sockaddr* from, size_t addrlen, const void* message, size_t length,
                          MdnsRecordCallback callback, void* userData);
size_t ReceiveMdnsResponse(int sock, void* buffer, size_t capacity, MdnsRecordCallback callback,
                           void* userData, int queryId);
size_t ReceiveMdnsDiscovery(int sock, void* buffer, size_t capacity, MdnsRecordCallback callback,
                            void* userData);

std::vector<std::pair<std::string, std::string>> ParseTxtStrings(const void* data, size_t size,
                                                                 size_t maxPairs);
sockaddr_in ParseARecord(const void* message, size_t offset, size_t length);
sockaddr_in6 ParseAaaaRecord(const void* message, size_t offset, size_t length);
bool ParseSrvRecord(const void* message, size_t size, size_t offset, size_t length, uint16_t& priority,
                    uint16_t& weight, uint16_t& port, std::string& target);
bool ParsePtrRecord(const void* message, size_t size, size_t offset, size_t length, std::string& target);

// The callback of both clients: `userData` is a std::vector<MdnsResultEntry>.
int CollectMdnsResult(int sock, const sockaddr* from, size_t addrlen, MdnsEntryType entry, uint16_t queryId,
                      uint16_t rtype, uint16_t rclass, uint32_t ttl, const void* data, size_t size,
                      size_t nameOffset, size_t nameLength, size_t recordOffset, size_t recordLength,
                      void* userData);

// Asks once and gathers the answers until `waitMs` passes with nothing more.
std::vector<MdnsResultEntry> MdnsQueryOnce(const std::string& name, uint16_t type, int waitMs);
std::vector<MdnsResultEntry> MdnsDiscoverServices(int waitMs);

// "1.2.3.4:5", "[::1]:5", or the address alone when the port is 0; empty on failure.
std::string FormatSockAddr(const sockaddr* address, size_t addrlen);
