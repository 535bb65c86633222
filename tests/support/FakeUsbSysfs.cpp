/*
 * Builds a directory tree shaped like the kernel's USB device and driver folders and points an
 * environment variable at it. The constructor makes both roots; AddDevice and AddInterface then
 * fill in attribute files and leave the driver link to Bind. A device has to be added before its
 * interfaces if it is to have its own attributes.
 */
#include "tests/support/FakeUsbSysfs.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

namespace vnsm_test
{
FakeUsbSysfs::FakeUsbSysfs(const fs::path& base) : m_devices(base / "devices"), m_drivers(base / "drivers")
{
    fs::create_directories(m_devices);
    fs::create_directories(m_drivers);
    // The flag keeps a variable that was set but empty apart from one that was not set, so the
    // destructor can restore either case.
    if (const char* v = std::getenv("VNSM_USB_SYSFS_ROOT"))
    {
        m_previous = v;
        m_hadPrevious = true;
    }
    setenv("VNSM_USB_SYSFS_ROOT", m_devices.c_str(), 1);
}

FakeUsbSysfs::~FakeUsbSysfs()
{
    if (m_hadPrevious)
        setenv("VNSM_USB_SYSFS_ROOT", m_previous.c_str(), 1);
    else
        unsetenv("VNSM_USB_SYSFS_ROOT");
}

fs::path FakeUsbSysfs::AddDevice(const FakeUsbDevice& device)
{
    const fs::path dir = m_devices / device.name;
    fs::create_directories(dir);
    Write(dir / "idVendor", device.vendorId + "\n");
    Write(dir / "idProduct", device.productId + "\n");
    Write(dir / "bDeviceClass", device.deviceClass + "\n");
    // An empty serial leaves the file out altogether instead of writing a blank one.
    if (!device.serial.empty())
        Write(dir / "serial", device.serial + "\n");
    if (!device.product.empty())
        Write(dir / "product", device.product + "\n");
    if (!device.ownDriver.empty())
        Bind(dir, device.ownDriver);
    return dir;
}

fs::path FakeUsbSysfs::AddInterface(const std::string& device, int number, const std::string& driver)
{
    char name[16];
    std::snprintf(name, sizeof name, ":1.%d", number);
    const fs::path dir = m_devices / device / (device + name);
    fs::create_directories(dir);
    char hex[8];
    // The folder name takes the number in decimal and the attribute in hex: interface 10 of 1-1 is
    // 1-1:1.10 and holds 0a.
    std::snprintf(hex, sizeof hex, "%02x\n", number);
    Write(dir / "bInterfaceNumber", hex);
    if (!driver.empty())
        Bind(dir, driver);
    return dir;
}

void FakeUsbSysfs::Bind(const fs::path& folder, const std::string& driver)
{
    fs::create_directories(m_drivers / driver);
    if (!fs::exists(m_drivers / driver / "unbind"))
        Write(m_drivers / driver / "unbind", "");
    // The target is relative to the folder holding the link, such as ../../drivers/usb for a
    // device. An existing link makes this call throw, so a folder can be bound only once.
    fs::create_directory_symlink(fs::relative(m_drivers / driver, folder), folder / "driver");
}

void FakeUsbSysfs::Remove(const std::string& device)
{
    // Interface folders lie inside the device's folder and go with it; driver links are removed
    // without being followed, so the driver folders stay.
    fs::remove_all(m_devices / device);
}

void FakeUsbSysfs::Write(const fs::path& file, const std::string& content)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
}
} // namespace vnsm_test
