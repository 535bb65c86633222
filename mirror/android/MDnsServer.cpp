#include "mirror/android/MDnsServer.h"

#include "mirror/android/MdnsMessage.h"
#include "mirror/android/MdnsSocket.h"
#include "utility/NetAdapter.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr size_t kMaxSockets = 32;
// Only a stop ends the wait early; the bound keeps a lost wake-up harmless.
constexpr int kWaitMs = 250;

MdnsString Text(const std::string& s)
{
    return {s.data(), s.size()};
}

struct ServiceSocket
{
    int sock = -1;
    MdnsRecord a;
    MdnsRecord aaaa;
};

// What the thread announces, built once from its arguments.
struct Service
{
    std::string serviceType;
    std::string instance;
    std::string qualifiedHost;
    std::vector<std::pair<std::string, std::string>> txtEntries;
    MdnsRecord ptr;
    MdnsRecord srv;
    std::vector<MdnsRecord> txt;
    ServiceSocket sockets[kMaxSockets];
    size_t socketCount = 0;
};

MdnsRecord AddressRecord(const Service& s, uint32_t type)
{
    MdnsRecord r;
    r.name = Text(s.qualifiedHost);
    r.type = type;
    return r;
}

size_t OpenMdnsServiceSockets(Service& service)
{
    size_t& count = service.socketCount;
    for (const NetAdapterInfo& adapter : GetNetAdapters())
    {
        if (adapter.operStatus != IfOperStatusUp || adapter.tunnelType == TUNNEL_TYPE_TEREDO)
            continue;
        for (size_t i = 0; i < adapter.ipv4.size() && count < kMaxSockets; ++i)
        {
            sockaddr_in address = adapter.ipv4[i];
            address.sin_port = htons(MDNS_PORT);
            const int sock = OpenMdnsSocket4(&address);
            if (sock < 0)
                continue;
            ServiceSocket& s = service.sockets[count++];
            s.sock = sock;
            s.a = AddressRecord(service, MDNS_RECORDTYPE_A);
            s.a.data.a = adapter.ipv4[i];
            s.a.data.a.sin_port = 0;
            s.aaaa = AddressRecord(service, MDNS_RECORDTYPE_AAAA);
            if (i < adapter.ipv6.size())
                s.aaaa.data.aaaa = adapter.ipv6[i];
        }
        const unsigned index = ::if_nametoindex(adapter.adapterName.c_str());
        for (size_t j = 0; j < adapter.ipv6.size() && count < kMaxSockets; ++j)
        {
            sockaddr_in6 address = adapter.ipv6[j];
            address.sin6_port = htons(MDNS_PORT);
            address.sin6_flowinfo = 0;
            address.sin6_scope_id = 0;
            const int sock = OpenMdnsSocket6(&address, index);
            if (sock < 0)
                continue;
            ServiceSocket& s = service.sockets[count++];
            s.sock = sock;
            s.aaaa = AddressRecord(service, MDNS_RECORDTYPE_AAAA);
            s.aaaa.data.aaaa = adapter.ipv6[j];
            s.a = AddressRecord(service, MDNS_RECORDTYPE_A);
            if (j < adapter.ipv4.size())
                s.a.data.a = adapter.ipv4[j];
        }
    }
    return count;
}

