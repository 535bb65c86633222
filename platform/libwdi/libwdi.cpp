/*
 * Lists USB devices as a linked list and prepares and installs driver information files for them.
 * Listing joins the sysfs devices with the assignments in the driver store, so an installed driver
 * shows up in the next list. The caller picks an entry, wdi_prepare_driver writes a file carrying
 * its hardware id and service, and wdi_install_driver reads both back before it hands over to the
 * install back end. Entries own their texts, and wdi_destroy_list frees the whole chain.
 */
#include "platform/libwdi/libwdi.h"

#include "platform/libwdi/WdiInstallBackend.h"
#include "platform/win/PlatformRoot.h"
#include "platform/win/UsbDriverStore.h"
#include "platform/win/UsbSysfs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// Information files are a few hundred bytes; anything far bigger is not one of ours.
constexpr std::streamoff kMaxInfBytes = 64 * 1024;

// Allocates with malloc because FreeEntry releases the texts with free. The extra byte carries the
// terminating zero, and null means memory ran out.
char* Dup(const std::string& text)
{
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Empty text becomes null, and wdi_create_list relies on this: a null driver is how it tells that
// an entry has none.
char* DupOrNull(const std::string& text)
{
    return text.empty() ? nullptr : Dup(text);
}

// Strips spaces and tabs at both ends only: "  USB  Disk " gives "USB  Disk", and a text of
// nothing but blanks gives an empty one.
std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Pads both ids to four upper-case hex digits: 0xabc and 0x12 give "USB\VID_0ABC&PID_0012". The
// result is the hardware id and also the front part of each interface's device id.
std::string Ids(const UsbSysfsDevice& d)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "USB\\VID_%04X&PID_%04X", static_cast<unsigned>(d.vendorId),
                  static_cast<unsigned>(d.productId));
    return buf;
}

// The texts come from malloc but the entry itself from new, hence free and delete. Null texts are
// fine for free, so a half-built entry can be passed too.
void FreeEntry(wdi_device_info* e)
{
    std::free(e->desc);
    std::free(e->driver);
    std::free(e->device_id);
    std::free(e->hardware_id);
    std::free(e->compatible_id);
    std::free(e->upper_filter);
    std::free(e->serial);
    delete e;
}

// An entry of the device; null when memory ran out.
wdi_device_info* MakeEntry(const UsbSysfsDevice& d, const std::string& driver, const std::string& deviceId,
                           bool composite, std::uint8_t mi, bool trim)
{
    // The braces zero each field, which lets FreeEntry run on an entry whose texts are only partly
    // filled in.
    auto* e = new (std::nothrow) wdi_device_info{};
    if (!e)
        return nullptr;
    e->vid = d.vendorId;
    e->pid = d.productId;
    e->is_composite = composite ? 1 : 0;
    e->mi = mi;
    const std::string desc = trim ? Trim(d.product) : d.product;
    e->desc = DupOrNull(desc);
    e->driver = DupOrNull(driver);
    e->device_id = Dup(deviceId);
    e->hardware_id = Dup(Ids(d));
    e->serial = Dup(d.serial);
    // A null description or driver is a failure only when there was text to copy; DupOrNull also
    // gives null for an empty one.
    if (!e->device_id || !e->hardware_id || !e->serial || (!desc.empty() && !e->desc) ||
        (!driver.empty() && !e->driver))
    {
        FreeEntry(e);
        return nullptr;
    }
    return e;
}

// Types without a name here, such as WDI_USER, give an empty string, which wdi_prepare_driver
// reports as not supported.
std::string DriverName(int type)
{
    switch (type)
    {
    case WDI_WINUSB:
        return "WinUSB";
    case WDI_LIBUSB0:
        return "libusb0";
    case WDI_LIBUSBK:
        return "libusbK";
    case WDI_CDC:
        return "usbser";
    default:
        return {};
    }
}

// A plain file name: the information file is written inside the folder, never beside it.
bool ValidInfName(const char* name)
{
    if (!name || !*name)
        return false;
    const std::string n(name);
    // "." and ".." hold no separator but name folders, so they are refused separately.
    return n.find('/') == std::string::npos && n.find('\\') == std::string::npos && n != "." && n != "..";
}

int WdiErrorOf(int err)
{
    return err == EACCES || err == EPERM || err == EROFS ? WDI_ERROR_ACCESS : WDI_ERROR_IO;
}

// Writes the file whole or not at all.
int WriteFile(const std::string& path, const std::string& content)
{
    // The temporary file sits beside the target because rename works only within one file system.
    // The process id keeps two processes from writing the same temporary file.
    const std::string temp = path + ".tmp." + std::to_string(getpid());
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    size_t done = 0;
    int err = 0;
    while (done < content.size())
    {
        const ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            err = errno;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (close(fd) != 0 && err == 0)
        err = errno;
    // The rename comes only after all bytes are written and close succeeded, so a reader finds
    // either the former file or the complete new one.
    if (err == 0 && rename(temp.c_str(), path.c_str()) != 0)
        err = errno;
    if (err != 0)
        unlink(temp.c_str());
    return err;
}

// The service named in a prepared information file; empty when the file is not one of ours.
std::string ReadInfDriver(const std::string& path, const wdi_device_info& device)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    in.seekg(0, std::ios::end);
    if (in.tellg() > kMaxInfBytes)
        return {};
    in.seekg(0);
    // A null hardware id is compared as empty, which matches the empty HardwareId line that
    // wdi_prepare_driver writes for such a device.
    std::string line, driver, hardwareId;
    while (std::getline(in, line))
    {
        // The file is written with CRLF endings and getline removes only the line feed. A leftover
        // carriage return would spoil both the id comparison and the driver name.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // 8 and 11 are the lengths of the two prefixes. Section headings are ignored, and if a key
        // occurs twice the last one counts.
        if (line.rfind("Service=", 0) == 0)
            driver = line.substr(8);
        else if (line.rfind("HardwareId=", 0) == 0)
            hardwareId = line.substr(11);
    }
    // A file prepared for another device must not be installed on this one.
    if (hardwareId != (device.hardware_id ? device.hardware_id : ""))
        return {};
    return driver;
}
} // namespace

