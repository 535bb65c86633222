#include "prepagent/UsbDriverVerbs.h"

#include "platform/win/PlatformRoot.h"
#include "prepagent/AgentExitCode.h"
#include "utility/TextConv.h"
#include "utility/UsbDeviceInfo.h"
#include "utility/WdiHelperAliases.h"

#include <cstdio>

namespace
{
constexpr std::uint16_t kAppleVendorId = 0x05AC;

// ASCII only: a serial is hexadecimal, and no other letter may change under a locale.
std::wstring UpperAscii(std::wstring text)
{
    for (wchar_t& c : text)
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - 32);
    return text;
}
} // namespace

bool IsValidSerial(const std::wstring& serial)
{
    if (serial.empty() || serial.size() > 64)
        return false;
    for (wchar_t c : serial)
        if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F') || c == L'-'))
            return false;
    return true;
}

int InstallDriverVerb(const std::wstring& serial)
{
    if (!IsValidSerial(serial))
    {
        std::printf("--serial must be 1 to 64 hexadecimal digits or dashes\n");
        return kAgentBadOption;
    }
    const std::string wanted = WideToUtf8(UpperAscii(serial));
    const auto devices = ListWdiDevicesBySerial(kAppleVendorId, 0);
    const auto group = devices.find(wanted);
    if (group == devices.end() || group->second.empty())
    {
        std::printf("no Apple device with the serial %s\n", wanted.c_str());
        return kAgentNoDevice;
    }

    // The node a system driver runs is the one to take over; otherwise the first one.
    const WdiDeviceRecord* chosen = nullptr;
    int best = 0;
    for (const WdiDeviceRecord& record : group->second)
    {
        const int priority = CWdiHelper::GetDriverClass(record) == CWdiHelper::kSystemDriver ? 3 : 2;
        if (priority > best)
        {
            best = priority;
            chosen = &record;
        }
    }
    if (chosen->driver == "libusb0")
    {
        std::printf("libusb0 is already the driver of %s\n", wanted.c_str());
        return kAgentFailed;
    }

    // Prepared in the machine folder, which only root can change: the agent's own folder is
    // usually the user's, and root must neither leave files there nor write through its links.
    const std::string folder = PlatformRoot::MachinePath("usb_driver");
    wdi_options_prepare_driver prepare{};
    prepare.driver_type = WDI_LIBUSB0;
    wdi_options_install_driver install{};
    install.hWnd = nullptr;
    install.install_filter_driver = 0;
    install.pending_install_timeout = 60;
    const int result = InstallWdiDriver(*chosen, folder, "iphone_qv.inf", prepare, install);
    if (result != WDI_SUCCESS)
    {
        std::printf("driver installation failed: %d\n", result);
        return kAgentFailed;
    }
    return kAgentDone;
}

int UninstallDriverVerb()
{
    for (const UsbDeviceInfo& device : EnumUsbDevices())
    {
        if (device.serviceName == L"libusb0" && device.vendorId == kAppleVendorId)
            RemoveUsbDevice(device);
    }
    return kAgentFailed;
}
