#pragma once
// USB devices as the kernel lists them under /sys/bus/usb/devices (VNSM_USB_SYSFS_ROOT points
// elsewhere, e.g. at a test's fake tree). Files that are missing, empty or malformed leave the
// matching fields unset; nothing here throws.
#include <cstdint>
#include <string>
#include <vector>

// One interface of a device: the sub-folder "<device>:<config>.<number>".
struct UsbSysfsInterface
{
    std::string name;
    std::uint8_t number = 0; // bInterfaceNumber
    std::string driver;      // the driver bound to it; empty when none
    std::string description; // its own string ("interface"), e.g. "ADB Interface"; may be empty
};

struct UsbSysfsDevice
{
    std::string name;   // "1-1.2", or "usb1" for a root hub
    std::string folder; // its sysfs folder
    bool hasIds = false;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    bool hasRevision = false;
    std::uint16_t revision = 0; // bcdDevice
    bool rootHub = false;
    int usbMajor = 0;         // from "version", e.g. 2 or 3
    std::string serial;       // printable ASCII only, else empty
    std::string manufacturer; // printable text, else empty
    std::string product;
    int busnum = 0; // with devnum: the device's node under /dev/bus/usb; 0 when unknown
    int devnum = 0;
    // The driver that stands for the whole device: for a device with a single interface the
    // interface's driver, else the device's own. Empty when none is bound.
    std::string driver;
    std::string boundName;    // the sysfs name bound to that driver (device or interface)
    std::string driverFolder; // the driver's sysfs folder (holds "unbind")
    std::string ownDriver;    // the driver bound to the device itself ("usb"); empty when none
    bool hub = false;         // bDeviceClass 09
    // Interfaces with a readable number, in the order of their numbers.
    std::vector<UsbSysfsInterface> interfaces;
};

namespace UsbSysfs
{
std::string Root();

// Every device (not interface) under the root, ordered by name.
std::vector<UsbSysfsDevice> List();

// The device's node that user programs (adb) open: $VNSM_USB_DEVFS_ROOT, else /dev/bus/usb,
// then "BBB/DDD"; empty when bus or device number is unknown.
std::string DeviceNodePath(const UsbSysfsDevice& device);
// The node exists and this user may read and write it: without that no user program can talk
// to the device (on Linux the missing udev rule is what a missing driver is elsewhere).
bool DeviceNodeUsable(const UsbSysfsDevice& device);

// Detaches the device's standing driver ("unbind"); returns 0 or an errno value.
int Unbind(const UsbSysfsDevice& device);
} // namespace UsbSysfs
