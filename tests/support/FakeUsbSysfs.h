#pragma once
// A fake /sys/bus/usb in a test's folder: devices/ with a folder per device and interface,
// drivers/ with a folder per driver, "driver" links as the kernel makes them. While the object
// lives, VNSM_USB_SYSFS_ROOT points at its devices/ folder.
#include <filesystem>
#include <string>

namespace vnsm_test
{
struct FakeUsbDevice
{
    std::string name = "1-1";
    std::string vendorId = "05ac"; // as the kernel writes them: four hex digits
    std::string productId = "12a8";
    std::string serial;
    std::string product = "iPhone";
    std::string ownDriver = "usb"; // empty: none bound
    std::string deviceClass = "00";
};

class FakeUsbSysfs
{
public:
    explicit FakeUsbSysfs(const std::filesystem::path& base);
    ~FakeUsbSysfs();
    FakeUsbSysfs(const FakeUsbSysfs&) = delete;
    FakeUsbSysfs& operator=(const FakeUsbSysfs&) = delete;

    std::filesystem::path Devices() const { return m_devices; }
    std::filesystem::path AddDevice(const FakeUsbDevice& device);
    // The interface "<device>:1.<number>"; `driver` empty: none bound.
    std::filesystem::path AddInterface(const std::string& device, int number, const std::string& driver);
    void Bind(const std::filesystem::path& folder, const std::string& driver);
    void Remove(const std::string& device);
    static void Write(const std::filesystem::path& file, const std::string& content);

private:
    std::filesystem::path m_devices;
    std::filesystem::path m_drivers;
    std::string m_previous;
    bool m_hadPrevious = false;
};
} // namespace vnsm_test
