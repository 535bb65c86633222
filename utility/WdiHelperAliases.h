#pragma once
// The driver-installation calls under the names the setup agent uses: thin wrappers of
// CWdiHelper, with one (vendor, product) signature for both programs (0: any product).
#include "utility/WdiHelper.h"

inline std::map<std::string, std::vector<WdiDeviceRecord>> ListWdiDevicesBySerial(std::uint16_t vendorId,
                                                                                   std::uint16_t productId)
{
    return CWdiHelper().ListDevices(vendorId, productId);
}

inline int InstallWdiDriver(const WdiDeviceRecord& record, const std::string& folder, const std::string& infName,
                            const wdi_options_prepare_driver& prepareOptions,
                            const wdi_options_install_driver& installOptions)
{
    return CWdiHelper().InstallDriver(record, folder, infName, prepareOptions, installOptions);
}
