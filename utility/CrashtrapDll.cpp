/*
 * Loads a library by name, looks up its export and calls it to obtain the interface. The
 * constructor runs all of this; calling Load again first frees the current module, so an interface
 * pointer fetched earlier must not be used afterwards. A failing step shows a message box and ends
 * the load there.
 */
#include "utility/CrashtrapDll.h"

#include "platform/win/MessageBox.h"

CCrashtrapDll::CCrashtrapDll(const wchar_t* libraryName) : m_libraryName(libraryName)
{
    Reset();
    Load();
}

bool CCrashtrapDll::Release()
{
    Clear();
    return true;
}

bool CCrashtrapDll::Load()
{
    if (!Release())
        return false;
    m_module = LoadLibraryW(m_libraryName);
    if (!m_module)
    {
        MessageBoxW(nullptr, L"无法加载DLL,crashtrap.dll", L"提示", MB_SYSTEMMODAL);
        return false;
    }
    m_entry = reinterpret_cast<GetBLLDumpCatchMgrExportInterfaceFn>(GetProcAddress(m_module, kExportName));
    if (!m_entry)
    {
        MessageBoxW(nullptr, L"无法获取导出函数,getBLLDumpCatchMgrExportInterface", L"提示", MB_SYSTEMMODAL);
        return false;
    }
    m_interface = m_entry();
    if (!m_interface)
    {
        MessageBoxW(nullptr, L"函数返回空,getBLLDumpCatchMgrExportInterface", L"提示", MB_SYSTEMMODAL);
        return false;
    }
    return true;
}

bool CCrashtrapDll::FreeDll()
{
    if (!m_module)
        return true;
    const bool ok = FreeLibrary(m_module) != FALSE;
    m_module = nullptr;
    return ok;
}

void CCrashtrapDll::Reset()
{
    m_module = nullptr;
    m_entry = nullptr;
    m_interface = nullptr;
}

void CCrashtrapDll::Clear()
{
    // Must come before Reset, which forgets the handle without unloading the library.
    FreeDll();
    Reset();
}
