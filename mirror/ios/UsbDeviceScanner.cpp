/*
 * Lists the Apple devices on USB, asks usbmuxd for their names and puts the libusb0 driver on a
 * chosen one. ScanDevices gathers its result in a local list and takes the lock only to swap it
 * in, so GetDevices never waits for a name lookup and never sees half a scan. InstallDriver does
 * not use that list: it enumerates again and finds the device by UDID.
 */
#include "mirror/ios/UsbDeviceScanner.h"

#include "platform/win/DebugOutput.h"
#include "utility/FilePath.h"
#include "utility/TranslateText.h"
#include "utility/winutil/WinUtil.h"

#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>

#include <cstdlib>
#include <strings.h>

namespace IOS
{
namespace
{
constexpr int kPrioritySystemDriver = 3;
constexpr int kPriorityOther = 2;

std::wstring AsciiLower(std::wstring text)
{
    for (auto& c : text)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    return text;
}
} // namespace

bool UsbDeviceScanner::ReadDeviceName(const std::string& lookupId, std::wstring& name)
{
    idevice_t device = nullptr;
    if (idevice_new_with_options(&device, lookupId.c_str(), IDEVICE_LOOKUP_USBMUX) != IDEVICE_E_SUCCESS)
        return false;
    bool paired = false;
    lockdownd_client_t client = nullptr;
    // The handshake needs a valid pairing, so its success alone counts as paired, even when
    // reading the name then fails.
    if (lockdownd_client_new_with_handshake(device, &client, "idevicename") == LOCKDOWN_E_SUCCESS)
    {
        paired = true;
        char* deviceName = nullptr;
        if (lockdownd_get_device_name(client, &deviceName) == LOCKDOWN_E_SUCCESS && deviceName)
            name = WinUtil::Utf8ToUnicode(deviceName);
        // The library allocates the name for the caller to free; after a failure the pointer is
        // still null, which free accepts.
        std::free(deviceName);
        lockdownd_client_free(client);
    }
    idevice_free(device);
    return paired;
}

UsbDeviceScanner::UsbDeviceScanner() = default;

UsbDeviceScanner::~UsbDeviceScanner()
{
    m_pipe.Close();
}

bool UsbDeviceScanner::ScanDevices()
{
    std::vector<IPhoneDeviceInfo> found;
    for (const auto& [serial, nodes] : m_wdi.ListDevices(kAppleVendorId, 0))
    {
        IPhoneDeviceInfo info;
        info.udid = WinUtil::Utf8ToUnicode(serial);
        for (const auto& node : nodes)
            info.libusb0 = node.driver == "libusb0";
        std::wstring lookup;
        // A 24-character serial lacks the hyphen usbmuxd expects after the eighth character:
        // 00008101001234567890ABCD is looked up as 00008101-001234567890ABCD. The listed UDID
        // stays without the hyphen, as InstallDriver compares it with the raw serial.
        if (info.udid.size() == 24)
            lookup = info.udid.substr(0, 8) + L"-" + info.udid.substr(8);
        else
        {
            info.udid = AsciiLower(info.udid);
            lookup = info.udid;
        }
        // Set before the lookup, so the UDID remains as the name when the device does not tell its
        // own.
        info.name = info.udid;
        info.paired = m_namer(WinUtil::UnicodeToUtf8(lookup), info.name);
        if (!info.libusb0)
            info.name += TranslateText(L"text", L"(未安装驱动)");
        found.push_back(std::move(info));
    }
    std::lock_guard lock(m_lock);
    m_devices = std::move(found);
    return true;
}

std::vector<IPhoneDeviceInfo> UsbDeviceScanner::GetDevices()
{
    std::lock_guard lock(m_lock);
    return m_devices;
}

void UsbDeviceScanner::ReadPipe(std::stringstream& text, HANDLE pipe)
{
    DWORD available = 0;
    // Peeking first keeps ReadFile from blocking on an empty pipe; a broken pipe also ends here,
    // with nothing appended.
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0)
        return;
    std::string bytes(available, '\0');
    DWORD done = 0;
    if (!ReadFile(pipe, bytes.data(), available, &done, nullptr))
        return;
    // The read may deliver fewer bytes than were announced, and the unused zeros must not reach
    // the text.
    bytes.resize(done);
    text << bytes;
}

int UsbDeviceScanner::InstallDriver(const std::wstring& udid)
{
    const auto devices = m_wdi.ListDevices(kAppleVendorId, 0);
    const std::string wanted = WinUtil::UnicodeToUtf8(udid);
    auto group = devices.find(wanted);
    // A scan holds some UDIDs in lower case; the serial may be upper case.
    for (auto it = devices.begin(); group == devices.end() && it != devices.end(); ++it)
        if (strcasecmp(it->first.c_str(), wanted.c_str()) == 0)
            group = it;
    if (group == devices.end())
    {
        OutputDebugStringW((L"InstallDriver: no device " + udid).c_str());
        return 0;
    }

    const WdiDeviceRecord* chosen = nullptr;
    int best = 0;
    for (const auto& node : group->second)
    {
        const int priority = CWdiHelper::GetDriverClass(node) == CWdiHelper::kSystemDriver
                                 ? kPrioritySystemDriver
                                 : kPriorityOther;
        // Strictly greater, so the first of equals wins: priorities 2, 3, 3 choose the second
        // node. As best starts at 0, a group with at least one node yields a choice.
        if (priority > best)
        {
            best = priority;
            chosen = &node;
        }
    }
    if (!chosen || chosen->driver == "libusb0")
    {
        OutputDebugStringW((L"InstallDriver: libusb0 already on " + udid).c_str());
        return 1;
    }

    std::wstring folder;
    GetModuleDir(folder);
    folder += L"usb_driver";
    // Value-initialised, so the options not named here are zero or null.
    wdi_options_prepare_driver prepare{};
    prepare.driver_type = WDI_LIBUSB0;
    wdi_options_install_driver install{};
    install.hWnd = nullptr;
    install.install_filter_driver = 0;
    install.pending_install_timeout = 60;
    const int code =
        m_wdi.InstallDriver(*chosen, WinUtil::UnicodeToUtf8(folder), "iphone_qv.inf", prepare, install);
    OutputDebugStringW((L"InstallDriver: libwdi result " + std::to_wstring(code) + L" for " + udid).c_str());
    return code != 0 ? 1 : 0;
}
} // namespace IOS
