/*
 * Announces a service by multicast DNS and answers questions about it from a thread of its own.
 * Start launches Run, which opens a socket for each usable adapter address, registers it with the
 * responder and then loops: Tick tells when something is next due, poll sleeps until then, and
 * datagrams from the local link go to the responder, which replies through SocketSender. Other
 * threads reach the loop only through m_stop and the eventfd m_wake. RequestStop must come before
 * another Start, which otherwise waits for the running loop to end.
 */
#include "mirror/android/MDnsServer.h"

#include "mirror/android/MdnsLinkFilter.h"
#include "mirror/android/MdnsMessage.h"
#include "mirror/android/MdnsResponder.h"
#include "mirror/android/MdnsSocket.h"
#include "utility/NetAdapter.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <poll.h>
#include <pthread.h>
#include <random>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace
{
// Also sizes the poll array in Run, which has one more slot for the wake-up descriptor.
constexpr size_t kMaxSockets = 32;
// A probe due later than this is looked at again then (poll's timeout is an int).
constexpr long long kLongestWaitMs = 24LL * 3600 * 1000;
// How often a stop is looked for when there is no eventfd to interrupt the sleep.
constexpr int kNoWakeWaitMs = 250;
// The first probe waits a random part of this, so that hosts starting together do not collide.
constexpr int kFirstProbeSpreadMs = 250;

struct ServiceSocket
{
    int sock = -1;
};

// Maps the responder's socket numbers to descriptors. It refers to the vector in Run, so it sees
// sockets opened after its construction and must not outlive that vector.
class SocketSender : public IMdnsSender
{
public:
    explicit SocketSender(const std::vector<ServiceSocket>& sockets) : m_sockets(sockets) {}
    void SendMulticast(size_t socket, const void* message, size_t length) override
    {
        SendMdnsMulticast(m_sockets[socket].sock, message, length);
    }
    void SendUnicast(size_t socket, const sockaddr* to, size_t toLength, const void* message,
                     size_t length) override
    {
        SendMdnsUnicast(m_sockets[socket].sock, to, toLength, message, length);
    }

private:
    const std::vector<ServiceSocket>& m_sockets;
};

// A socket's position in the vector is its number in the responder, so push_back and AddSocket
// must stay paired and in the same order; an address whose socket fails to open is left out of
// both.
void OpenMdnsServiceSockets(std::vector<ServiceSocket>& sockets, MdnsResponder& responder)
{
    for (const NetAdapterInfo& adapter : GetNetAdapters())
    {
        if (adapter.operStatus != IfOperStatusUp || adapter.tunnelType == TUNNEL_TYPE_TEREDO)
            continue;
        const unsigned index = ::if_nametoindex(adapter.adapterName.c_str());
        for (size_t i = 0; i < adapter.ipv4.size() && sockets.size() < kMaxSockets; ++i)
        {
            // Changed in a copy, so the responder below gets the adapter's address as it was
            // listed.
            sockaddr_in address = adapter.ipv4[i];
            address.sin_port = htons(MDNS_PORT);
            const int sock = OpenMdnsSocket4(&address);
            if (sock < 0)
                continue;
            sockets.push_back({sock});
            // Addresses of the two families are paired by position, with a zeroed one where the
            // other list is shorter. With two IPv4 addresses and one IPv6, the second IPv4 socket
            // gets a zeroed IPv6 address.
            responder.AddSocket(adapter.ipv4[i], i < adapter.ipv6.size() ? adapter.ipv6[i] : sockaddr_in6{});
        }
        for (size_t j = 0; j < adapter.ipv6.size() && sockets.size() < kMaxSockets; ++j)
        {
            sockaddr_in6 address = adapter.ipv6[j];
            address.sin6_port = htons(MDNS_PORT);
            address.sin6_flowinfo = 0;
            address.sin6_scope_id = 0;
            const int sock = OpenMdnsSocket6(&address, index);
            if (sock < 0)
                continue;
            sockets.push_back({sock});
            responder.AddSocket(j < adapter.ipv4.size() ? adapter.ipv4[j] : sockaddr_in{}, adapter.ipv6[j]);
        }
    }
}

int FirstProbeDelayMs()
{
    std::random_device seed;
    return std::uniform_int_distribution<int>(0, kFirstProbeSpreadMs)(seed);
}
} // namespace

