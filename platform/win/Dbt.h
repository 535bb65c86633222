#pragma once
// Device-change notices for a window: WM_DEVICECHANGE with DBT_DEVICEARRIVAL or
// DBT_DEVICEREMOVECOMPLETE when a device of the registered interface class (USB devices only)
// comes or goes. The kernel's uevents (NETLINK_KOBJECT_UEVENT) are watched on a thread of the
// registration, which posts the notices; lParam is 0. $VNSM_UEVENT_SOCKET names a Unix datagram
// socket to listen on instead, where a test sends uevents in the kernel's format.
#include "platform/win/Guid.h"
#include "platform/win/Handle.h"
#include "platform/win/WinTypes.h"

#include <cstddef>

using HDEVNOTIFY = void*;

constexpr DWORD DEVICE_NOTIFY_WINDOW_HANDLE = 0x0;
constexpr DWORD DBT_DEVTYP_DEVICEINTERFACE = 0x5;
constexpr WPARAM DBT_DEVNODES_CHANGED = 0x0007;
constexpr WPARAM DBT_DEVICEARRIVAL = 0x8000;
constexpr WPARAM DBT_DEVICEREMOVECOMPLETE = 0x8004;

struct DEV_BROADCAST_DEVICEINTERFACE_W
{
    DWORD dbcc_size;
    DWORD dbcc_devicetype;
    DWORD dbcc_reserved;
    GUID dbcc_classguid;
    wchar_t dbcc_name[1];
};

// {A5DCBF10-6530-11D2-901F-00C04FB951ED}
constexpr GUID GUID_DEVINTERFACE_USB_DEVICE{
    0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

// `filter` must be a DEV_BROADCAST_DEVICEINTERFACE_W of the USB device class and the recipient a
// window; null (with the last error) otherwise or when the uevent socket cannot be opened.
HDEVNOTIFY RegisterDeviceNotificationW(HANDLE recipient, void* filter, DWORD flags);
// Ends the watch; no notice is posted after it returns.
BOOL UnregisterDeviceNotification(HDEVNOTIFY handle);

namespace DeviceNotify
{
// The notice a uevent stands for: DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE for a USB
// device ("usb" / "usb_device") added or removed, else 0.
WPARAM FromUevent(const char* data, std::size_t size);
} // namespace DeviceNotify
