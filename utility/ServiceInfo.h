#pragma once
// The services the program depends on (the Bonjour service, the Apple mobile-device service):
// read a service's configuration and state, start it, stop it with its running dependents.
// Starting and stopping wait on the service's own wait hints, so they block for seconds; call
// them from worker tasks. On Linux the calls reach systemd (through systemctl) where it runs,
// and otherwise the file-backed service table under the platform root (see ServiceTable.h).
#include "platform/win/WinSvc.h"

#include <string>

struct ServiceInfo
{
    std::wstring stateText;
    DWORD tagId = 0;
    int state = 0; // 0 when the query failed, else SERVICE_STOPPED .. SERVICE_PAUSED
    DWORD serviceType = 0;
    DWORD startType = 0;
    DWORD errorControl = 0;
    std::wstring binaryPath;
    std::wstring startName;
    std::wstring description;    // set only when the service has one
    std::wstring loadOrderGroup; // set only when not empty
    std::wstring dependencies;   // the first service it depends on, when there is one
};

// Index = state. Callers compare with "Service stop" and "Service running".
extern const wchar_t* const ServiceStateText[8];

// 0, or the Win32 error of the step that failed (then state 0, "Service noexist").
int QueryServiceInfo(const std::wstring& name, ServiceInfo& info);
// 0 when the service runs (or was not stopped), a Win32 error, or -1 when a pending stop did
// not end. A start that does not reach the running state in time gives
// ERROR_SERVICE_REQUEST_TIMEOUT.
int StartServiceByName(const std::wstring& name);
// 0 when the service stopped (or was stopped), a Win32 error (ERROR_SERVICE_REQUEST_TIMEOUT when
// the stop does not finish in time), or -1 when a pending stop did not end.
int StopServiceByName(const std::wstring& name);
// Stops the running services that depend on `service`, within 30 s in all.
bool StopDependentServices(SC_HANDLE manager, SC_HANDLE service);
// 0 or the Win32 error of QueryServiceStatusEx.
DWORD QueryServiceStatusProcess(SC_HANDLE service, SERVICE_STATUS_PROCESS* status);
