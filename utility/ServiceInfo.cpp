/*
 * Queries, starts and stops a service by name through the Win32 service calls. Each by-name
 * function first settles the backend behind those calls, then opens the manager and the service in
 * handles that close themselves. Results are 0, a Win32 error or -1 for a pending state that
 * outlasted its time. Waiting is done by polling through ServiceClock, where a growing check point
 * counts as progress and renews the time allowed. Stopping a service takes its active dependents
 * down first.
 */
#include "utility/ServiceInfo.h"

#include "platform/win/ServiceClock.h"
#include "utility/SystemdServiceBackend.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <vector>

// Indexed by the Win32 state number, from 1 (stopped) to 7 (paused), so the order must stay. Entry
// 0 is no Win32 state; it serves for a failed query and for a number outside the table.
const wchar_t* const ServiceStateText[8] = {
    L"Service noexist",        L"Service stop",    L"Service start padding",
    L"Service stop pandding ", L"Service running", L"Service continue padding",
    L"Service pause padding",  L"Service pause",
};

namespace
{
// Negative, so that StartOpened can tell it from a Win32 error by its sign.
constexpr int kPendingTimedOut = -1;
// One limit for all dependents together, not for each.
constexpr std::uint64_t kDependentsLimitMs = 30000;
// A wait hint of 0 must not turn "sleep the wait hint" into a busy loop.
constexpr DWORD kMinSleepMs = 100;

// systemd where it runs, unless the environment asks for the file table (tests set
// VNSM_PLATFORM_ROOT; VNSM_SERVICE_BACKEND=file or =systemd decides outright).
void ChooseBackend()
{
    // The choice is made once per process, so later changes to the environment have no effect.
    // SetIfUnset leaves a backend that is already in place alone.
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       const char* choice = std::getenv("VNSM_SERVICE_BACKEND");
                       bool systemd = false;
                       // A text other than "systemd" and "file" is treated like an unset variable
                       // and leads to detection.
                       if (choice && std::string(choice) == "systemd")
                           systemd = true;
                       else if (!choice || std::string(choice) != "file")
                       {
                           struct stat st
                           {
                           };
                           // This directory exists when systemd runs as the init system, not
                           // merely when it is installed.
                           systemd =
                               !std::getenv("VNSM_PLATFORM_ROOT") && stat("/run/systemd/system", &st) == 0;
                       }
                       if (systemd)
                           ServiceBackend::SetIfUnset(std::make_shared<CSystemdServiceBackend>());
                   });
}

// Closes what was opened, on every path.
class ScHandle
{
public:
    explicit ScHandle(SC_HANDLE h = nullptr) : m_handle(h) {}
    ~ScHandle()
    {
        if (m_handle)
            CloseServiceHandle(m_handle);
    }
    // Two owners of one handle would close it twice.
    ScHandle(const ScHandle&) = delete;
    ScHandle& operator=(const ScHandle&) = delete;
    SC_HANDLE Get() const { return m_handle; }
    // Closes the handle held so far and takes ownership of the new one.
    void Reset(SC_HANDLE h)
    {
        if (m_handle)
            CloseServiceHandle(m_handle);
        m_handle = h;
    }
    explicit operator bool() const { return m_handle != nullptr; }

private:
    SC_HANDLE m_handle;
};

// A buffer for the records the service manager lays out (pointers inside need alignment).
class RecordBuffer
{
public:
    // Rounded up to 8-byte words, with one to spare: 10 bytes take 3 words, and 0 bytes still take
    // 1, so there is an address to hand out. Size keeps reporting the bytes asked for.
    explicit RecordBuffer(DWORD bytes) : m_words((bytes + 7) / 8 + 1, 0), m_bytes(bytes) {}
    BYTE* Bytes() { return reinterpret_cast<BYTE*>(m_words.data()); }
    DWORD Size() const { return m_bytes; }

private:
    std::vector<std::uint64_t> m_words;
    DWORD m_bytes;
};

// A tenth of the wait hint, kept between 1 and 10 seconds: a hint of 0 gives 1000 ms, 30000 gives
// 3000 and 200000 gives 10000.
DWORD PollSleep(DWORD waitHint)
{
    return std::clamp<DWORD>(waitHint / 10, 1000, 10000);
}

