/*
 * Turns libwdi's device list into records that own their texts, sorts their drivers into classes
 * and installs a driver for a record. A record holds no pointer into the list it came from, so an
 * installation builds a fresh list and searches it for the entry that still equals the record.
 * Both lists are built with the same options, so the texts compared come out in the same form.
 * Each list that was created is destroyed before its method returns.
 */
#include "utility/WdiHelper.h"

#include <strings.h>

namespace
{
// Kept in this order, repeats included; "usb" is the driver Linux binds to every device node.
const char* const kSystemDrivers[] = {
    "usbccgp",   "usbstor", "uaspstor", "vusbstor", "etronstor", "hidusb",   "usbhub",  "usbhub3",
    "nusb3hub",  "usbhub",  "usbhub3",  "usb3hub",  "nusb3hub",  "rusb3hub", "flxhcih", "tihub3",
    "etronhub3", "viahub3", "asmthub3", "iusb3hub", "vusb3hub",  "amdhub30", "vhhub",   "usb",
};
const char* const kUsbLibraryDrivers[] = {"WinUSB", "libusb0", "libusbK", "usbser", "WINUSB"};

std::string Text(const char* text)
{
    // A std::string must not be built from a null pointer, and libwdi leaves texts null that a
    // device lacks.
    return text ? std::string(text) : std::string();
}

// Copies each text, because wdi_destroy_list frees the strings of the entry.
WdiDeviceRecord ToRecord(const wdi_device_info& e)
{
    WdiDeviceRecord r;
    r.vendorId = e.vid;
    r.productId = e.pid;
    r.composite = e.is_composite;
    r.interfaceNumber = e.mi;
    r.description = Text(e.desc);
    r.driver = Text(e.driver);
    r.deviceId = Text(e.device_id);
    r.hardwareId = Text(e.hardware_id);
    r.compatibleId = Text(e.compatible_id);
    r.upperFilter = Text(e.upper_filter);
    r.driverVersion = e.driver_version;
    r.serial = Text(e.serial);
    return r;
}

wdi_options_create_list ListOptions()
{
    wdi_options_create_list options{};
    // Without list_all libwdi leaves out devices that already have a driver, and GetDriverClass
    // would then have little to tell apart.
    options.list_all = 1;
    options.list_hubs = 1;
    options.trim_whitespaces = 0;
    return options;
}
} // namespace

std::map<std::string, std::vector<WdiDeviceRecord>> CWdiHelper::ListDevices(std::uint16_t vendorId,
                                                                            std::uint16_t productId)
{
    std::map<std::string, std::vector<WdiDeviceRecord>> devices;
    wdi_device_info* list = nullptr;
    wdi_options_create_list options = ListOptions();
    // A failed listing looks the same to the caller as a vendor with no devices.
    if (wdi_create_list(&list, &options) != WDI_SUCCESS)
        return devices;
    for (wdi_device_info* e = list; e; e = e->next)
    {
        if (e->vid != vendorId || (productId != 0 && e->pid != productId))
            continue;
        WdiDeviceRecord record = ToRecord(*e);
        // The map copies the serial as its key before push_back moves the record. Nodes without a
        // serial all gather under the empty text.
        devices[record.serial].push_back(std::move(record));
    }
    wdi_destroy_list(list);
    return devices;
}

int CWdiHelper::GetDriverClass(const WdiDeviceRecord& record)
{
    if (record.driver.empty())
        return kNoDriver;
    // These names are compared first and with exact case: "WinUSB" gives kUsbLibraryDriver, while
    // "winusb" matches neither table and ends as kOtherDriver.
    for (const char* name : kUsbLibraryDrivers)
        if (record.driver == name)
            return kUsbLibraryDriver;
    for (const char* name : kSystemDrivers)
        if (strcasecmp(record.driver.c_str(), name) == 0)
            return kSystemDriver;
    return kOtherDriver;
}

int CWdiHelper::InstallDriver(const WdiDeviceRecord& record, const std::string& folder,
                              const std::string& infName, const wdi_options_prepare_driver& prepareOptions,
                              const wdi_options_install_driver& installOptions)
{
    wdi_device_info* list = nullptr;
    wdi_options_create_list options = ListOptions();
    if (int r = wdi_create_list(&list, &options); r != WDI_SUCCESS)
        return r;
    // The first equal entry wins. The driver name is part of the match, so a node whose driver
    // changed after the record was taken is no longer found.
    wdi_device_info* match = nullptr;
    for (wdi_device_info* e = list; e && !match; e = e->next)
        if (e->vid == record.vendorId && e->pid == record.productId &&
            Text(e->hardware_id) == record.hardwareId && Text(e->serial) == record.serial &&
            Text(e->driver) == record.driver && e->mi == record.interfaceNumber)
            match = e;
    int result = WDI_ERROR_NOT_FOUND;
    if (match)
    {
        // libwdi takes pointers to non-const options, so it gets local copies and the caller's
        // stay untouched.
        wdi_options_prepare_driver prepare = prepareOptions;
        wdi_options_install_driver install = installOptions;
        result = wdi_prepare_driver(match, folder.c_str(), infName.c_str(), &prepare);
        // Installation needs the files that the preparation wrote, so a failed preparation ends
        // here with its own code.
        if (result == WDI_SUCCESS)
            result = wdi_install_driver(match, folder.c_str(), infName.c_str(), &install);
    }
    // Must come after the installation, since `match` points into this list.
    wdi_destroy_list(list);
    return result;
}
