#pragma once
// What wdi_install_driver hands an installation to. The default back end records the driver in
// the platform root's driver store (WdiStoreBackend.h); tests put a recording one in its place.
#include "platform/libwdi/libwdi.h"

#include <memory>
#include <string>

class IWdiInstallBackend
{
public:
    virtual ~IWdiInstallBackend() = default;
    // Puts `driver` (a service name such as "libusb0") on the device of the entry, from the
    // prepared information file. Returns a wdi_error code.
    virtual int Install(const wdi_device_info& device, const std::string& infPath, const std::string& driver,
                        const wdi_options_install_driver& options) = 0;
};

namespace WdiInstallBackend
{
// The back end in use; the store back end unless another was set.
std::shared_ptr<IWdiInstallBackend> Get();
// Replaces it (null: back to the store back end). Returns the previous one.
std::shared_ptr<IWdiInstallBackend> Set(std::shared_ptr<IWdiInstallBackend> backend);
} // namespace WdiInstallBackend