MDnsServer::MDnsServer()
{
    // Non-blocking, so the loops that drain it end when it is empty. If the call fails, m_wake is
    // -1 and Run falls back to short waits.
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

MDnsServer::~MDnsServer()
{
    // The order matters: the thread must have ended before m_wake is closed, since it polls that
    // descriptor, and destroying a joinable std::thread would terminate the program.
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
    // Cleared only after the join; any earlier, the old thread could miss its stop and the join
    // would not return.
    m_stop = false;
    // The arguments are captured by copy because the caller's references may be gone while the
    // thread still runs.
    m_thread =
        std::thread(
            [this, hostName, serviceType, txt, port]
            {
                // Named for whoever looks at the program's threads (top, powertop, /proc).
                pthread_setname_np(pthread_self(), "mdns");
                Run(hostName, serviceType, txt, port);
            });
}

void MDnsServer::Wake()
{
    const uint64_t one = 1;
    if (m_wake >= 0)
    {
        // A write can be refused only when the counter is nearly full; it is then readable anyway,
        // so the wake-up is not lost.
        ssize_t written = ::write(m_wake, &one, sizeof one);
        (void)written;
    }
}

void MDnsServer::RequestStop()
{
    // Set before the wake-up; the other way round the loop could drain it, still find m_stop false
    // and go back to sleep.
    m_stop = true;
    Wake();
}

bool MDnsServer::Run(std::string hostName, std::string serviceType, std::map<std::string, std::string> txt,
                     uint16_t port)
{
    std::vector<ServiceSocket> sockets;
    sockets.reserve(kMaxSockets);
    SocketSender sender(sockets);
    MdnsResponder responder(hostName, serviceType, txt, port, sender);
    OpenMdnsServiceSockets(sockets, responder);
    const size_t count = sockets.size();
    IMDnsClock* clock = m_clock;
    auto now = [clock] { return clock ? clock->Now() : std::chrono::steady_clock::now(); };
    if (count > 0)
        responder.Begin(now(), std::chrono::milliseconds(FirstProbeDelayMs()));
    IMDnsStatusListener* listener = m_listener;
    // Called on this thread, once per run and before the first datagram is read.
    if (listener)
        listener->OnMDnsStatus(count > 0);
    if (count == 0)
        return false;

    const MdnsLinkFilter link = MdnsLinkFilter::FromSystem();
    std::vector<uint8_t> buffer(2048);
    pollfd fds[kMaxSockets + 1];
    while (!m_stop)
    {
        const auto at = now();
        const auto next = responder.Tick(at);
        // Asleep until a datagram, a wake-up or the next probe; once announced, nothing is due
        // until a question comes. A test's clock moves only with a wake-up.
        int timeout = -1;
        // The time left is rounded up: 0.4 ms becomes 1, while 0 would make the loop spin until
        // the probe is due. With kNever the timeout stays -1 and poll sleeps without limit.
        if (next <= at)
            timeout = 0;
        else if (!clock && next != MdnsResponder::kNever)
            timeout = static_cast<int>(std::min<long long>(
                std::chrono::ceil<std::chrono::milliseconds>(next - at).count(), kLongestWaitMs));
        // Without a wake of its own (the system refused one) a stop is seen within a bounded wait.
        if (m_wake < 0 && (timeout < 0 || timeout > kNoWakeWaitMs))
            timeout = kNoWakeWaitMs;
        for (size_t i = 0; i < count; ++i)
            fds[i] = {sockets[i].sock, POLLIN, 0};
        // poll skips a negative descriptor and sets its revents to 0, so this slot needs no
        // special case when there is no eventfd.
        fds[count] = {m_wake, POLLIN, 0};
        const int ready = ::poll(fds, count + 1, timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            break;
        // Left unread, the eventfd would stay readable and each poll would return at once.
        if (fds[count].revents & POLLIN)
        {
            uint64_t drained;
            while (::read(m_wake, &drained, sizeof drained) > 0)
            {
            }
        }
        // Takes one datagram per socket in a pass; poll reports the socket again if more are
        // waiting, so a busy one cannot hold up the others or a stop.
        for (size_t i = 0; i < count && !m_stop; ++i)
        {
            if (!(fds[i].revents & POLLIN))
                continue;
            MdnsDatagramInfo info;
            const ssize_t n = ReceiveMdnsDatagram(sockets[i].sock, buffer.data(), buffer.size(), info);
            if (n <= 0)
                continue;
            const auto* from = reinterpret_cast<const sockaddr*>(&info.from);
            if (!link.OnLink(info.interfaceIndex, from, info.fromLength))
                continue;
            // The index is the socket's number in the responder, so a reply can leave by the
            // socket that received the question.
            responder.OnDatagram(i, buffer.data(), static_cast<size_t>(n), from, info.fromLength, info.toGroup,
                                 now());
        }
    }

    // Must run while the sockets are open, because the responder's sender uses their descriptors.
    // A failed poll also ends up here.
    responder.Goodbye();
    for (const ServiceSocket& s : sockets)
        CloseMdnsSocket(s.sock);
    return true;
}
