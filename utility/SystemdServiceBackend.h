#pragma once
// The services the program depends on, reached through systemd's `systemctl`. Only the
// services the program knows are mapped to units: "Bonjour Service" to avahi-daemon, the Apple
// mobile-device service ("Apple Mobile Device Service" or "Apple Mobile Device") to usbmuxd;
// any other name does not exist here. The system's systemctl runs, or, unless the process is
// locked to the system's tools, the program VNSM_SYSTEMCTL names.
#include "platform/win/ServiceBackend.h"

#include <map>
#include <mutex>

class CSystemdServiceBackend : public IServiceBackend
{
public:
    DWORD Query(const std::wstring& name, ServiceRecord& record) override;
    DWORD Start(const std::wstring& name) override;
    DWORD Stop(const std::wstring& name, ServiceRecord& record) override;
    // systemd stops the units that need a unit together with it, so none are reported.
    DWORD ActiveDependents(const std::wstring& name, std::vector<ServiceRecord>& dependents) override;

    // The unit a service name maps to; empty when it maps to none.
    static std::wstring UnitFor(const std::wstring& name);

private:
    // Runs systemctl; its exit code, or -1 when it could not run. Output and errors go to `out`.
    int Run(const std::vector<std::wstring>& args, std::string& out);

    // systemd reports no progress of a pending unit. It is shown as progress while the state
    // lasts less than kPendingLimitMs (systemd ends a start or stop that takes too long).
    struct Pending
    {
        DWORD state = 0;
        std::uint64_t since = 0;
        DWORD checkPoint = 0;
    };
    std::mutex m_mutex;
    std::map<std::wstring, Pending> m_pending;
};
