/*
 * Reports IPv4 address and link changes from an rtnetlink socket to a callback, and answers
 * one-off queries for an interface's state and the address table. Starting a watch opens the
 * socket and an eventfd and hands both to a thread, which turns kernel messages into interface
 * rows. Cancelling signals the eventfd, joins the thread and only then closes the descriptors and
 * frees the shared state. The notification handle is the IpWatch pointer itself, not an entry in
 * the WinHandle table, so CloseHandle cannot end a watch.
 */
#include "platform/win/IpHelper.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ifaddrs.h>
#include <thread>
#include <vector>

namespace
{
// The state of one watch, owned by whoever holds the handle. What the thread reads is set before
// it starts and left alone until it has ended, so no lock is needed.
struct IpWatch
{
    PIPINTERFACE_CHANGE_CALLBACK callback = nullptr;
    void* context = nullptr;
    bool initial = false;
    int socket = -1;
    int wake = -1; // eventfd: ends the thread
    std::thread thread;
};

// Up with a carrier, by the interface's flags; false when it is gone.
bool IsConnected(unsigned index, bool* exists)
{
    char name[IF_NAMESIZE] = {};
    *exists = ::if_indextoname(index, name) != nullptr;
    if (!*exists)
        return false;
    // The ioctl needs a socket to be issued on; nothing is sent through it.
    const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // *exists is already true here, so a failure from this point on reads as an interface that is
    // not connected, not as one that is gone.
    if (sock < 0)
        return false;
    ifreq request{};
    // Copying one byte less than the field holds leaves the terminator from the zeroed request in
    // place.
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    const bool ok = ::ioctl(sock, SIOCGIFFLAGS, &request) == 0;
    ::close(sock);
    return ok && (request.ifr_flags & IFF_UP) && (request.ifr_flags & IFF_RUNNING);
}

// The row lives on this stack frame, so a callback must copy what it wants to keep.
void Report(IpWatch* w, unsigned index, bool connected, MIB_NOTIFICATION_TYPE type)
{
    MIB_IPINTERFACE_ROW row;
    row.Family = AF_INET;
    row.InterfaceIndex = index;
    row.Connected = connected ? 1 : 0;
    w->callback(w->context, &row, type);
}

void HandleMessage(IpWatch* w, const nlmsghdr* h)
{
    switch (h->nlmsg_type)
    {
    case RTM_NEWADDR:
    case RTM_DELADDR:
    {
        // The stated length must cover the payload struct before its fields are read.
        if (h->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg)))
            return;
        const auto* a = static_cast<const ifaddrmsg*>(NLMSG_DATA(h));
        if (a->ifa_family != AF_INET)
            return;
        bool exists = false;
        // An address message carries no link flags, so they are asked for separately. If the
        // interface has gone by then, the row says not connected.
        const bool connected = IsConnected(a->ifa_index, &exists);
        Report(w, a->ifa_index, connected, h->nlmsg_type == RTM_NEWADDR ? MibAddInstance : MibDeleteInstance);
        return;
    }
    case RTM_NEWLINK:
    case RTM_DELLINK:
    {
        if (h->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg)))
            return;
        const auto* i = static_cast<const ifinfomsg*>(NLMSG_DATA(h));
        // Link messages bring the flags with them, so no query is needed.
        const bool connected = (i->ifi_flags & IFF_UP) && (i->ifi_flags & IFF_RUNNING);
        Report(w, static_cast<unsigned>(i->ifi_index), connected,
               h->nlmsg_type == RTM_NEWLINK ? MibParameterNotification : MibDeleteInstance);
        return;
    }
    default:
        return;
    }
}

void WatchAddresses(IpWatch* w)
{
    // Called on this thread, so it comes before any change report, possibly even before the
    // starting call has stored the handle for its caller.
    if (w->initial)
        w->callback(w->context, nullptr, MibInitialNotification);
    // Aligned because the message headers are read in place.
    alignas(nlmsghdr) char buffer[16384];
    pollfd fds[2] = {{w->socket, POLLIN, 0}, {w->wake, POLLIN, 0}};
    for (;;)
    {
        if (::poll(fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        // Tested before the socket, so a cancel is not delayed by messages still waiting.
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        sockaddr_nl from{};
        socklen_t fromSize = sizeof(from);
        const ssize_t n =
            ::recvfrom(w->socket, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
        // Only the kernel speaks for the interfaces; what another process sends is ignored.
        if (n <= 0 || from.nl_pid != 0)
            continue;
        int left = static_cast<int>(n);
        // One datagram can hold several messages; NLMSG_NEXT lowers `left` as it advances, and
        // NLMSG_OK stops at a truncated one.
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left))
            HandleMessage(w, h);
    }
}
} // namespace

