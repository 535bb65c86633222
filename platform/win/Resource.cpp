#include "platform/win/Resource.h"

#include <cstring>
#include <cwctype>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

namespace
{
struct Entry
{
    const unsigned char* data;
    size_t size;
};

using Key = std::pair<std::wstring, std::wstring>;

// One record per embedded file, in the section the linker collects them in
// (cmake/EmbedResource.cmake writes them).
struct BuiltIn
{
    const char* type;
    const char* name;
    const unsigned char* data;
    size_t size;
};
} // namespace

// Weak: a program that embeds nothing has no such section.
extern "C" const BuiltIn __start_vnsm_resources[] __attribute__((weak, visibility("hidden")));
extern "C" const BuiltIn __stop_vnsm_resources[] __attribute__((weak, visibility("hidden")));

namespace
{
std::mutex& Mutex()
{
    static std::mutex m;
    return m;
}

// Entries live as long as the program, so a handle found earlier stays valid after a replace.
std::deque<Entry>& Store()
{
    static std::deque<Entry> s;
    return s;
}

std::wstring KeyText(const wchar_t* id)
{
    if (!id)
        return {};
    if (IS_INTRESOURCE(id))
        return L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(id));
    std::wstring s = id;
    for (wchar_t& c : s)
        c = static_cast<wchar_t>(std::towupper(c));
    // "#0118" and "#118" name the same number.
    if (s.size() > 1 && s[0] == L'#' && s.find_first_not_of(L"0123456789", 1) == std::wstring::npos &&
        s.size() < 8)
        s = L"#" + std::to_wstring(std::stoul(s.substr(1)));
    return s;
}

// The embedded files come first, so what a test adds later replaces them.
std::map<Key, Entry*>& Table()
{
    static std::map<Key, Entry*> t = []
    {
        // Type and name are ASCII: the build refuses others.
        auto widen = [](const char* s) { return std::wstring(s, s + std::strlen(s)); };
        std::map<Key, Entry*> table;
        if (__start_vnsm_resources && __stop_vnsm_resources)
            for (const BuiltIn* r = __start_vnsm_resources; r < __stop_vnsm_resources; ++r)
            {
                Store().push_back(Entry{r->data, r->size});
                table[{KeyText(widen(r->type).c_str()), KeyText(widen(r->name).c_str())}] = &Store().back();
            }
        return table;
    }();
    return t;
}
} // namespace

namespace ResourceRegistry
{
void Add(const wchar_t* type, const wchar_t* name, const unsigned char* data, size_t size)
{
    std::lock_guard<std::mutex> lock(Mutex());
    Store().push_back(Entry{data, size});
    Table()[{KeyText(type), KeyText(name)}] = &Store().back();
}

void Remove(const wchar_t* type, const wchar_t* name)
{
    std::lock_guard<std::mutex> lock(Mutex());
    Table().erase({KeyText(type), KeyText(name)});
}
} // namespace ResourceRegistry

HRSRC FindResourceW(HMODULE module, const wchar_t* name, const wchar_t* type)
{
    if (module || !name || !type)
        return nullptr;
    std::lock_guard<std::mutex> lock(Mutex());
    auto it = Table().find({KeyText(type), KeyText(name)});
    return it == Table().end() ? nullptr : reinterpret_cast<HRSRC>(it->second);
}

HGLOBAL LoadResource(HMODULE, HRSRC resource)
{
    return resource;
}

DWORD SizeofResource(HMODULE, HRSRC resource)
{
    return resource ? static_cast<DWORD>(reinterpret_cast<Entry*>(resource)->size) : 0;
}

void* LockResource(HGLOBAL data)
{
    return data ? const_cast<unsigned char*>(static_cast<Entry*>(data)->data) : nullptr;
}

BOOL FreeResource(HGLOBAL)
{
    return FALSE;
}