// Waits while the service stays in `pending`, as long as its check point grows or its wait hint
// has not run out. 0 when it left that state, a Win32 error, or kPendingTimedOut.
int WaitWhilePending(SC_HANDLE service, SERVICE_STATUS_PROCESS& status, DWORD pending)
{
    // The caller passes a freshly queried status. If the service is not in the pending state, the
    // loop does not run and the result is 0 at once. Each query overwrites the status, so the
    // caller finds the last state seen in it.
    std::uint64_t since = ServiceClock::Now();
    DWORD checkPoint = status.dwCheckPoint;
    while (status.dwCurrentState == pending)
    {
        ServiceClock::Sleep(PollSleep(status.dwWaitHint));
        if (DWORD err = QueryServiceStatusProcess(service, &status))
            return static_cast<int>(err);
        if (status.dwCurrentState != pending)
            break;
        // Progress restarts the clock; otherwise the time since the last progress is held against
        // the current hint. With a hint of 0 and a check point that stands still, the first poll
        // after one second already times out.
        if (status.dwCheckPoint > checkPoint)
        {
            since = ServiceClock::Now();
            checkPoint = status.dwCheckPoint;
        }
        else if (ServiceClock::Now() - since > status.dwWaitHint)
            return kPendingTimedOut;
    }
    return 0;
}

int StartOpened(SC_HANDLE service)
{
    SERVICE_STATUS_PROCESS status{};
    if (DWORD err = QueryServiceStatusProcess(service, &status))
        return static_cast<int>(err);
    // Any other state counts as started, so a service that is paused or still starting gives 0
    // without a wait.
    if (status.dwCurrentState != SERVICE_STOPPED && status.dwCurrentState != SERVICE_STOP_PENDING)
        return 0;
    // A service still stopping cannot be started yet, so the stop has to finish first. An error or
    // the time-out value goes back to the caller unchanged.
    if (int r = WaitWhilePending(service, status, SERVICE_STOP_PENDING))
        return r;
    if (!StartServiceW(service, 0, nullptr))
        return static_cast<int>(GetLastError());
    // The status still describes the time before the start, and the wait below would end at once
    // on it.
    if (DWORD err = QueryServiceStatusProcess(service, &status))
        return static_cast<int>(err);
    int r = WaitWhilePending(service, status, SERVICE_START_PENDING);
    // Only real errors leave here. The time-out value is negative and falls through to the state
    // test, which turns it into ERROR_SERVICE_REQUEST_TIMEOUT.
    if (r > 0)
        return r;
    // A start that ran out of time, or ended anywhere but running, did not succeed.
    return status.dwCurrentState == SERVICE_RUNNING ? 0 : static_cast<int>(ERROR_SERVICE_REQUEST_TIMEOUT);
}

int StopOpened(SC_HANDLE manager, SC_HANDLE service)
{
    SERVICE_STATUS_PROCESS status{};
    if (DWORD err = QueryServiceStatusProcess(service, &status))
        return static_cast<int>(err);
    if (status.dwCurrentState == SERVICE_STOPPED)
        return 0;
    // Another stop may already be under way. It is waited for here, before dependents are touched
    // or a second request is sent.
    if (int r = WaitWhilePending(service, status, SERVICE_STOP_PENDING))
        return r;
    // A pending stop that finished is the stop asked for: the stop request would only fail.
    if (status.dwCurrentState == SERVICE_STOPPED)
        return 0;

    // The result is not needed: if a dependent is still running, the stop request below decides,
    // and its error is the one returned.
    StopDependentServices(manager, service);

    SERVICE_STATUS plain{};
    if (!ControlService(service, SERVICE_CONTROL_STOP, &plain))
        return static_cast<int>(GetLastError());
    // The stop request reports in the shorter record. These three fields are carried over so that
    // the loop starts with the state and wait hint the service just gave.
    status.dwCurrentState = plain.dwCurrentState;
    status.dwCheckPoint = plain.dwCheckPoint;
    status.dwWaitHint = plain.dwWaitHint;

    // The time-out counts from the stop request, renewed while the service shows progress.
    std::uint64_t since = ServiceClock::Now();
    DWORD checkPoint = status.dwCheckPoint;
    while (status.dwCurrentState != SERVICE_STOPPED)
    {
        // Sleeps the full hint, unlike WaitWhilePending with its tenth, and at least 100 ms.
        ServiceClock::Sleep(std::max(status.dwWaitHint, kMinSleepMs));
        if (DWORD err = QueryServiceStatusProcess(service, &status))
            return static_cast<int>(err);
        if (status.dwCurrentState == SERVICE_STOPPED)
            break;
        if (status.dwCheckPoint > checkPoint)
        {
            since = ServiceClock::Now();
            checkPoint = status.dwCheckPoint;
        }
        else if (ServiceClock::Now() - since > status.dwWaitHint)
            return static_cast<int>(ERROR_SERVICE_REQUEST_TIMEOUT);
    }
    return 0;
}
} // namespace

