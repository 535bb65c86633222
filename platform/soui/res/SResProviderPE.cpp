/*
 * Reads resources embedded in the program through the Win32 resource calls, and splits "TYPE:name"
 * ids into the two keys such a lookup takes.
 */
#include "platform/soui/res/SResProviderPE.h"

namespace SOUI
{
BOOL SResProviderPE::Init(WPARAM wParam, LPARAM)
{
    // A null handle makes FindResourceW search the file the process was started from.
    m_module = reinterpret_cast<HMODULE>(wParam);
    // Only the program's own module holds resources.
    return m_module == nullptr;
}

BOOL SResProviderPE::HasResource(const SStringW& type, const SStringW& name)
{
    return !type.empty() && !name.empty() && FindResourceW(m_module, name.c_str(), type.c_str()) != nullptr;
}

bool SResProviderPE::GetRawBuffer(const SStringW& type, const SStringW& name, std::vector<BYTE>& out)
{
    if (type.empty() || name.empty())
        return false;
    HRSRC res = FindResourceW(m_module, name.c_str(), type.c_str());
    if (!res)
        return false;
    HGLOBAL data = LoadResource(m_module, res);
    const auto* bytes = static_cast<const BYTE*>(LockResource(data));
    const DWORD size = SizeofResource(m_module, res);
    if (!bytes && size > 0)
        return false;
    // The bytes are copied, so the caller's buffer does not depend on the module's memory.
    out.assign(bytes, bytes + size);
    return true;
}

// Splits at the first colon: "PNG:a:b" gives "PNG" and "a:b", while ":a" and "PNG:" are refused
// with both outputs untouched.
bool SplitResId(const SStringW& full, SStringW& type, SStringW& name)
{
    const size_t colon = full.find(L':');
    if (colon == SStringW::npos || colon == 0 || colon + 1 == full.size())
        return false;
    type = full.substr(0, colon);
    name = full.substr(colon + 1);
    return true;
}
} // namespace SOUI
