#pragma once
// The USB driver installation both programs share: the device list of a vendor grouped by USB
// serial, the class of a node's driver, and the installation of a driver on the live node that
// matches a listed one.
#include "platform/libwdi/libwdi.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A copy of one device entry; a missing text is the empty text.
struct WdiDeviceRecord
{
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::int32_t composite = 0;
    std::uint8_t interfaceNumber = 0;
    std::string description;
    std::string driver;
    std::string deviceId;
    std::string hardwareId;
    std::string compatibleId;
    std::string upperFilter;
    std::uint64_t driverVersion = 0;
    std::string serial;
};

class CWdiHelper
{
public:
    // Driver classes of GetDriverClass.
    static constexpr int kSystemDriver = 0;
    static constexpr int kUsbLibraryDriver = 1;
    static constexpr int kOtherDriver = 2;
    static constexpr int kNoDriver = 3;

    // Every node of the vendor (and product; 0: any), grouped by serial in list order. Empty when
    // the list cannot be made.
    std::map<std::string, std::vector<WdiDeviceRecord>> ListDevices(std::uint16_t vendorId,
                                                                    std::uint16_t productId);

    // 3 no driver, 1 a USB library driver (exact names), 0 a system driver (any case), 2 other.
    static int GetDriverClass(const WdiDeviceRecord& record);

    // Prepares the driver in `folder` and installs it on the live node that matches the record
    // (ids, hardware id, serial, driver, interface). A wdi_error code; WDI_ERROR_NOT_FOUND when
    // no node matches.
    int InstallDriver(const WdiDeviceRecord& record, const std::string& folder, const std::string& infName,
                      const wdi_options_prepare_driver& prepareOptions,
                      const wdi_options_install_driver& installOptions);
};
