/*
 * Serves registry calls from hive files, keeping no hive in memory between calls. A handle is just
 * a hive number, a path and two rights; Resolve copies these out, and the call then loads the hive
 * or passes an edit to CRegistryHive::Change, finding the key by its path each time. A handle can
 * therefore outlive its key, and the value functions then return ERROR_KEY_DELETED. Threads share
 * the set of open handles under g_handlesLock. String data passes through ToStored and FromStored
 * on its way in and out.
 */
#include "platform/win/Registry.h"

#include "platform/win/CaseFold.h"
#include "platform/win/RegistryHive.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <unistd.h>

// An open key: the hive it lives in, its path there and what it was opened for.
struct HKEY__
{
    // Index into kHiveNames, equal to the predefined handle's value minus 0x80000000.
    int hive = 0;
    // Full path from the hive's root with any 32-bit redirection included, so later calls on the
    // handle need no KEY_WOW64_32KEY.
    std::wstring path;
    bool canRead = false;
    bool canWrite = false;
};

namespace
{
const wchar_t* const kHiveNames[] = {L"HKEY_CLASSES_ROOT", L"HKEY_CURRENT_USER", L"HKEY_LOCAL_MACHINE",
                                     L"HKEY_USERS"};
constexpr int kCurrentUser = 1;
constexpr int kLocalMachine = 2;
// One of these bits is enough to need a writable hive. KEY_WRITE (0x20006) holds the first two,
// KEY_READ (0x20019) none.
constexpr REGSAM kWriteRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | 0x10000 /*DELETE*/ | 0x40000 /*WRITE_DAC*/ | 0x80000 /*WRITE_OWNER*/;

std::mutex g_handlesLock;
// Holds each handle from NewHandle until RegCloseKey. Resolve looks a pointer up here before
// reading through it, so an unknown one is refused without being touched.
std::set<HKEY__*> g_handles;

bool IsAdmin()
{
    // A non-empty override decides alone: any text but 1 means no administrator, even for the
    // superuser.
    const char* over = std::getenv("VNSM_REGISTRY_ADMIN");
    if (over && *over)
        return std::strcmp(over, "1") == 0;
    return geteuid() == 0;
}

bool HiveWritable(int hive)
{
    return hive == kCurrentUser || IsAdmin();
}

// The key behind a handle: a predefined root or an open key.
bool Resolve(HKEY key, HKEY__& out)
{
    const auto value = reinterpret_cast<ULONG_PTR>(key);
    if (value >= 0x80000000u && value <= 0x80000003u)
    {
        out.hive = static_cast<int>(value - 0x80000000u);
        out.path.clear();
        out.canRead = true;
        out.canWrite = HiveWritable(out.hive);
        return true;
    }
    std::lock_guard<std::mutex> lock(g_handlesLock);
    if (!g_handles.count(key))
        return false;
    // Copied under the lock, so another thread may close the handle while the caller goes on with
    // its copy.
    out = *key;
    return true;
}

HKEY NewHandle(const HKEY__& key)
{
    auto* handle = new HKEY__(key);
    std::lock_guard<std::mutex> lock(g_handlesLock);
    g_handles.insert(handle);
    return handle;
}

// The full path of a sub-key, with a 32-bit view's redirection applied.
std::wstring SubPath(const HKEY__& base, const wchar_t* subKey, REGSAM access)
{
    std::vector<std::wstring> parts = CRegistryHive::SplitPath(base.path);
    for (auto& part : CRegistryHive::SplitPath(subKey ? subKey : L""))
        parts.push_back(part);
    // Software\App under HKEY_LOCAL_MACHINE becomes Software\WOW6432Node\App. A path that already
    // has the node is left alone, so applying this twice changes nothing more.
    if (base.hive == kLocalMachine && (access & KEY_WOW64_32KEY) && !parts.empty() &&
        FoldCase(parts[0]) == L"software" && (parts.size() < 2 || FoldCase(parts[1]) != L"wow6432node"))
        parts.insert(parts.begin() + 1, L"WOW6432Node");
    return CRegistryHive::JoinPath(parts);
}

bool IsStringType(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Caller memory (wchar_t per character for strings) to the stored form (UTF-16LE for strings).
std::string ToStored(DWORD type, const BYTE* data, DWORD size)
{
    if (!IsStringType(type))
        return std::string(reinterpret_cast<const char*>(data), size);
    std::string out;
    const std::size_t count = size / sizeof(wchar_t);
    for (std::size_t i = 0; i < count; ++i)
    {
        wchar_t wc;
        // memcpy, as the caller's byte buffer need not be aligned for wchar_t.
        std::memcpy(&wc, data + i * sizeof(wchar_t), sizeof wc);
        auto c = static_cast<char32_t>(wc);
        auto put = [&out](char32_t u)
        {
            out += static_cast<char>(u & 0xFF);
            out += static_cast<char>((u >> 8) & 0xFF);
        };
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        if (c >= 0x10000)
        {
            // Characters above U+FFFF become a surrogate pair: U+1F600 leaves 0xF600 after the
            // subtraction, giving 0xD83D and 0xDE00, each stored low byte first.
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
        else
            put(c);
    }
    return out;
}

std::string FromStored(const CRegistryHive::Value& value)
{
    if (!IsStringType(value.type))
        return value.data;
    std::string out;
    const std::string& d = value.data;
    auto unit = [&d](std::size_t at)
    {
        return static_cast<char32_t>(static_cast<unsigned char>(d[at]) |
                                     (static_cast<unsigned char>(d[at + 1]) << 8));
    };
    // An odd last byte is ignored. With a 4-byte wchar_t, the letter A and its NUL go from 4
    // stored bytes to 8 returned.
    for (std::size_t i = 0; i + 1 < d.size(); i += 2)
    {
        char32_t c = unit(i);
        // A high unit joins the next one only if that is a low unit inside the data; a half
        // without its partner becomes U+FFFD.
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < d.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF)
        {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            i += 2;
        }
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        const auto wc = static_cast<wchar_t>(c);
        out.append(reinterpret_cast<const char*>(&wc), sizeof wc);
    }
    return out;
}

LSTATUS LoadHive(CRegistryHive& hive)
{
    const int err = hive.Load();
    if (err == -1)
        return ERROR_BADDB;
    return err == 0 ? ERROR_SUCCESS : ERROR_REGISTRY_IO_FAILED;
}
} // namespace

LSTATUS RegOpenKeyExW(HKEY key, const wchar_t* subKey, DWORD /*options*/, REGSAM access, HKEY* result)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    HKEY__ base;
    if (!Resolve(key, base))
        return ERROR_INVALID_HANDLE;
    HKEY__ opened;
    opened.hive = base.hive;
    const std::wstring path = SubPath(base, subKey, access);
    CRegistryHive hive(kHiveNames[base.hive]);
    if (LSTATUS err = LoadHive(hive))
        return err;
    const CRegistryHive::Key* found = hive.Find(path);
    if (!found)
        return ERROR_FILE_NOT_FOUND;
    // Checked after the lookup, so a missing key gives ERROR_FILE_NOT_FOUND even to a caller
    // without write access.
    if ((access & kWriteRights) && !HiveWritable(base.hive))
        return ERROR_ACCESS_DENIED;
    opened.path = found->path;
    // Only these two rights stay with the handle; the value functions check them on each call.
    opened.canRead = (access & KEY_QUERY_VALUE) != 0;
    opened.canWrite = (access & KEY_SET_VALUE) != 0;
    *result = NewHandle(opened);
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExW(HKEY key, const wchar_t* subKey, DWORD /*reserved*/, wchar_t* /*keyClass*/,
                        DWORD /*options*/, REGSAM access, void* /*security*/, HKEY* result,
                        DWORD* disposition)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    HKEY__ base;
    if (!Resolve(key, base))
        return ERROR_INVALID_HANDLE;
    const std::wstring path = SubPath(base, subKey, access);
    CRegistryHive hive(kHiveNames[base.hive]);
    if (LSTATUS err = LoadHive(hive))
        return err;
    bool created = false;
    if (!hive.Find(path))
    {
        if (!HiveWritable(base.hive))
            return ERROR_ACCESS_DENIED;
        LSTATUS err = hive.Change(
            [&](CRegistryHive& h)
            {
                // Looked up again in the hive Change hands over, and before Create: another
                // process may have made the key since the load above, and the disposition must
                // then say it was opened.
                created = h.Find(path) == nullptr;
                h.Create(path);
                return static_cast<LONG>(ERROR_SUCCESS);
            });
        if (err != ERROR_SUCCESS)
            return err;
    }
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    // The path already holds any view redirection.
    const HKEY root =
        reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u + static_cast<unsigned>(base.hive)));
    // Starts from the hive's root because path is already complete; going through key would put
    // its own path in front a second time.
    return RegOpenKeyExW(root, path.c_str(), 0, access, result);
}