// Gives 0 or the Win32 error, so callers can test and return it in one step. The cast is needed
// because the API fills a byte buffer whose layout depends on the information level.
DWORD QueryServiceStatusProcess(SC_HANDLE service, SERVICE_STATUS_PROCESS* status)
{
    DWORD needed = 0;
    if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(status),
                              sizeof(SERVICE_STATUS_PROCESS), &needed))
        return GetLastError();
    return 0;
}

// The state and its text are set on every path; the other fields are set only when all queries
// succeeded. After any failure the state is 0, so the returned code, not the state text, tells
// why.
int QueryServiceInfo(const std::wstring& name, ServiceInfo& info)
{
    ChooseBackend();
    int result = 0;
    int state = 0;
    ScHandle manager(OpenSCManagerW(nullptr, nullptr, GENERIC_READ));
    // Declared after the manager so that it is destroyed, and its handle closed, before the
    // manager's.
    ScHandle service;
    if (!manager)
        result = static_cast<int>(GetLastError());
    else
    {
        service.Reset(OpenServiceW(manager.Get(), name.c_str(), SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG));
        if (!service)
            result = static_cast<int>(GetLastError());
    }

    DWORD needed = 0;
    // The records hold pointers into their own buffers, so both buffers must live until the fields
    // have been read at the end.
    std::unique_ptr<RecordBuffer> config;
    std::unique_ptr<RecordBuffer> description;
    SERVICE_STATUS_PROCESS status{};
    if (result == 0)
    {
        // The first call offers no buffer and is meant to fail with ERROR_INSUFFICIENT_BUFFER,
        // which delivers the size; the second call fills a buffer of that size.
        if (QueryServiceConfigW(service.Get(), nullptr, 0, &needed) ||
            GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            result = static_cast<int>(GetLastError());
        else
        {
            config = std::make_unique<RecordBuffer>(needed);
            if (!QueryServiceConfigW(service.Get(), reinterpret_cast<QUERY_SERVICE_CONFIGW*>(config->Bytes()),
                                     config->Size(), &needed))
                result = static_cast<int>(GetLastError());
        }
    }
    if (result == 0)
    {
        // Asked in the same two steps as the configuration, and skipped like every later query
        // once one has failed.
        if (QueryServiceConfig2W(service.Get(), SERVICE_CONFIG_DESCRIPTION, nullptr, 0, &needed) ||
            GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            result = static_cast<int>(GetLastError());
        else
        {
            description = std::make_unique<RecordBuffer>(needed);
            if (!QueryServiceConfig2W(service.Get(), SERVICE_CONFIG_DESCRIPTION, description->Bytes(),
                                      description->Size(), &needed))
                result = static_cast<int>(GetLastError());
        }
    }
    if (result == 0)
        result = static_cast<int>(QueryServiceStatusProcess(service.Get(), &status));

    if (result == 0)
    {
        const auto* c = reinterpret_cast<const QUERY_SERVICE_CONFIGW*>(config->Bytes());
        const auto* d = reinterpret_cast<const SERVICE_DESCRIPTIONW*>(description->Bytes());
        info.tagId = c->dwTagId;
        info.serviceType = c->dwServiceType;
        info.startType = c->dwStartType;
        info.errorControl = c->dwErrorControl;
        info.binaryPath = c->lpBinaryPathName ? c->lpBinaryPathName : L"";
        info.startName = c->lpServiceStartName ? c->lpServiceStartName : L"";
        // For this and the next two fields an absent or empty text leaves what the caller had in
        // the record, so a reused record may keep older values.
        if (d->lpDescription && *d->lpDescription)
            info.description = d->lpDescription;
        if (c->lpLoadOrderGroup && *c->lpLoadOrderGroup)
            info.loadOrderGroup = c->lpLoadOrderGroup;
        if (c->lpDependencies && *c->lpDependencies)
            info.dependencies = c->lpDependencies;
        state = static_cast<int>(status.dwCurrentState);
    }
    // A state outside the table must not index past it.
    if (state < 0 || state > 7)
        state = 0;
    info.state = state;
    info.stateText = ServiceStateText[state];
    return result;
}

int StartServiceByName(const std::wstring& name)
{
    ChooseBackend();
    ScHandle manager(
        OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS));
    if (!manager)
        return static_cast<int>(GetLastError());
    // The query right is needed besides the start right, because StartOpened reads the state
    // before and after the start.
    ScHandle service(OpenServiceW(manager.Get(), name.c_str(), SERVICE_START | SERVICE_QUERY_STATUS));
    if (!service)
        return static_cast<int>(GetLastError());
    return StartOpened(service.Get());
}

int StopServiceByName(const std::wstring& name)
{
    ChooseBackend();
    ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager)
        return static_cast<int>(GetLastError());
    // The right to list dependents is for StopDependentServices, which StopOpened calls with this
    // handle.
    ScHandle service(OpenServiceW(manager.Get(), name.c_str(),
                                  SERVICE_STOP | SERVICE_ENUMERATE_DEPENDENTS | SERVICE_QUERY_STATUS));
    if (!service)
        return static_cast<int>(GetLastError());
    return StopOpened(manager.Get(), service.Get());
}

