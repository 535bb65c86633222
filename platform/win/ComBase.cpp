/*
 * Backs the BSTR calls with plain C++ heap arrays, and class creation with NetFwCreateInstance
 * once the generic checks have passed.
 */
#include "platform/win/ComBase.h"

#include "platform/win/NetFw.h"

#include <cwchar>

BSTR SysAllocString(const wchar_t* text)
{
    if (!text)
        return nullptr;
    size_t n = std::wcslen(text);
    auto* copy = new wchar_t[n + 1];
    std::wmemcpy(copy, text, n + 1);
    return copy;
}

void SysFreeString(BSTR text)
{
    // Pairs with the new[] in SysAllocString; delete[] ignores a null text.
    delete[] text;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // No aggregation and no out-of-process servers here.
    if (outer || (context & CLSCTX_INPROC_SERVER) == 0)
        return REGDB_E_CLASSNOTREG;
    return NetFwCreateInstance(clsid, iid, out);
}
