/*
 * Answers the service-control calls by passing them to a replaceable back end and laying its
 * records out in the Windows structures. A manager handle captures the back end current when it is
 * opened, and services opened through it inherit that one. Later calls look the handle up, check
 * the access stored at opening, ask the back end by service name, and turn a nonzero code into the
 * last error and FALSE. One mutex guards the handle map and the current back end; it is released
 * before a back end is queried or told to start or stop something.
 */
#include "platform/win/WinSvc.h"

#include "platform/win/ServiceTable.h"

#include <cstring>
#include <cwchar>
#include <map>
#include <mutex>

// State behind a manager or service handle; callers hold just its address. The name stays empty
// for a manager.
struct SC_HANDLE__
{
    bool manager = false;
    DWORD access = 0;
    std::wstring name;
    std::shared_ptr<IServiceBackend> backend;
};

namespace
{
// Guards g_backend and g_handles. It is not recursive, so code holding it must not call Lookup,
// Register or the ServiceBackend functions.
std::mutex g_serviceMutex;
std::shared_ptr<IServiceBackend> g_backend;
// Open handles; a call keeps its object alive even if another thread closes the handle meanwhile.
std::map<SC_HANDLE, std::shared_ptr<SC_HANDLE__>> g_handles;

BOOL ServiceFail(DWORD err)
{
    SetLastError(err);
    return FALSE;
}

std::shared_ptr<SC_HANDLE__> Lookup(SC_HANDLE handle)
{
    std::lock_guard lock(g_serviceMutex);
    // The handle serves as a search key and is not dereferenced, so a stale or foreign value gives
    // null instead of a read of freed memory.
    auto it = g_handles.find(handle);
    return it == g_handles.end() ? nullptr : it->second;
}

// A live service handle with the access a call needs; null after SetLastError.
std::shared_ptr<SC_HANDLE__> ServiceHandle(SC_HANDLE handle, DWORD needed)
{
    auto h = Lookup(handle);
    if (!h || h->manager)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // All needed bits must be present: for SERVICE_STOP (0x20), access 0x24 passes and 0x04 is
    // denied. A need of 0 asks just for a live service handle.
    if ((h->access & needed) != needed)
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return h;
}

SC_HANDLE Register(std::shared_ptr<SC_HANDLE__> object)
{
    std::lock_guard lock(g_serviceMutex);
    // Taken before the move below, which leaves object empty. The map entry then owns the object
    // until CloseServiceHandle.
    SC_HANDLE handle = object.get();
    g_handles[handle] = std::move(object);
    return handle;
}

// Lays texts out behind a record in a caller's buffer.
class TextArea
{
public:
    // The caller must already have checked that the buffer holds the record and every text to be
    // put; Put itself knows no end.
    TextArea(BYTE* base, size_t offset) : m_base(base), m_offset(offset) {}
    static size_t Units(const std::wstring& text) { return text.size() + 1; }
    wchar_t* Put(const std::wstring& text)
    {
        auto* at = reinterpret_cast<wchar_t*>(m_base + m_offset);
        // Copies by length, so NULs inside the text survive along with the closing one; a
        // MultiText list depends on this.
        std::wmemcpy(at, text.c_str(), text.size() + 1);
        m_offset += Units(text) * sizeof(wchar_t);
        return at;
    }

private:
    BYTE* m_base;
    size_t m_offset;
};

// Ends each entry with a NUL: "A" and "B" become A, NUL, B, NUL. Empty entries are dropped because
// one would read as the end of the list.
std::wstring MultiText(const std::vector<std::wstring>& list)
{
    std::wstring multi;
    for (const auto& s : list)
        if (!s.empty())
            multi += s + L'\0';
    return multi; // TextArea adds the closing NUL
}

void FillStatus(const ServiceRecord& r, SERVICE_STATUS& s)
{
    s.dwServiceType = r.serviceType;
    s.dwCurrentState = r.state;
    // A service that is starting or stopping reports no accepted controls, just like a stopped
    // one.
    s.dwControlsAccepted = r.state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    s.dwWin32ExitCode = 0;
    s.dwServiceSpecificExitCode = 0;
    s.dwCheckPoint = r.checkPoint;
    s.dwWaitHint = r.waitHint;
}
} // namespace

// Creates the default table on first use, under the lock, so concurrent first callers share one
// table.
std::shared_ptr<IServiceBackend> ServiceBackend::Get()
{
    std::lock_guard lock(g_serviceMutex);
    if (!g_backend)
        g_backend = std::make_shared<CServiceTable>();
    return g_backend;
}

// Affects managers opened from now on; handles already open keep their back end. After a null is
// set, the next Get creates a default again. The previous back end, possibly null, is returned so
// the caller can restore it.
std::shared_ptr<IServiceBackend> ServiceBackend::Set(std::shared_ptr<IServiceBackend> backend)
{
    std::lock_guard lock(g_serviceMutex);
    auto previous = g_backend;
    g_backend = std::move(backend);
    return previous;
}