DWORD NotifyIpInterfaceChange(ADDRESS_FAMILY family, PIPINTERFACE_CHANGE_CALLBACK callback, void* callerContext,
                              BOOLEAN initialNotification, HANDLE* notificationHandle)
{
    if (!callback || !notificationHandle || (family != AF_INET && family != AF_UNSPEC))
        return ERROR_INVALID_PARAMETER;
    const int sock = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (sock < 0)
        return ERROR_GEN_FAILURE;
    sockaddr_nl addr{};
    addr.nl_family = AF_NETLINK;
    addr.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_LINK;
    const int wake = ::eventfd(0, EFD_CLOEXEC);
    // The socket is bound before the thread exists, so changes from here on queue up until the
    // thread reads them.
    if (wake < 0 || ::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
    {
        ::close(sock);
        if (wake >= 0)
            ::close(wake);
        return ERROR_GEN_FAILURE;
    }
    auto* w = new IpWatch;
    w->callback = callback;
    w->context = callerContext;
    w->initial = initialNotification != 0;
    w->socket = sock;
    w->wake = wake;
    // Started last, since the thread reads the fields set above at once.
    w->thread = std::thread(WatchAddresses, w);
    *notificationHandle = w;
    return NO_ERROR;
}

DWORD CancelMibChangeNotify2(HANDLE notificationHandle)
{
    auto* w = static_cast<IpWatch*>(notificationHandle);
    if (!w || notificationHandle == INVALID_HANDLE_VALUE)
        return ERROR_INVALID_HANDLE;
    // An eventfd takes writes of eight bytes, hence the 64-bit type.
    const std::uint64_t one = 1;
    (void)!::write(w->wake, &one, sizeof(one));
    // Waits for a callback still running. Closing the descriptors before this would let the thread
    // poll numbers the system may have given to something else.
    w->thread.join();
    ::close(w->socket);
    ::close(w->wake);
    delete w;
    return NO_ERROR;
}

DWORD GetIpInterfaceEntry(PMIB_IPINTERFACE_ROW row)
{
    if (!row)
        return ERROR_INVALID_PARAMETER;
    bool exists = false;
    const bool connected = IsConnected(row->InterfaceIndex, &exists);
    if (!exists)
        return ERROR_NOT_FOUND;
    // Only Connected is refreshed; the row's other fields stay as the caller set them.
    row->Connected = connected ? 1 : 0;
    return NO_ERROR;
}

DWORD GetIpAddrTable(MIB_IPADDRTABLE* table, ULONG* size, BOOL)
{
    if (!size)
        return ERROR_INVALID_PARAMETER;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return ERROR_GEN_FAILURE;
    std::vector<MIB_IPADDRROW> rows;
    for (ifaddrs* i = list; i; i = i->ifa_next)
    {
        // getifaddrs lists interfaces without an address too, with a null ifa_addr. An interface
        // with several IPv4 addresses gives one row for each.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
            continue;
        MIB_IPADDRROW row{};
        row.dwAddr = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
        row.dwIndex = ::if_nametoindex(i->ifa_name);
        if (i->ifa_netmask)
            row.dwMask = reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr;
        row.dwBCastAddr = 1;
        row.dwReasmSize = 65535;
        row.wType = 1; // primary
        rows.push_back(row);
    }
    ::freeifaddrs(list);
    // Room for one row is asked for even when there is none, as the struct declares one. With
    // 24-byte rows, three need 4 + 3 * 24 = 76 bytes and an empty table needs 28.
    const size_t count = rows.empty() ? 1 : rows.size();
    const ULONG needed = static_cast<ULONG>(offsetof(MIB_IPADDRTABLE, table) + count * sizeof(MIB_IPADDRROW));
    // Addresses can appear between the sizing call and the next one, so a caller must be ready to
    // be told a larger size again.
    if (!table || *size < needed)
    {
        *size = needed;
        return ERROR_INSUFFICIENT_BUFFER;
    }
    table->dwNumEntries = static_cast<DWORD>(rows.size());
    if (!rows.empty())
        std::memcpy(table->table, rows.data(), rows.size() * sizeof(MIB_IPADDRROW));
    return NO_ERROR;
}
