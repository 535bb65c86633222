/*
 * Stands in for the driver installer: Install copies its arguments into a WdiInstallCall and
 * returns the code chosen at construction. ScopedWdiBackend makes a back end the current one and
 * puts the previous one back when the scope ends. A test that holds its own shared_ptr to the back
 * end can read Calls afterwards.
 */
#pragma once
// An install back end that writes down each installation and answers with a set code.
#include "platform/libwdi/WdiInstallBackend.h"

#include <mutex>
#include <string>
#include <vector>

namespace vnsm_test
{
struct WdiInstallCall
{
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    std::uint8_t mi = 0;
    std::string driverBefore; // the entry's driver
    std::string serial;
    std::string infPath;
    std::string driver; // the one installed
    bool window = false;
    bool filter = false;
    std::uint32_t timeout = 0;
};

class RecordingWdiBackend : public IWdiInstallBackend
{
public:
    explicit RecordingWdiBackend(int result = WDI_SUCCESS) : m_result(result) {}
    int Install(const wdi_device_info& device, const std::string& infPath, const std::string& driver,
                const wdi_options_install_driver& options) override
    {
        std::lock_guard lock(m_lock);
        // The values fill WdiInstallCall by position, so their order must follow its members. Null
        // driver and serial pointers become empty strings.
        m_calls.push_back({device.vid, device.pid, device.mi, device.driver ? device.driver : "",
                           device.serial ? device.serial : "", infPath, driver, options.hWnd != nullptr,
                           options.install_filter_driver != 0, options.pending_install_timeout});
        return m_result;
    }
    std::vector<WdiInstallCall> Calls()
    {
        std::lock_guard lock(m_lock);
        return m_calls;
    }

private:
    std::mutex m_lock;
    int m_result;
    std::vector<WdiInstallCall> m_calls;
};

// Puts a back end in place for a scope.
class ScopedWdiBackend
{
public:
    explicit ScopedWdiBackend(std::shared_ptr<IWdiInstallBackend> backend)
        : m_previous(WdiInstallBackend::Set(std::move(backend)))
    {
    }
    // Nested scopes must end in reverse order, or a back end from an ended scope is put back.
    ~ScopedWdiBackend() { WdiInstallBackend::Set(m_previous); }
    // A copy would restore the previous back end a second time.
    ScopedWdiBackend(const ScopedWdiBackend&) = delete;
    ScopedWdiBackend& operator=(const ScopedWdiBackend&) = delete;

private:
    std::shared_ptr<IWdiInstallBackend> m_previous;
};
} // namespace vnsm_test
