#include "prepagent/UsbDriverVerbs.h"

#include "prepagent/AgentExitCode.h"
#include "utility/UsbDeviceInfo.h"

namespace
{
constexpr std::uint16_t kAppleVendorId = 0x05AC;
} // namespace

int UninstallDriverVerb()
{
    for (const UsbDeviceInfo& device : EnumUsbDevices())
    {
        if (device.serviceName == L"libusb0" && device.vendorId == kAppleVendorId)
            RemoveUsbDevice(device);
    }
    return kAgentFailed;
}
