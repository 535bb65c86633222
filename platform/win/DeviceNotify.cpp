/*
 * Turns kernel uevents into WM_DEVICECHANGE messages for one window. Registration checks the
 * filter, opens a socket and an eventfd, and starts a thread that waits on both; each accepted
 * datagram goes through DeviceNotify::FromUevent, and a nonzero result is posted to the window.
 * The Watch behind the returned handle is filled in before the thread starts and, once it runs, is
 * freed only after unregistration has joined it, so it carries no lock.
 */
#include "platform/win/Dbt.h"

#include "platform/win/WinError.h"
#include "platform/win/WinUser.h"

#include <linux/netlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

namespace
{
// One registration. The HDEVNOTIFY given to the caller is a pointer to it, so the handle is dead
// once unregistered.
struct Watch
{
    HWND window = nullptr;
    int socket = -1;
    int wake = -1; // eventfd: ends the thread
    bool netlink = false;
    std::string path; // the test socket's file
    std::thread thread;
};

// Returns a bound socket or -1, and reports its kind through `netlink`. `bound` is set only once
// the test socket's file exists, so an empty path later means there is nothing to unlink.
int OpenSocket(bool& netlink, std::string& bound)
{
    if (const char* path = std::getenv("VNSM_UEVENT_SOCKET"); path && *path)
    {
        netlink = false;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // Leaves room for the terminating NUL that strcpy writes too.
        if (std::strlen(path) >= sizeof(addr.sun_path))
            return -1;
        std::strcpy(addr.sun_path, path);
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        ::unlink(path);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
        {
            ::close(fd);
            return -1;
        }
        bound = path;
        return fd;
    }
    netlink = true;
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    if (fd < 0)
        return -1;
    sockaddr_nl addr{};
    addr.nl_family = AF_NETLINK;
    addr.nl_groups = 1; // the kernel's own uevents
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

void Run(Watch* w)
{
    char buffer[8192];
    pollfd fds[2] = {{w->socket, POLLIN, 0}, {w->wake, POLLIN, 0}};
    for (;;)
    {
        if (::poll(fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        // Looked at before the socket, so a stop request wins over uevents still queued.
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        sockaddr_nl from{};
        socklen_t fromSize = sizeof(from);
        const ssize_t n = ::recvfrom(w->socket, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from),
                                     &fromSize);
        if (n <= 0)
            continue;
        // Only the kernel speaks on this group; anything another process sends is not a device.
        if (w->netlink && from.nl_pid != 0)
            continue;
        if (const WPARAM kind = DeviceNotify::FromUevent(buffer, static_cast<size_t>(n)))
            PostMessageW(w->window, WM_DEVICECHANGE, kind, 0);
    }
}
} // namespace

WPARAM DeviceNotify::FromUevent(const char* data, std::size_t size)
{
    if (!data || size == 0)
        return 0;
    const std::string_view all(data, size);
    // "action@devpath", then "KEY=value" fields, each ended by a NUL.
    std::string_view action, subsystem, devtype;
    // The first field is only checked for its '@'; the action comes from the ACTION key.
    // "add@/devices/x" followed by ACTION=add, SUBSYSTEM=usb and DEVTYPE=usb_device gives
    // DBT_DEVICEARRIVAL.
    bool header = true;
    for (size_t at = 0; at < all.size();)
    {
        size_t end = all.find('\0', at);
        if (end == std::string_view::npos)
            end = all.size();
        const std::string_view field = all.substr(at, end - at);
        at = end + 1;
        if (header)
        {
            header = false;
            if (field.find('@') == std::string_view::npos)
                return 0; // udev's relayed form or noise
            continue;
        }
        const size_t eq = field.find('=');
        if (eq == std::string_view::npos)
            continue;
        const std::string_view key = field.substr(0, eq), value = field.substr(eq + 1);
        if (key == "ACTION")
            action = value;
        else if (key == "SUBSYSTEM")
            subsystem = value;
        else if (key == "DEVTYPE")
            devtype = value;
    }
    // The DEVTYPE test drops the uevents of a device's interfaces, which would otherwise give
    // several notices for one plug.
    if (subsystem != "usb" || devtype != "usb_device")
        return 0;
    if (action == "add")
        return DBT_DEVICEARRIVAL;
    if (action == "remove")
        return DBT_DEVICEREMOVECOMPLETE;
    return 0;
}

HDEVNOTIFY RegisterDeviceNotificationW(HANDLE recipient, void* filter, DWORD flags)
{
    auto* f = static_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(filter);
    HWND window = static_cast<HWND>(recipient);
    if (flags != DEVICE_NOTIFY_WINDOW_HANDLE || !f || f->dbcc_devicetype != DBT_DEVTYP_DEVICEINTERFACE ||
        f->dbcc_classguid != GUID_DEVINTERFACE_USB_DEVICE || !IsWindow(window))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* w = new Watch;
    w->window = window;
    w->socket = OpenSocket(w->netlink, w->path);
    w->wake = ::eventfd(0, EFD_CLOEXEC);
    if (w->socket < 0 || w->wake < 0)
    {
        if (w->socket >= 0)
            ::close(w->socket);
        if (w->wake >= 0)
            ::close(w->wake);
        delete w;
        SetLastError(ERROR_GEN_FAILURE);
        return nullptr;
    }
    w->thread = std::thread(Run, w);
    return w;
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY handle)
{
    auto* w = static_cast<Watch*>(handle);
    if (!w)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Run never reads the count back, so the eventfd stays readable and the thread sees it even if
    // it is busy with a uevent now.
    const std::uint64_t one = 1;
    (void)!::write(w->wake, &one, sizeof(one));
    // Must come before the closes and the delete: Run uses the descriptors and the Watch until it
    // returns.
    w->thread.join();
    ::close(w->socket);
    ::close(w->wake);
    if (!w->path.empty())
        ::unlink(w->path.c_str());
    delete w;
    return TRUE;
}
