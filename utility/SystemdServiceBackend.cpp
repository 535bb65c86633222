/*
 * Presents two systemd units as Windows services by running systemctl and translating its text
 * output and exit code. Query is the centre: Start and Stop call it first to learn the state and
 * refuse requests that do not fit, then send their request through Run. Requests are queued
 * without waiting, so callers follow the change with further queries. Between queries the object
 * remembers only when a unit was first seen pending, under a mutex.
 */
#include "utility/SystemdServiceBackend.h"

#include "platform/win/ServiceClock.h"
#include "utility/AnonymousPipe.h"
#include "utility/CommandLineArgs.h"
#include "utility/ProcessEx.h"
#include "utility/SystemTools.h"
#include "utility/TextConv.h"

#include <cstdlib>

namespace
{
constexpr std::uint64_t kPendingLimitMs = 120000;
constexpr DWORD kPendingWaitHint = 3000;

// Lowers ASCII letters only, so matching a service name does not depend on the locale.
std::wstring LowerName(std::wstring s)
{
    for (auto& c : s)
        if (c >= L'A' && c <= L'Z')
            c += 32;
    return s;
}

// Splits at the first "=", so a value may contain more of them, as ExecStart's does; lines without
// one are skipped.
std::map<std::string, std::string> ParseProperties(const std::string& out)
{
    std::map<std::string, std::string> props;
    size_t pos = 0;
    while (pos < out.size())
    {
        size_t end = out.find('\n', pos);
        if (end == std::string::npos)
            end = out.size();
        std::string line = out.substr(pos, end - pos);
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            props[line.substr(0, eq)] = line.substr(eq + 1);
        pos = end + 1;
    }
    return props;
}

// "ExecStart={ path=/usr/sbin/avahi-daemon ; argv[]=... }" -> the program path.
std::string ExecPath(const std::string& exec)
{
    size_t at = exec.find("path=");
    if (at == std::string::npos)
        return {};
    at += 5;
    size_t end = exec.find(" ;", at);
    return exec.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Without a space `end` is npos, and substr returns the whole list.
std::string FirstWord(const std::string& list)
{
    size_t end = list.find(' ');
    return list.substr(0, end);
}

// A refused systemctl request as a Win32 error, from its message.
DWORD RefusalCode(const std::string& out)
{
    if (out.find("masked") != std::string::npos)
        return ERROR_SERVICE_DISABLED;
    if (out.find("not found") != std::string::npos || out.find("not loaded") != std::string::npos)
        return ERROR_SERVICE_DOES_NOT_EXIST;
    // The first letters are left out so that both "Access denied" and "access denied" match.
    if (out.find("ccess denied") != std::string::npos || out.find("authentication") != std::string::npos ||
        out.find("ermission") != std::string::npos)
        return ERROR_ACCESS_DENIED;
    return ERROR_GEN_FAILURE;
}
} // namespace

std::wstring CSystemdServiceBackend::UnitFor(const std::wstring& name)
{
    const std::wstring n = LowerName(name);
    if (n == L"bonjour service")
        return L"avahi-daemon.service";
    if (n == L"apple mobile device service" || n == L"apple mobile device")
        return L"usbmuxd.service";
    return {};
}

int CSystemdServiceBackend::Run(const std::vector<std::wstring>& args, std::string& out)
{
    out.clear();
    // Null once the process is locked, so the tool then comes from the system folders.
    const char* program = CSystemTools::Override("VNSM_SYSTEMCTL");
    const std::wstring systemctl = Utf8ToWide(program && *program ? program : CSystemTools::Find("systemctl"));
    if (systemctl.empty())
        return -1;
    std::vector<std::wstring> quoted;
    for (const auto& a : args)
        quoted.push_back(QuoteCommandLineArg(a));

    CAnonymousPipe pipe;
    CProcessEx process;
    process.SetStdOutput(pipe.GetWriteHandle());
    int started = process.Start(QuoteCommandLineArg(systemctl), quoted, true);
    // Only the child keeps the write end, so the read below ends when the child does.
    CloseHandle(pipe.GetWriteHandle());
    if (started != 0)
    {
        CloseHandle(pipe.GetReadHandle());
        return -1;
    }
    char buf[4096];
    DWORD got = 0;
    // The output is drained before waiting for the exit: a child blocked on a full pipe would
    // never end if the wait came first.
    while (ReadFile(pipe.GetReadHandle(), buf, sizeof buf, &got, nullptr) && got > 0)
        out.append(buf, got);
    CloseHandle(pipe.GetReadHandle());
    DWORD code = 0;
    if (!process.Wait(true, &code))
        return -1;
    return static_cast<int>(code);
}

DWORD CSystemdServiceBackend::Query(const std::wstring& name, ServiceRecord& record)
{
    const std::wstring unit = UnitFor(name);
    if (unit.empty())
        return ERROR_SERVICE_DOES_NOT_EXIST;
    std::string out;
    if (Run({L"show", L"--no-pager",
             L"--property=LoadState,ActiveState,UnitFileState,Description,ExecStart,"
             L"MainPID,User,Requires",
             unit},
            out) != 0)
        return ERROR_GEN_FAILURE;
    auto props = ParseProperties(out);
    const std::string load = props["LoadState"];
    // systemctl show also exits with 0 for a unit it does not know, so the load state has to tell.
    // A property missing from the output reads as empty.
    if (load == "not-found" || load.empty())
        return ERROR_SERVICE_DOES_NOT_EXIST;

    // Filled locally, so the caller's record stays unchanged when the query fails.
    ServiceRecord r;
    r.name = name;
    r.displayName = Utf8ToWide(props["Description"]);
    r.description = r.displayName;
    r.binaryPath = Utf8ToWide(ExecPath(props["ExecStart"]));
    // systemd leaves User empty for a system unit that names none, and such a unit runs as root.
    r.startName = Utf8ToWide(props["User"].empty() ? std::string("root") : props["User"]);
    const std::string requires_ = FirstWord(props["Requires"]);
    if (!requires_.empty())
        r.dependencies.push_back(Utf8ToWide(requires_));
    const std::string fileState = props["UnitFileState"];
    // Comparing the start of the text also covers "masked-runtime" and "enabled-runtime"; other
    // states, such as "static", count as started on demand.
    if (load == "masked" || fileState.rfind("masked", 0) == 0)
        r.startType = SERVICE_DISABLED;
    else if (fileState.rfind("enabled", 0) == 0)
        r.startType = SERVICE_AUTO_START;
    else
        r.startType = SERVICE_DEMAND_START;

    // States not named here, such as "inactive" and "failed", are shown as stopped.
    const std::string active = props["ActiveState"];
    if (active == "active" || active == "reloading")
        r.state = SERVICE_RUNNING;
    else if (active == "activating")
        r.state = SERVICE_START_PENDING;
    else if (active == "deactivating")
        r.state = SERVICE_STOP_PENDING;
    else
        r.state = SERVICE_STOPPED;
    r.processId = static_cast<DWORD>(std::strtoul(props["MainPID"].c_str(), nullptr, 10));

    // Taken only now because it guards m_pending; systemctl has already run without holding it.
    std::lock_guard lock(m_mutex);
    if (r.state == SERVICE_START_PENDING || r.state == SERVICE_STOP_PENDING)
    {
        Pending& p = m_pending[unit];
        const std::uint64_t now = ServiceClock::Now();
        // A new entry has state 0, which matches neither pending state, so the clock starts at the
        // first query that sees the change. Going from starting to stopping restarts it as well.
        if (p.state != r.state)
            p = Pending{r.state, now, 0};
        // Each query raises the check point until the limit: first seen at 1000 ms, it still rises
        // at 120999 and stands still from 121000, so a waiting caller can tell that progress has
        // ended.
        if (now - p.since < kPendingLimitMs)
            ++p.checkPoint;
        r.checkPoint = p.checkPoint;
        r.waitHint = kPendingWaitHint;
    }
    else
        m_pending.erase(unit);
    // The unit has settled and its entry is gone, so a later start or stop counts from zero.
    record = r;
    return 0;
}

DWORD CSystemdServiceBackend::Start(const std::wstring& name)
{
    ServiceRecord r;
    if (DWORD err = Query(name, r))
        return err;
    if (r.startType == SERVICE_DISABLED)
        return ERROR_SERVICE_DISABLED;
    // A unit that is still starting or stopping is refused with this code too.
    if (r.state != SERVICE_STOPPED)
        return ERROR_SERVICE_ALREADY_RUNNING;
    std::string out;
    int code = Run({L"start", L"--no-block", L"--no-ask-password", UnitFor(name)}, out);
    // Success means that systemd accepted the job, not that the service is running yet.
    if (code == 0)
        return 0;
    return code < 0 ? ERROR_GEN_FAILURE : RefusalCode(out);
}

DWORD CSystemdServiceBackend::Stop(const std::wstring& name, ServiceRecord& record)
{
    if (DWORD err = Query(name, record))
        return err;
    if (record.state == SERVICE_STOPPED)
        return ERROR_SERVICE_NOT_ACTIVE;
    // Only a running service takes a stop; one in a pending state is refused. The record is
    // already filled in at this point.
    if (record.state != SERVICE_RUNNING)
        return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    std::string out;
    int code = Run({L"stop", L"--no-block", L"--no-ask-password", UnitFor(name)}, out);
    if (code != 0)
        return code < 0 ? ERROR_GEN_FAILURE : RefusalCode(out);
    // Refreshes the record after the request. If this query fails, the record keeps the state from
    // before, and the stop still counts as accepted.
    Query(name, record);
    return 0;
}

DWORD CSystemdServiceBackend::ActiveDependents(const std::wstring& name,
                                               std::vector<ServiceRecord>& dependents)
{
    dependents.clear();
    return UnitFor(name).empty() ? ERROR_SERVICE_DOES_NOT_EXIST : 0;
}
