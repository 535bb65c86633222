#pragma once
// Loads the crash catcher ("crashtrap.dll") and keeps the interface its one export returns.
// The library is never unloaded by the destructor: its signal handlers must outlive us.
#include "platform/crashtrap/CrashtrapExport.h"
#include "platform/win/Library.h"

class CCrashtrapDll
{
public:
    static constexpr const wchar_t* kLibraryName = L"crashtrap.dll";
    static constexpr const char* kExportName = "getBLLDumpCatchMgrExportInterface";

    // Loads at once; a failure shows its message box and leaves the interface null.
    explicit CCrashtrapDll(const wchar_t* libraryName = kLibraryName);
    virtual ~CCrashtrapDll() = default;
    CCrashtrapDll(const CCrashtrapDll&) = delete;
    CCrashtrapDll& operator=(const CCrashtrapDll&) = delete;

    virtual bool Release();
    virtual bool Load();
    virtual bool FreeDll();
    virtual void Reset();
    virtual void Clear();

    // Null when loading failed: test before use.
    IBLLDumpCatchMgrExport* GetInterface() const { return m_interface; }

private:
    const wchar_t* m_libraryName;
    HMODULE m_module = nullptr;
    GetBLLDumpCatchMgrExportInterfaceFn m_entry = nullptr;
    IBLLDumpCatchMgrExport* m_interface = nullptr;
};
