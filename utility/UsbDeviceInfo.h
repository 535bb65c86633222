#pragma once
// The USB device nodes of the system with their class, driver service and ids, and removal of
// nodes together with their driver's information file (on Linux: the nodes come from sysfs, a
// removal unbinds the node's driver, and kernel drivers have no information file).
#include "platform/win/SetupApi.h"

#include <cstdint>
#include <string>
#include <vector>

struct UsbDeviceInfo
{
    std::wstring className;
    GUID classGuid{};
    std::wstring serviceName; // the driver's service, such as "libusb0"
    std::uint16_t productId = 0;
    std::uint16_t vendorId = 0;

    bool operator==(const UsbDeviceInfo& other) const;
};

bool GetDeviceRegistryProperty(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property,
                               std::vector<BYTE>& bytes);

// Ids from a hardware id such as "USB\VID_05AC&PID_12A8&REV_0510"; 0 when there is none.
std::uint16_t ParseUsbVid(const std::wstring& hardwareId);
std::uint16_t ParseUsbPid(const std::wstring& hardwareId);

// Every USB node that has a class, class GUID, hardware id and service, in enumeration order.
std::vector<UsbDeviceInfo> EnumUsbDevices();

// Removes every node equal to `wanted`.
void RemoveUsbDevices(const UsbDeviceInfo& wanted);
// The same under the name the setup agent uses.
inline void RemoveUsbDevice(const UsbDeviceInfo& wanted)
{
    RemoveUsbDevices(wanted);
}

BOOL GetInstalledDriverInfo(HDEVINFO set, SP_DEVINFO_DATA* device, SP_DRVINFO_DATA_W* driver);
