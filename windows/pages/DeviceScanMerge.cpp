/*
 * Builds the next device list from the old one and a scan, touching no window itself. Old entries
 * claim their phones from the scan by serial, in list order, and each claimed phone is taken out,
 * so what is left over is new and joins behind them, adb phones before iPhones. Windows to close
 * are only handed back to the caller.
 */
#include "windows/pages/DeviceScanMerge.h"

#include <algorithm>

DeviceScanMerge MergeDeviceScan(std::vector<DeviceItem> old, std::vector<DeviceItem> wireless,
                                std::vector<Android::AdbDevice> adb, std::vector<IOS::IPhoneDeviceInfo> iphones,
                                bool force)
{
    DeviceScanMerge out;
    if (force)
        for (DeviceItem& item : old)
            if (item.state == kDeviceError)
            {
                if (item.frame)
                    out.framesToClose.push_back(item.frame);
                // The window pointer is cleared along with the state, so an entry that survives
                // the merge no longer refers to a window about to be closed.
                item.state = kDeviceIdle;
                item.frame = nullptr;
            }

    for (const DeviceItem& item : old)
    {
        auto phone = std::find_if(adb.begin(), adb.end(), [&](const Android::AdbDevice& d) { return d.serial == item.serial; });
        if (phone != adb.end())
        {
            out.wired.push_back(item);
            adb.erase(phone);
            continue;
        }
        auto iphone = std::find_if(iphones.begin(), iphones.end(),
                                   [&](const IOS::IPhoneDeviceInfo& d) { return d.udid == item.serial; });
        if (iphone == iphones.end())
            continue;
        // An unpaired entry "iPhone" that the scan reports as paired "Desk phone" takes both
        // values; later scans then leave that name alone unless the driver was missing.
        DeviceItem kept = item;
        // Until it trusts the computer (or while its driver is missing) the phone may still get
        // its own name; after that its name stays.
        if ((iphone->name != kept.name && !kept.paired) || kept.driverMissing)
        {
            kept.name = iphone->name;
            kept.paired = iphone->paired;
            kept.driverMissing = !iphone->libusb0;
        }
        out.wired.push_back(std::move(kept));
        iphones.erase(iphone);
    }

    for (const Android::AdbDevice& d : adb)
    {
        DeviceItem item;
        item.name = d.name;
        item.serial = d.serial;
        out.wired.push_back(std::move(item));
    }
    for (const IOS::IPhoneDeviceInfo& d : iphones)
    {
        DeviceItem item;
        item.name = d.name;
        item.serial = d.udid;
        item.iPhone = true;
        item.paired = d.paired;
        item.driverMissing = !d.libusb0;
        out.wired.push_back(std::move(item));
    }

    // Unforced, an entry in error that the scan did not find goes back at the end with its window;
    // the serial check keeps a found one from being listed twice.
    if (force)
        wireless.erase(std::remove_if(wireless.begin(), wireless.end(),
                                      [](const DeviceItem& d) { return d.state == kDeviceError; }),
                       wireless.end());
    else
        for (const DeviceItem& item : old)
            if (item.state == kDeviceError &&
                std::none_of(out.wired.begin(), out.wired.end(),
                             [&](const DeviceItem& d) { return d.serial == item.serial; }))
                out.wired.push_back(item);
    out.wireless = std::move(wireless);
    return out;
}
