/*
 * Builds a list of USB devices by walking the sysfs device folder and reading small attribute
 * files and "driver" links. List calls ReadDevice for each entry that is not an interface, and
 * ReadDevice gathers ids, texts, interfaces and the driver binding. Missing or malformed
 * attributes leave their field unset rather than dropping the device. Unbind works from the driver
 * folder and bound name recorded at that time, so it needs a recently listed device.
 */
#include "platform/win/UsbSysfs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Attribute files are short; anything longer is not an attribute we understand.
constexpr size_t kMaxAttribute = 4096;

bool ReadAttribute(const std::string& path, std::string& value)
{
    value.clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // One byte larger than the limit, so that a file which is too long can be told from one of
    // exactly kMaxAttribute bytes.
    char buf[kMaxAttribute + 1];
    size_t got = 0;
    while (got <= kMaxAttribute)
    {
        ssize_t n = read(fd, buf + got, sizeof buf - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    if (got > kMaxAttribute)
        return false;
    value.assign(buf, got);
    // Sysfs ends its values with a line break, which would make the exact comparisons and length
    // checks of the callers fail.
    while (!value.empty() && (value.back() == '\n' || value.back() == ' ' || value.back() == '\r'))
        value.pop_back();
    return true;
}

// Needs exactly four digits in either case: "1d6b" gives 0x1D6B. `out` is written only on success.
bool ParseHex4(const std::string& text, std::uint16_t& out)
{
    if (text.size() != 4)
        return false;
    unsigned v = 0;
    for (char c : text)
    {
        int d = (c >= '0' && c <= '9')   ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
        if (d < 0)
            return false;
        v = (v << 4) | static_cast<unsigned>(d);
    }
    out = static_cast<std::uint16_t>(v);
    return true;
}

// Serials become part of device ids: printable ASCII without blanks or separators, or nothing.
std::string CleanSerial(const std::string& text)
{
    // One unsuitable character drops the whole serial, and UsbDriverStore::InstanceId then uses
    // the sysfs name. Bytes above 0x7F are refused whether char is signed (negative, so below the
    // blank) or unsigned (above "~").
    for (char c : text)
        if (c <= ' ' || c > '~' || c == '\\' || c == '&')
            return {};
    return text;
}

std::string CleanText(const std::string& text)
{
    // The cast lets UTF-8 through; where char is signed, its bytes would otherwise be negative and
    // count as control characters.
    for (char c : text)
        if (static_cast<unsigned char>(c) < ' ')
            return {};
    return text;
}

// stat follows symbolic links, which matters because the entries of the sysfs device list are
// links to the real folders.
bool IsFolder(const std::string& path)
{
    struct stat st
    {
    };
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return names;
    while (dirent* e = readdir(dir))
    {
        std::string n = e->d_name;
        if (n != "." && n != "..")
            names.push_back(n);
    }
    closedir(dir);
    // readdir promises no order, so sorting keeps lists the same between calls. The order is by
    // bytes: "1-10" comes before "1-2".
    std::sort(names.begin(), names.end());
    return names;
}

// The driver bound to a sysfs folder: the last part of its "driver" link, and the folder the
// link points at.
bool BoundDriver(const std::string& folder, std::string& name, std::string& driverFolder)
{
    char target[PATH_MAX];
    // readlink adds no terminator, so one byte is held back for it. A missing link means that no
    // driver is bound.
    ssize_t n = readlink((folder + "/driver").c_str(), target, sizeof target - 1);
    if (n <= 0)
        return false;
    target[n] = '\0';
    std::string link(target);
    while (!link.empty() && link.back() == '/')
        link.pop_back();
    size_t slash = link.find_last_of('/');
    name = slash == std::string::npos ? link : link.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return false;
    // A relative target is relative to the folder holding the link. For "../../drivers/usbhid" the
    // name is "usbhid" and the ".." parts stay in the path for the kernel to resolve.
    driverFolder = link[0] == '/' ? link : folder + "/" + link;
    return true;
}

bool ParseHex2(const std::string& text, std::uint8_t& out)
{
    std::uint16_t v = 0;
    // Padding to four digits reuses the other parser: "0a" becomes "000a", which is 10.
    if (text.size() != 2 || !ParseHex4("00" + text, v))
        return false;
    out = static_cast<std::uint8_t>(v);
    return true;
}

bool ReadDevice(const std::string& root, const std::string& name, UsbSysfsDevice& d)
{
    d.name = name;
    d.folder = root + "/" + name;
    if (!IsFolder(d.folder))
        return false;
    std::string value;
    std::uint16_t vid = 0, pid = 0;
    // Both ids must parse before either is stored, so hasIds never stands for half a pair.
    if (ReadAttribute(d.folder + "/idVendor", value) && ParseHex4(value, vid) &&
        ReadAttribute(d.folder + "/idProduct", value) && ParseHex4(value, pid))
    {
        d.hasIds = true;
        d.vendorId = vid;
        d.productId = pid;
    }
    if (ReadAttribute(d.folder + "/bcdDevice", value) && ParseHex4(value, d.revision))
        d.hasRevision = true;
    d.rootHub = name.rfind("usb", 0) == 0;
    if (ReadAttribute(d.folder + "/version", value))
        d.usbMajor = std::atoi(value.c_str());
    if (ReadAttribute(d.folder + "/serial", value))
        d.serial = CleanSerial(value);
    if (ReadAttribute(d.folder + "/manufacturer", value))
        d.manufacturer = CleanText(value);
    if (ReadAttribute(d.folder + "/product", value))
        d.product = CleanText(value);
    if (ReadAttribute(d.folder + "/busnum", value))
        d.busnum = std::atoi(value.c_str());
    if (ReadAttribute(d.folder + "/devnum", value))
        d.devnum = std::atoi(value.c_str());
    // The class is compared as text, so the leading zero matters.
    d.hub = d.rootHub || (ReadAttribute(d.folder + "/bDeviceClass", value) && value == "09");
    std::string own, ownFolder;
    if (BoundDriver(d.folder, own, ownFolder))
        d.ownDriver = own;

    // Interfaces are the sub-folders "<bus>-<port>:<config>.<interface>" (a root hub "usbN"
    // has "N-0:1.0"); child devices below a hub have no colon in their names.
    std::vector<std::string> interfaces;
    for (const auto& e : FolderEntries(d.folder))
        if (e.find(':') != std::string::npos && IsFolder(d.folder + "/" + e))
            interfaces.push_back(e);
    for (const auto& e : interfaces)
    {
        UsbSysfsInterface i;
        i.name = e;
        std::string driver, unused;
        // An interface without a readable number is left out of d.interfaces, yet its folder still
        // counts in `interfaces` for the choice of driver below.
        if (!ReadAttribute(d.folder + "/" + e + "/bInterfaceNumber", value) || !ParseHex2(value, i.number))
            continue;
        if (BoundDriver(d.folder + "/" + e, driver, unused))
            i.driver = driver;
        if (ReadAttribute(d.folder + "/" + e + "/interface", value))
            i.description = CleanText(value);
        d.interfaces.push_back(std::move(i));
    }
    // Numeric order replaces name order; the stable sort keeps name order for equal numbers.
    std::stable_sort(d.interfaces.begin(), d.interfaces.end(),
                     [](const UsbSysfsInterface& a, const UsbSysfsInterface& b)
                     { return a.number < b.number; });
    // Decides which binding Unbind will release. With a single interface it is that interface's
    // driver, with a bound name such as "1-2:1.0". With none or several it is the driver of the
    // device itself, bound as "1-2". Without a binding boundName stays empty, even if a lone
    // interface is unbound while the device has a driver of its own.
    if (interfaces.size() == 1)
    {
        if (BoundDriver(d.folder + "/" + interfaces[0], d.driver, d.driverFolder))
            d.boundName = interfaces[0];
    }
    else if (BoundDriver(d.folder, d.driver, d.driverFolder))
        d.boundName = name;
    return true;
}
} // namespace

std::string UsbSysfs::Root()
{
    const char* root = std::getenv("VNSM_USB_SYSFS_ROOT");
    return root && *root ? std::string(root) : std::string("/sys/bus/usb/devices");
}

std::vector<UsbSysfsDevice> UsbSysfs::List()
{
    std::vector<UsbSysfsDevice> devices;
    const std::string root = Root();
    for (const auto& name : FolderEntries(root))
    {
        if (name.find(':') != std::string::npos)
            continue; // an interface, listed beside its device
        UsbSysfsDevice d;
        // An entry that is not a folder, or that vanished since the listing, is skipped.
        if (ReadDevice(root, name, d))
            devices.push_back(std::move(d));
    }
    return devices;
}

std::string UsbSysfs::DeviceNodePath(const UsbSysfsDevice& device)
{
    // The limits keep each number to three digits, so the tail has a fixed length of 8 characters.
    // Bus 1, device 4 gives "/dev/bus/usb/001/004". Text that atoi cannot read becomes 0 and ends
    // here as well.
    if (device.busnum <= 0 || device.devnum <= 0 || device.busnum > 999 || device.devnum > 999)
        return {};
    const char* env = std::getenv("VNSM_USB_DEVFS_ROOT");
    const std::string root = env && *env ? std::string(env) : std::string("/dev/bus/usb");
    char tail[16];
    std::snprintf(tail, sizeof(tail), "/%03d/%03d", device.busnum, device.devnum);
    return root + tail;
}

bool UsbSysfs::DeviceNodeUsable(const UsbSysfsDevice& device)
{
    const std::string path = DeviceNodePath(device);
    // Both rights are required, and access tests them for the real user id, not the effective one.
    return !path.empty() && access(path.c_str(), R_OK | W_OK) == 0;
}

int UsbSysfs::Unbind(const UsbSysfsDevice& device)
{
    // A device without a recorded binding is answered before any file is opened.
    if (device.driver.empty() || device.boundName.empty())
        return ENODEV;
    int fd = open((device.driverFolder + "/unbind").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int err = 0;
    ssize_t n;
    // Only a write interrupted by a signal is repeated.
    do
        n = write(fd, device.boundName.data(), device.boundName.size());
    while (n < 0 && errno == EINTR);
    if (n < 0)
        err = errno;
    else if (static_cast<size_t>(n) != device.boundName.size())
        err = EIO;
    // The error was stored before this, since close may change errno.
    close(fd);
    return err;
}