int wdi_create_list(wdi_device_info** list, wdi_options_create_list* options)
{
    if (!list)
        return WDI_ERROR_INVALID_PARAM;
    *list = nullptr;
    const bool all = options && options->list_all;
    const bool hubs = options && options->list_hubs;
    const bool trim = options && options->trim_whitespaces;

    std::vector<UsbDriverAssignment> assignments;
    UsbDriverStore::Read(assignments);

    wdi_device_info* head = nullptr;
    // Points at the link the next entry goes into: first head, then the next field of the last
    // entry. Appending this way keeps the sysfs order without walking the list.
    wdi_device_info** tail = &head;
    // Takes ownership of the entry. False means only that memory ran out; an entry left out
    // because it has a driver is freed and still counts as success.
    auto add = [&](wdi_device_info* e)
    {
        if (!e)
            return false;
        if (!all && e->driver)
        {
            FreeEntry(e);
            return true;
        }
        *tail = e;
        tail = &e->next;
        return true;
    };
    for (const auto& d : UsbSysfs::List())
    {
        if (!d.hasIds || (d.hub && !hubs))
            continue;
        const std::string instance = d.serial.empty() ? d.name : d.serial;
        const std::string deviceId = UsbDriverStore::InstanceId(d);
        std::string assigned;
        for (const auto& a : assignments)
            if (a.instanceId == deviceId)
                assigned = a.driver;
        bool ok = true;
        if (!assigned.empty())
        {
            // The installed driver takes the whole device, as one node.
            ok = add(MakeEntry(d, assigned, deviceId, false, 0, trim));
        }
        else
        {
            // The device node and its interfaces are filtered one by one, so an interface without
            // a driver is listed even when the device node is dropped for having one. More than
            // one interface makes the device composite.
            ok = add(MakeEntry(d, d.ownDriver, deviceId, d.interfaces.size() > 1, 0, trim));
            for (const auto& i : d.interfaces)
            {
                if (!ok)
                    break;
                char mi[16];
                // Interface 1 gives "&MI_01\", so the whole id reads like
                // "USB\VID_0ABC&PID_0012&MI_01\SN1".
                std::snprintf(mi, sizeof mi, "&MI_%02X\\", static_cast<unsigned>(i.number));
                ok = add(MakeEntry(d, i.driver, Ids(d) + mi + instance, true, i.number, trim));
            }
        }
        if (!ok)
        {
            // The entries built so far are freed and *list stays null, so the caller never gets a
            // partial list.
            wdi_destroy_list(head);
            return WDI_ERROR_RESOURCE;
        }
    }
    if (!head)
        return WDI_ERROR_NO_DEVICE;
    *list = head;
    return WDI_SUCCESS;
}

int wdi_destroy_list(wdi_device_info* list)
{
    while (list)
    {
        // Read first, because FreeEntry deletes the entry that holds the link.
        wdi_device_info* next = list->next;
        FreeEntry(list);
        list = next;
    }
    return WDI_SUCCESS;
}

int wdi_prepare_driver(wdi_device_info* device_info, const char* path, const char* inf_name,
                       wdi_options_prepare_driver* options)
{
    if (!device_info || !path || !*path || !ValidInfName(inf_name))
        return WDI_ERROR_INVALID_PARAM;
    // Without options the driver is WinUSB.
    const std::string driver = DriverName(options ? options->driver_type : WDI_WINUSB);
    if (driver.empty())
        return WDI_ERROR_NOT_SUPPORTED;
    if (int err = PlatformRoot::MakeFolders(path))
        return WdiErrorOf(err);
    std::ostringstream inf;
    // ReadInfDriver looks for the HardwareId and Service lines by their exact prefixes, so a
    // change to either must be made in both places.
    inf << "; USB driver information for " << (device_info->desc ? device_info->desc : "USB device") << "\r\n"
        << "[Version]\r\n"
        << "Signature=\"$Windows NT$\"\r\n"
        << "[Device]\r\n"
        << "HardwareId=" << (device_info->hardware_id ? device_info->hardware_id : "") << "\r\n"
        << "Interface=" << static_cast<unsigned>(device_info->mi) << "\r\n"
        << "Service=" << driver << "\r\n";
    if (int err = WriteFile(std::string(path) + "/" + inf_name, inf.str()))
        return WdiErrorOf(err);
    return WDI_SUCCESS;
}

int wdi_install_driver(wdi_device_info* device_info, const char* path, const char* inf_name,
                       wdi_options_install_driver* options)
{
    if (!device_info || !path || !*path || !ValidInfName(inf_name))
        return WDI_ERROR_INVALID_PARAM;
    const std::string infPath = std::string(path) + "/" + inf_name;
    struct stat st
    {
    };
    if (stat(infPath.c_str(), &st) != 0)
        return WDI_ERROR_NOT_FOUND;
    // Empty stands for a file that can't be opened, is too large, names no service or was prepared
    // for another hardware id; the caller sees one error for all of these.
    const std::string driver = ReadInfDriver(infPath, *device_info);
    if (driver.empty())
        return WDI_ERROR_INF_SYNTAX;
    // The back end takes the options by reference, so a null pointer is replaced by a zeroed set.
    wdi_options_install_driver none{};
    return WdiInstallBackend::Get()->Install(*device_info, infPath, driver, options ? *options : none);
}
