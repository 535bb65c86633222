#pragma once
// The service-control-manager calls the program uses, over the back end of ServiceBackend.h.
// Handles are checked: a stale or foreign handle fails with ERROR_INVALID_HANDLE, and a call
// the handle was not opened for fails with ERROR_ACCESS_DENIED.
#include "platform/win/ServiceBackend.h"

struct SC_HANDLE__;
using SC_HANDLE = SC_HANDLE__*;

constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD SC_MANAGER_CONNECT = 0x0001;
constexpr DWORD SC_MANAGER_ENUMERATE_SERVICE = 0x0004;
constexpr DWORD SC_MANAGER_QUERY_LOCK_STATUS = 0x0010;
constexpr DWORD SC_MANAGER_ALL_ACCESS = 0xF003F;

constexpr DWORD SERVICE_QUERY_CONFIG = 0x0001;
constexpr DWORD SERVICE_QUERY_STATUS = 0x0004;
constexpr DWORD SERVICE_ENUMERATE_DEPENDENTS = 0x0008;
constexpr DWORD SERVICE_START = 0x0010;
constexpr DWORD SERVICE_STOP = 0x0020;
constexpr DWORD SERVICE_ALL_ACCESS = 0xF01FF;

constexpr DWORD SERVICE_ACTIVE = 0x1;
constexpr DWORD SERVICE_INACTIVE = 0x2;
constexpr DWORD SERVICE_STATE_ALL = 0x3;

constexpr DWORD SERVICE_CONTROL_STOP = 0x1;
constexpr DWORD SERVICE_CONFIG_DESCRIPTION = 1;

enum SC_STATUS_TYPE
{
    SC_STATUS_PROCESS_INFO = 0
};

struct SERVICE_STATUS
{
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
};

struct SERVICE_STATUS_PROCESS
{
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
    DWORD dwProcessId;
    DWORD dwServiceFlags;
};
static_assert(sizeof(SERVICE_STATUS_PROCESS) == 36);

// Texts point into the caller's buffer, behind the record.
struct QUERY_SERVICE_CONFIGW
{
    DWORD dwServiceType;
    DWORD dwStartType;
    DWORD dwErrorControl;
    wchar_t* lpBinaryPathName;
    wchar_t* lpLoadOrderGroup;
    DWORD dwTagId;
    wchar_t* lpDependencies; // double-NUL-terminated list
    wchar_t* lpServiceStartName;
    wchar_t* lpDisplayName;
};

struct SERVICE_DESCRIPTIONW
{
    wchar_t* lpDescription; // null when the service has none
};

struct ENUM_SERVICE_STATUSW
{
    wchar_t* lpServiceName;
    wchar_t* lpDisplayName;
    SERVICE_STATUS ServiceStatus;
};

// Only the local machine's active database exists.
SC_HANDLE OpenSCManagerW(const wchar_t* machine, const wchar_t* database, DWORD access);
SC_HANDLE OpenServiceW(SC_HANDLE manager, const wchar_t* name, DWORD access);
BOOL CloseServiceHandle(SC_HANDLE handle);

BOOL QueryServiceConfigW(SC_HANDLE service, QUERY_SERVICE_CONFIGW* config, DWORD size, DWORD* needed);
BOOL QueryServiceConfig2W(SC_HANDLE service, DWORD level, BYTE* buffer, DWORD size, DWORD* needed);
BOOL QueryServiceStatusEx(SC_HANDLE service, SC_STATUS_TYPE level, BYTE* buffer, DWORD size, DWORD* needed);
BOOL StartServiceW(SC_HANDLE service, DWORD argc, const wchar_t** argv);
// Only SERVICE_CONTROL_STOP is offered.
BOOL ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status);
BOOL EnumDependentServicesW(SC_HANDLE service, DWORD state, ENUM_SERVICE_STATUSW* services, DWORD size,
                            DWORD* needed, DWORD* count);