// Stops the active dependents one after another and waits for each. True means that all of them
// stopped or there were none. The first failure ends the work with false, and those stopped by
// then stay stopped.
bool StopDependentServices(SC_HANDLE manager, SC_HANDLE service)
{
    const std::uint64_t start = ServiceClock::Now();
    DWORD needed = 0;
    DWORD count = 0;
    // Success without a buffer means an empty list; when there are dependents the call fails with
    // ERROR_MORE_DATA and gives the size needed.
    if (EnumDependentServicesW(service, SERVICE_ACTIVE, nullptr, 0, &needed, &count))
        return true; // none
    if (GetLastError() != ERROR_MORE_DATA)
        return false;
    RecordBuffer buffer(needed);
    auto* dependents = reinterpret_cast<ENUM_SERVICE_STATUSW*>(buffer.Bytes());
    // If the list has grown since the size was asked for, this call fails and so does the
    // function; it does not ask again.
    if (!EnumDependentServicesW(service, SERVICE_ACTIVE, dependents, buffer.Size(), &needed, &count))
        return false;
    for (DWORD i = 0; i < count; ++i)
    {
        // Opened inside the loop, so each dependent's handle is closed before the next one is
        // opened.
        ScHandle dependent(
            OpenServiceW(manager, dependents[i].lpServiceName, SERVICE_STOP | SERVICE_QUERY_STATUS));
        if (!dependent)
            return false;
        SERVICE_STATUS plain{};
        if (!ControlService(dependent.Get(), SERVICE_CONTROL_STOP, &plain))
            return false;
        // Only the state and the wait hint are needed to enter the loop; the first query fills in
        // the rest.
        SERVICE_STATUS_PROCESS status{};
        status.dwCurrentState = plain.dwCurrentState;
        status.dwWaitHint = plain.dwWaitHint;
        while (status.dwCurrentState != SERVICE_STOPPED)
        {
            ServiceClock::Sleep(std::max(status.dwWaitHint, kMinSleepMs));
            if (QueryServiceStatusProcess(dependent.Get(), &status) != 0)
                return false;
            if (status.dwCurrentState == SERVICE_STOPPED)
                break;
            // Measured from the start of the function: if the first dependent takes 20 seconds,
            // about 10 remain for the others. The test comes after the sleep, so a long wait hint
            // can overrun the limit.
            if (ServiceClock::Now() - start > kDependentsLimitMs)
                return false;
        }
    }
    return true;
}
