#pragma once
// The iPhones and iPads on USB: their UDIDs, names and whether they run the libusb0 driver that
// QuickTime mirroring needs, and the installation of that driver. Scans run on a worker task of
// the device page; GetDevices and Stop on the UI thread.
#include "mirror/ios/IPhoneDeviceInfo.h"
#include "utility/AnonymousPipe.h"
#include "utility/WdiHelper.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace IOS
{
class UsbDeviceScanner
{
public:
    static constexpr std::uint16_t kAppleVendorId = 1452; // 0x05AC

    // Reads a device's name through usbmuxd by its lookup id: true when a lockdown session was
    // opened (paired); `name` is replaced only when the device told it.
    using Namer = std::function<bool(const std::string& lookupId, std::wstring& name)>;
    // libimobiledevice's usbmuxd road.
    static bool ReadDeviceName(const std::string& lookupId, std::wstring& name);

    UsbDeviceScanner();
    ~UsbDeviceScanner();
    UsbDeviceScanner(const UsbDeviceScanner&) = delete;
    UsbDeviceScanner& operator=(const UsbDeviceScanner&) = delete;

    // Lists the devices and replaces the device list; always true.
    bool ScanDevices();
    std::vector<IPhoneDeviceInfo> GetDevices();
    // Another road to the names (before the first scan).
    void SetNamer(Namer namer) { m_namer = std::move(namer); }
    // A scan in progress still runs to its end.
    void Stop() { m_quit = true; }

    // Appends what waits in the pipe, without blocking.
    static void ReadPipe(std::stringstream& text, HANDLE pipe);

    // Puts libusb0 on the device: 0 installed (or no such device), 1 already there (or failed).
    int InstallDriver(const std::wstring& udid);

private:
    std::vector<IPhoneDeviceInfo> m_devices;
    std::mutex m_lock;
    CAnonymousPipe m_pipe;
    CWdiHelper m_wdi;
    std::atomic<bool> m_quit{false};
    Namer m_namer = &UsbDeviceScanner::ReadDeviceName;
};
} // namespace IOS
