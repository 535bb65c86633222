#pragma once
// What the service-control calls of WinSvc.h need from a service manager. Two exist: the file
// table of this layer (ServiceTable.h) and systemd (in the utility library, through systemctl).
#include "platform/win/WinError.h"

#include <memory>
#include <string>
#include <vector>

constexpr DWORD SERVICE_STOPPED = 1;
constexpr DWORD SERVICE_START_PENDING = 2;
constexpr DWORD SERVICE_STOP_PENDING = 3;
constexpr DWORD SERVICE_RUNNING = 4;
constexpr DWORD SERVICE_CONTINUE_PENDING = 5;
constexpr DWORD SERVICE_PAUSE_PENDING = 6;
constexpr DWORD SERVICE_PAUSED = 7;

constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x10;
constexpr DWORD SERVICE_AUTO_START = 2;
constexpr DWORD SERVICE_DEMAND_START = 3;
constexpr DWORD SERVICE_DISABLED = 4;
constexpr DWORD SERVICE_ERROR_NORMAL = 1;
constexpr DWORD SERVICE_ACCEPT_STOP = 1;

// A service's configuration and current status.
struct ServiceRecord
{
    std::wstring name;
    std::wstring displayName;
    DWORD serviceType = SERVICE_WIN32_OWN_PROCESS;
    DWORD startType = SERVICE_DEMAND_START;
    DWORD errorControl = SERVICE_ERROR_NORMAL;
    DWORD tagId = 0;
    std::wstring binaryPath;
    std::wstring startName;
    std::wstring description;
    std::wstring loadOrderGroup;
    std::vector<std::wstring> dependencies; // the services this one needs
    DWORD state = SERVICE_STOPPED;
    DWORD checkPoint = 0;
    DWORD waitHint = 0;
    DWORD processId = 0;
};

class IServiceBackend
{
public:
    virtual ~IServiceBackend() = default;
    // Each call returns 0 or a Win32 error (ERROR_SERVICE_DOES_NOT_EXIST for an unknown name).
    virtual DWORD Query(const std::wstring& name, ServiceRecord& record) = 0;
    virtual DWORD Start(const std::wstring& name) = 0;
    // The stop request; `record` gets the status right after it.
    virtual DWORD Stop(const std::wstring& name, ServiceRecord& record) = 0;
    // The running (not stopped) services that depend on this one, directly or not, in an order
    // in which they can be stopped.
    virtual DWORD ActiveDependents(const std::wstring& name, std::vector<ServiceRecord>& dependents) = 0;
};

namespace ServiceBackend
{
// The back end the calls use; without one set, the file table under the platform root.
std::shared_ptr<IServiceBackend> Get();
// Replaces it (null: back to the file table). Returns the previous one.
std::shared_ptr<IServiceBackend> Set(std::shared_ptr<IServiceBackend> backend);
// Installs `backend` only when none was chosen or used yet.
void SetIfUnset(std::shared_ptr<IServiceBackend> backend);
} // namespace ServiceBackend