// Does nothing once a back end is in place, so it has to run before the first Get, and thus before
// the first OpenSCManagerW.
void ServiceBackend::SetIfUnset(std::shared_ptr<IServiceBackend> backend)
{
    std::lock_guard lock(g_serviceMutex);
    if (!g_backend)
        g_backend = std::move(backend);
}

SC_HANDLE OpenSCManagerW(const wchar_t* machine, const wchar_t* database, DWORD access)
{
    if (machine && *machine)
    {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    if (database && *database && std::wcscmp(database, L"ServicesActive") != 0)
    {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    auto h = std::make_shared<SC_HANDLE__>();
    h->manager = true;
    h->access = access;
    h->backend = ServiceBackend::Get();
    return Register(h);
}

SC_HANDLE OpenServiceW(SC_HANDLE manager, const wchar_t* name, DWORD access)
{
    auto m = Lookup(manager);
    if (!m || !m->manager)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    std::shared_ptr<IServiceBackend> backend = m->backend;
    if (!name || !*name)
    {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    ServiceRecord record;
    // Makes sure the service exists before a handle is given out.
    if (DWORD err = backend->Query(name, record))
    {
        SetLastError(err);
        return nullptr;
    }
    auto h = std::make_shared<SC_HANDLE__>();
    h->access = access;
    // Prefers the back end's own form of the name, so later calls use that and not the caller's.
    h->name = record.name.empty() ? name : record.name;
    h->backend = backend;
    return Register(h);
}

BOOL CloseServiceHandle(SC_HANDLE handle)
{
    std::lock_guard lock(g_serviceMutex);
    // Erasing nothing means the handle was closed before or never existed. ServiceFail takes no
    // lock, so it may be called here.
    if (!handle || g_handles.erase(handle) == 0)
        return ServiceFail(ERROR_INVALID_HANDLE);
    return TRUE;
}

BOOL QueryServiceConfigW(SC_HANDLE service, QUERY_SERVICE_CONFIGW* config, DWORD size, DWORD* needed)
{
    auto h = ServiceHandle(service, SERVICE_QUERY_CONFIG);
    if (!h)
        return FALSE;
    ServiceRecord r;
    if (DWORD err = h->backend->Query(h->name, r))
        return ServiceFail(err);
    const std::wstring deps = MultiText(r.dependencies);
    // Has to count exactly the texts put below; an empty one still takes a unit for its NUL.
    const size_t total = sizeof(QUERY_SERVICE_CONFIGW) +
                         sizeof(wchar_t) * (TextArea::Units(r.binaryPath) +
                                            TextArea::Units(r.loadOrderGroup) + TextArea::Units(deps) +
                                            TextArea::Units(r.startName) + TextArea::Units(r.displayName));
    // Set before the size check, so a caller can pass a null buffer, read the size, allocate and
    // call again.
    if (needed)
        *needed = static_cast<DWORD>(total);
    if (!config || size < total)
        return ServiceFail(ERROR_INSUFFICIENT_BUFFER);
    TextArea area(reinterpret_cast<BYTE*>(config), sizeof(QUERY_SERVICE_CONFIGW));
    config->dwServiceType = r.serviceType;
    config->dwStartType = r.startType;
    config->dwErrorControl = r.errorControl;
    config->dwTagId = r.tagId;
    config->lpBinaryPathName = area.Put(r.binaryPath);
    config->lpLoadOrderGroup = area.Put(r.loadOrderGroup);
    config->lpDependencies = area.Put(deps);
    config->lpServiceStartName = area.Put(r.startName);
    config->lpDisplayName = area.Put(r.displayName);
    return TRUE;
}

BOOL QueryServiceConfig2W(SC_HANDLE service, DWORD level, BYTE* buffer, DWORD size, DWORD* needed)
{
    auto h = ServiceHandle(service, SERVICE_QUERY_CONFIG);
    if (!h)
        return FALSE;
    if (level != SERVICE_CONFIG_DESCRIPTION)
        return ServiceFail(ERROR_INVALID_LEVEL);
    ServiceRecord r;
    if (DWORD err = h->backend->Query(h->name, r))
        return ServiceFail(err);
    // An empty description takes no text room, matching the null pointer stored below.
    const size_t total = sizeof(SERVICE_DESCRIPTIONW) +
                         (r.description.empty() ? 0 : sizeof(wchar_t) * TextArea::Units(r.description));
    if (needed)
        *needed = static_cast<DWORD>(total);
    if (!buffer || size < total)
        return ServiceFail(ERROR_INSUFFICIENT_BUFFER);
    auto* d = reinterpret_cast<SERVICE_DESCRIPTIONW*>(buffer);
    TextArea area(buffer, sizeof(SERVICE_DESCRIPTIONW));
    d->lpDescription = r.description.empty() ? nullptr : area.Put(r.description);
    return TRUE;
}

BOOL QueryServiceStatusEx(SC_HANDLE service, SC_STATUS_TYPE level, BYTE* buffer, DWORD size, DWORD* needed)
{
    auto h = ServiceHandle(service, SERVICE_QUERY_STATUS);
    if (!h)
        return FALSE;
    if (level != SC_STATUS_PROCESS_INFO)
        return ServiceFail(ERROR_INVALID_LEVEL);
    if (needed)
        *needed = sizeof(SERVICE_STATUS_PROCESS);
    if (!buffer || size < sizeof(SERVICE_STATUS_PROCESS))
        return ServiceFail(ERROR_INSUFFICIENT_BUFFER);
    ServiceRecord r;
    if (DWORD err = h->backend->Query(h->name, r))
        return ServiceFail(err);
    SERVICE_STATUS plain{};
    FillStatus(r, plain);
    SERVICE_STATUS_PROCESS status{};
    // Both structures begin with the same seven DWORDs in the same order, so these 28 bytes fill
    // the front of the 36. A field moved in one must move in the other.
    std::memcpy(&status, &plain, sizeof plain);
    status.dwProcessId = r.state == SERVICE_STOPPED ? 0 : r.processId;
    status.dwServiceFlags = 0;
    // Copying bytes asks no alignment of the caller's buffer.
    std::memcpy(buffer, &status, sizeof status);
    return TRUE;
}

BOOL StartServiceW(SC_HANDLE service, DWORD, const wchar_t**)
{
    auto h = ServiceHandle(service, SERVICE_START);
    if (!h)
        return FALSE;
    if (DWORD err = h->backend->Start(h->name))
        return ServiceFail(err);
    return TRUE;
}

BOOL ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status)
{
    if (control != SERVICE_CONTROL_STOP)
    {
        // A bad handle is reported ahead of the unsupported control; no particular access is
        // needed to learn that.
        if (!ServiceHandle(service, 0))
            return FALSE;
        return ServiceFail(ERROR_INVALID_SERVICE_CONTROL);
    }
    auto h = ServiceHandle(service, SERVICE_STOP);
    if (!h)
        return FALSE;
    ServiceRecord r;
    DWORD err = h->backend->Stop(h->name, r);
    // When stopping fails, the record is queried afresh so the caller still sees the current
    // state; if that fails too, status is left untouched. The error reported is the one from Stop
    // either way.
    if (status && (err == 0 || h->backend->Query(h->name, r) == 0))
        FillStatus(r, *status);
    if (err)
        return ServiceFail(err);
    return TRUE;
}

BOOL EnumDependentServicesW(SC_HANDLE service, DWORD state, ENUM_SERVICE_STATUSW* services, DWORD size,
                            DWORD* needed, DWORD* count)
{
    auto h = ServiceHandle(service, SERVICE_ENUMERATE_DEPENDENTS);
    if (!h)
        return FALSE;
    // Accepts 1, 2 or 3; zero or a bit outside SERVICE_STATE_ALL is refused.
    if (state == 0 || (state & ~SERVICE_STATE_ALL) != 0)
        return ServiceFail(ERROR_INVALID_PARAMETER);
    std::vector<ServiceRecord> all;
    if (DWORD err = h->backend->ActiveDependents(h->name, all))
        return ServiceFail(err);
    // Only running dependents are known to the back ends, so "inactive" lists none.
    if (!(state & SERVICE_ACTIVE))
        all.clear();
    size_t total = 0;
    for (const auto& r : all)
        total += sizeof(ENUM_SERVICE_STATUSW) +
                 sizeof(wchar_t) * (TextArea::Units(r.name) + TextArea::Units(r.displayName));
    if (needed)
        *needed = static_cast<DWORD>(total);
    // Zeroed early so that a failure for lack of room does not leave an old count behind.
    if (count)
        *count = 0;
    // All or nothing: a short buffer gets no partial list. Without dependents, a null buffer of
    // size 0 succeeds and the loop below does not run.
    if (total > 0 && (!services || size < total))
        return ServiceFail(ERROR_MORE_DATA);
    // The records form an array at the front, so with two of them the texts start at 2 *
    // sizeof(ENUM_SERVICE_STATUSW).
    TextArea area(reinterpret_cast<BYTE*>(services), sizeof(ENUM_SERVICE_STATUSW) * all.size());
    for (size_t i = 0; i < all.size(); ++i)
    {
        services[i].lpServiceName = area.Put(all[i].name);
        services[i].lpDisplayName = area.Put(all[i].displayName);
        FillStatus(all[i], services[i].ServiceStatus);
    }
    if (count)
        *count = static_cast<DWORD>(all.size());
    return TRUE;
}
