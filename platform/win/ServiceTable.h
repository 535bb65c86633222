#pragma once
// A service manager kept in a file ("services/services.json" under the machine-wide platform
// root, PlatformRoot::MachineFolder): used by the tests and on systems without systemd. Each
// entry is a ServiceRecord plus a small script of how the service behaves, so waits, refusals
// and time-outs can be played out:
// - a start or stop takes `startSteps` / `stopSteps` status queries to finish (0: at once,
//   -1: never; the check point grows by one per query while it runs);
// - `startError` / `stopError` refuse the request with that Win32 error;
// - `startEndsStopped` lets a start end in the stopped state instead of running.
// Every change is one locked read-modify-write, so the program and PrepAgent can share the file.
#include "platform/win/ServiceBackend.h"

struct ServiceTableEntry
{
    ServiceRecord record;
    int startSteps = 0;
    int stopSteps = 0;
    int pendingLeft = 0; // queries left in the current pending state (-1: stuck)
    DWORD startError = 0;
    DWORD stopError = 0;
    bool startEndsStopped = false;
};

class CServiceTable : public IServiceBackend
{
public:
    // The table under the machine-wide platform root, looked up on every call.
    CServiceTable();
    explicit CServiceTable(std::string path);

    DWORD Query(const std::wstring& name, ServiceRecord& record) override;
    DWORD Start(const std::wstring& name) override;
    DWORD Stop(const std::wstring& name, ServiceRecord& record) override;
    DWORD ActiveDependents(const std::wstring& name, std::vector<ServiceRecord>& dependents) override;

    // Adds an entry or replaces the one of the same name; 0 or a Win32 error.
    DWORD Put(const ServiceTableEntry& entry);
    // Reads an entry as stored, without playing its script.
    DWORD Get(const std::wstring& name, ServiceTableEntry& entry) const;

private:
    std::string Path() const;

    std::string m_path; // empty: under the platform root
};
