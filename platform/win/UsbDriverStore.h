#pragma once
// Drivers the driver installer assigned to USB devices, kept in "usb/drivers.txt" under the
// machine-wide platform root (PlatformRoot::MachineFolder), so the program and PrepAgent see the
// same assignments. An assignment changes no kernel binding: it is what the device lists look at
// in place of the bound kernel driver, and removing the device node takes it away again. The
// installed copy of a driver's information file lives in "usb/inf" under the root.
#include "platform/win/UsbSysfs.h"

#include <string>
#include <vector>

struct UsbDriverAssignment
{
    std::string instanceId; // "USB\VID_vvvv&PID_pppp\<serial>", as UsbDriverStore::InstanceId
    std::string driver;     // the service name, such as "libusb0"
    std::string infPath;    // the installed information file; may be empty
};

namespace UsbDriverStore
{
// The device's instance id: its serial, or its sysfs name when it has none, after the ids.
std::string InstanceId(const UsbSysfsDevice& device);

// Every assignment; lines that are not well formed are skipped. Returns 0 or an errno value.
int Read(std::vector<UsbDriverAssignment>& assignments);
// The assignment of one instance id; false when there is none (or the store cannot be read).
bool Find(const std::string& instanceId, UsbDriverAssignment& assignment);
// Adds or replaces the assignment of its instance id. EINVAL for a field with a tab or a line
// break, or an empty id or driver. Returns 0 or an errno value.
int Assign(const UsbDriverAssignment& assignment);
// Takes the assignment of an instance id away; ENOENT when there was none.
int Remove(const std::string& instanceId);

// The folder of installed information files (made on demand by the installer).
std::string InfFolder();
} // namespace UsbDriverStore