bool NameIs(const MdnsString& name, const std::string& text)
{
    if (name.length != text.size())
        return false;
    for (size_t i = 0; i < name.length; ++i)
    {
        char x = name.str[i], y = text[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

// The socket's address records that exist, then the TXT records.
std::vector<MdnsRecord> Additional(const Service& service, const ServiceSocket& socket, bool withSrv,
                                   bool withA, bool withAaaa)
{
    std::vector<MdnsRecord> records;
    if (withSrv)
        records.push_back(service.srv);
    if (withA && socket.a.data.a.sin_family == AF_INET)
        records.push_back(socket.a);
    if (withAaaa && socket.aaaa.data.aaaa.sin6_family == AF_INET6)
        records.push_back(socket.aaaa);
    records.insert(records.end(), service.txt.begin(), service.txt.end());
    return records;
}

struct AnswerContext
{
    Service* service;
    ServiceSocket* socket;
};

int AnswerMdnsQuestion(int sock, const sockaddr* from, size_t addrlen, MdnsEntryType, uint16_t queryId,
                       uint16_t rtype, uint16_t rclass, uint32_t, const void* data, size_t size,
                       size_t nameOffset, size_t, size_t, size_t, void* userData)
{
    auto& ctx = *static_cast<AnswerContext*>(userData);
    const Service& service = *ctx.service;
    const ServiceSocket& socket = *ctx.socket;
    char text[257];
    size_t offset = nameOffset;
    const MdnsString name = ReadDnsName(data, size, offset, text, sizeof text);
    if (rtype != MDNS_RECORDTYPE_PTR && rtype != MDNS_RECORDTYPE_SRV && rtype != MDNS_RECORDTYPE_A &&
        rtype != MDNS_RECORDTYPE_AAAA && rtype != MDNS_RECORDTYPE_ANY)
        return 0;
    const bool any = rtype == MDNS_RECORDTYPE_ANY;
    MdnsRecord answer;
    std::vector<MdnsRecord> additional;
    const std::string meta = MDNS_SERVICES_QUERY;
    if (NameIs(name, meta))
    {
        if (rtype != MDNS_RECORDTYPE_PTR && !any)
            return 0;
        answer.name = Text(meta);
        answer.type = MDNS_RECORDTYPE_PTR;
        answer.data.ptrName = Text(service.serviceType);
    }
    else if (NameIs(name, service.serviceType))
    {
        if (rtype != MDNS_RECORDTYPE_PTR && !any)
            return 0;
        answer = service.ptr;
        additional = Additional(service, socket, true, true, true);
    }
    else if (NameIs(name, service.instance))
    {
        if (rtype != MDNS_RECORDTYPE_SRV && !any)
            return 0;
        answer = service.srv;
        additional = Additional(service, socket, false, true, true);
    }
    else if (NameIs(name, service.qualifiedHost))
    {
        const bool hasA = socket.a.data.a.sin_family == AF_INET;
        const bool hasAaaa = socket.aaaa.data.aaaa.sin6_family == AF_INET6;
        if ((rtype == MDNS_RECORDTYPE_A || any) && hasA)
        {
            answer = socket.a;
            additional = Additional(service, socket, false, false, true);
        }
        else if ((rtype == MDNS_RECORDTYPE_AAAA || any) && hasAaaa)
        {
            answer = socket.aaaa;
            additional = Additional(service, socket, false, true, false);
        }
        else
            return 0;
    }
    else
        return 0;

    uint8_t buffer[1024];
    if (rclass & MDNS_UNICAST_RESPONSE)
        MdnsAnswerUnicast(sock, from, addrlen, buffer, sizeof buffer, queryId, rtype, name, answer, {},
                          additional);
    else
        MdnsAnswerMulticast(sock, buffer, sizeof buffer, answer, {}, additional);
    return 0;
}
} // namespace

MDnsServer::MDnsServer()
{
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

MDnsServer::~MDnsServer()
{
    RequestStop();
    if (m_thread.joinable())
        m_thread.join();
    if (m_wake >= 0)
        ::close(m_wake);
}

void MDnsServer::Start(const std::string& hostName, const std::string& serviceType,
                       const std::map<std::string, std::string>& txt, uint16_t port)
{
    if (m_thread.joinable())
        m_thread.join();
    // A wake-up meant for the thread that ended must not end the new one.
    uint64_t drained;
    while (m_wake >= 0 && ::read(m_wake, &drained, sizeof drained) > 0)
    {
    }
    m_stop = false;
    m_thread =
        std::thread([this, hostName, serviceType, txt, port] { Run(hostName, serviceType, txt, port); });
}

void MDnsServer::RequestStop()
{
    m_stop = true;
    const uint64_t one = 1;
    if (m_wake >= 0)
    {
        ssize_t written = ::write(m_wake, &one, sizeof one);
        (void)written;
    }
}

bool MDnsServer::Run(std::string hostName, std::string serviceType, std::map<std::string, std::string> txt,
                     uint16_t port)
{
    Service service;
    service.serviceType = serviceType;
    if (service.serviceType.empty() || service.serviceType.back() != '.')
        service.serviceType += '.';
    // A dotted computer name would split the instance into several labels.
    const std::string host = hostName.substr(0, hostName.find('.'));
    service.instance = host + "." + service.serviceType;
    service.qualifiedHost = host + ".local.";
    service.ptr.name = Text(service.serviceType);
    service.ptr.type = MDNS_RECORDTYPE_PTR;
    service.ptr.data.ptrName = Text(service.instance);
    service.srv.name = Text(service.instance);
    service.srv.type = MDNS_RECORDTYPE_SRV;
    service.srv.data.port = port;
    service.srv.data.srvName = Text(service.qualifiedHost);
    service.txtEntries.assign(txt.begin(), txt.end());
    for (const auto& [key, value] : service.txtEntries)
    {
        MdnsRecord r;
        r.name = Text(service.instance);
        r.type = MDNS_RECORDTYPE_TXT;
        r.data.key = Text(key);
        r.data.value = Text(value);
        service.txt.push_back(r);
    }

    const size_t count = OpenMdnsServiceSockets(service);
    IMDnsStatusListener* listener = m_listener;
    if (listener)
        listener->OnMDnsStatus(count > 0);
    if (count == 0)
        return false;

    std::vector<uint8_t> buffer(2048);
    for (size_t i = 0; i < count; ++i)
    {
        const auto additional = Additional(service, service.sockets[i], true, true, true);
        MdnsAnnounce(service.sockets[i].sock, buffer.data(), buffer.size(), service.ptr, {}, additional);
    }

    pollfd fds[kMaxSockets + 1];
    while (!m_stop)
    {
        for (size_t i = 0; i < count; ++i)
            fds[i] = {service.sockets[i].sock, POLLIN, 0};
        fds[count] = {m_wake, POLLIN, 0};
        const int ready = ::poll(fds, count + 1, kWaitMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            break;
        for (size_t i = 0; i < count && !m_stop; ++i)
        {
            if (!(fds[i].revents & POLLIN))
                continue;
            AnswerContext ctx{&service, &service.sockets[i]};
            ReceiveMdnsQuestions(service.sockets[i].sock, buffer.data(), buffer.size(), AnswerMdnsQuestion,
                                 &ctx);
        }
    }

    for (size_t i = 0; i < count; ++i)
    {
        const auto additional = Additional(service, service.sockets[i], true, true, true);
        MdnsGoodbye(service.sockets[i].sock, buffer.data(), buffer.size(), service.ptr, {}, additional);
        CloseMdnsSocket(service.sockets[i].sock);
    }
    return true;
}