LSTATUS RegCloseKey(HKEY key)
{
    const auto value = reinterpret_cast<ULONG_PTR>(key);
    if (value >= 0x80000000u && value <= 0x80000003u)
        return ERROR_SUCCESS;
    {
        std::lock_guard<std::mutex> lock(g_handlesLock);
        // Only the call that takes the handle out of the set goes on to delete it, so a second
        // close gets ERROR_INVALID_HANDLE.
        if (!g_handles.erase(key))
            return ERROR_INVALID_HANDLE;
    }
    delete key;
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExW(HKEY key, const wchar_t* valueName, DWORD* /*reserved*/, DWORD* type, BYTE* data,
                         DWORD* size)
{
    HKEY__ k;
    if (!Resolve(key, k))
        return ERROR_INVALID_HANDLE;
    if (data && !size)
        return ERROR_INVALID_PARAMETER;
    if (!k.canRead)
        return ERROR_ACCESS_DENIED;
    CRegistryHive hive(kHiveNames[k.hive]);
    if (LSTATUS err = LoadHive(hive))
        return err;
    const CRegistryHive::Key* found = hive.Find(k.path);
    if (!found)
        return ERROR_KEY_DELETED;
    // The map is keyed by folded names, so lookups ignore case; a null name is looked up as the
    // empty one.
    auto it = found->values.find(FoldCase(valueName ? valueName : L""));
    if (it == found->values.end())
        return ERROR_FILE_NOT_FOUND;
    const std::string bytes = FromStored(it->second);
    if (type)
        *type = it->second.type;
    if (!size)
        return ERROR_SUCCESS;
    // Saved before *size is overwritten with the need. For ab plus NUL in 4-byte wchar_t that is
    // 12: with room for 8 the caller gets ERROR_MORE_DATA, the type and 12, and data stays
    // untouched.
    const DWORD room = *size;
    *size = static_cast<DWORD>(bytes.size());
    if (!data)
        return ERROR_SUCCESS;
    if (room < bytes.size())
        return ERROR_MORE_DATA;
    std::memcpy(data, bytes.data(), bytes.size());
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueExW(HKEY key, const wchar_t* valueName, DWORD /*reserved*/, DWORD type, const BYTE* data,
                       DWORD size)
{
    HKEY__ k;
    if (!Resolve(key, k))
        return ERROR_INVALID_HANDLE;
    if (!data && size > 0)
        return ERROR_INVALID_PARAMETER;
    if (!k.canWrite)
        return ERROR_ACCESS_DENIED;
    CRegistryHive::Value value;
    value.name = valueName ? valueName : L"";
    value.type = type;
    value.data = data ? ToStored(type, data, size) : std::string();
    return CRegistryHive(kHiveNames[k.hive])
        .Change(
            [&](CRegistryHive& h)
            {
                CRegistryHive::Key* found = h.Find(k.path);
                if (!found)
                    return static_cast<LONG>(ERROR_KEY_DELETED);
                // The folded name picks the slot while value.name keeps the caller's spelling, so
                // setting Foo over foo replaces both the data and the spelling.
                found->values[FoldCase(value.name)] = value;
                return static_cast<LONG>(ERROR_SUCCESS);
            });
}

LSTATUS RegDeleteValueW(HKEY key, const wchar_t* valueName)
{
    HKEY__ k;
    if (!Resolve(key, k))
        return ERROR_INVALID_HANDLE;
    if (!k.canWrite)
        return ERROR_ACCESS_DENIED;
    const std::wstring name = FoldCase(valueName ? valueName : L"");
    return CRegistryHive(kHiveNames[k.hive])
        .Change(
            [&](CRegistryHive& h)
            {
                CRegistryHive::Key* found = h.Find(k.path);
                if (!found)
                    return static_cast<LONG>(ERROR_KEY_DELETED);
                // erase gives 0 when there was no such value, which is reported as an error rather
                // than as success.
                return static_cast<LONG>(found->values.erase(name) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
            });
}

namespace
{
LSTATUS DeleteKey(HKEY key, const wchar_t* subKey, bool withSubKeys)
{
    HKEY__ base;
    if (!Resolve(key, base))
        return ERROR_INVALID_HANDLE;
    // An empty sub-path would make SubPath return the base itself, and the deletion would hit the
    // key behind the handle.
    if (!subKey || CRegistryHive::SplitPath(subKey).empty())
        return ERROR_INVALID_PARAMETER;
    if (!HiveWritable(base.hive))
        return ERROR_ACCESS_DENIED;
    // Access 0 asks for no redirection; a base opened in the 32-bit view already carries the node
    // in its path.
    const std::wstring path = SubPath(base, subKey, 0);
    return CRegistryHive(kHiveNames[base.hive])
        .Change(
            [&](CRegistryHive& h)
            {
                CRegistryHive::Key* found = h.Find(path);
                if (!found)
                    return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
                // Tested inside Change, on the same hive that Remove works on, so no other process
                // can add a value or sub-key in between.
                if (!withSubKeys && (!found->values.empty() || h.HasSubKeys(path)))
                    return static_cast<LONG>(ERROR_KEY_HAS_CHILDREN);
                h.Remove(path, withSubKeys);
                return static_cast<LONG>(ERROR_SUCCESS);
            });
}
} // namespace

LSTATUS SHDeleteEmptyKeyW(HKEY key, const wchar_t* subKey)
{
    return DeleteKey(key, subKey, false);
}

LSTATUS SHDeleteKeyW(HKEY key, const wchar_t* subKey)
{
    return DeleteKey(key, subKey, true);
}
