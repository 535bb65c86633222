#pragma once
// The default install back end: the device must be present in sysfs; the information file is
// copied to the store's "usb/inf" folder as "oem<n>.inf" and the driver is recorded for the
// device in the driver store (UsbDriverStore.h), which the device lists of this layer and of
// SetupAPI read. No kernel binding changes: libusb-based programs on Linux claim a device's
// interfaces themselves.
#include "platform/libwdi/WdiInstallBackend.h"

class CWdiStoreBackend : public IWdiInstallBackend
{
public:
    int Install(const wdi_device_info& device, const std::string& infPath, const std::string& driver,
                const wdi_options_install_driver& options) override;
};
