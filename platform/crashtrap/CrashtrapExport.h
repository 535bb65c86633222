#pragma once
// The crash catcher's interface, shared by libcrashtrap.so and the program. The export object
// and the manager declare no virtual destructor, so each one's first operation sits in the
// first vtable slot (a virtual destructor would take two slots there).

// The program's side: told about a crash dump at the start after the crash, once.
class CDumpCatchObserverBase
{
public:
    // `dumpPath` names a text file that is deleted when the call returns.
    virtual void OnDumpCatched(const char* dumpPath) = 0;

protected:
    ~CDumpCatchObserverBase() = default;
};

class IDumpCatchMgr
{
public:
    // Registers the observer and hands it every dump left by an earlier run. false for null.
    virtual bool RegisterObserver(CDumpCatchObserverBase* observer) = 0;

protected:
    ~IDumpCatchMgr() = default;
};

class IBLLDumpCatchMgrExport
{
public:
    virtual IDumpCatchMgr* GetDumpCatchMgr() = 0;

protected:
    ~IBLLDumpCatchMgrExport() = default;
};

// The library's one export: installs the fatal-signal handlers on first call.
extern "C" IBLLDumpCatchMgrExport* getBLLDumpCatchMgrExportInterface();
using GetBLLDumpCatchMgrExportInterfaceFn = IBLLDumpCatchMgrExport* (*)();
