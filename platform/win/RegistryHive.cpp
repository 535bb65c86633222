/*
 * Keeps a registry hive as a JSON file and, while in use, as a map from case-folded path to key. A
 * reader calls Load and then Find or HasSubKeys. A writer goes through Change, which parses the
 * file, runs the caller's edit on this same object and serializes the map, all within one locked
 * update. Paths are split, rejoined and folded before they reach the map, so doubled backslashes
 * and letter case make no difference there. Value bytes are stored as hex text.
 */
#include "platform/win/RegistryHive.h"

#include "platform/win/CaseFold.h"
#include "platform/win/JsonText.h"
#include "platform/win/LockedStore.h"
#include "platform/win/PlatformRoot.h"
#include "platform/win/PlatformText.h"
#include "platform/win/Registry.h"

#include <cerrno>
#include <json/json.h>
#include <memory>
#include <sstream>

namespace
{
std::string ToHex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // The bytes are taken as unsigned: a negative char would make the shift index in front of the
    // table.
    for (unsigned char b : bytes)
    {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Turns pairs of digits back into bytes, so "4a" gives 4 * 16 + 10 = 74. After a failure bytes may
// hold the part decoded so far and must not be used.
bool FromHex(const std::string& hex, std::string& bytes)
{
    if (hex.size() % 2 != 0)
        return false;
    bytes.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2)
    {
        const int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

// Tells whether one folded path lies under another. The backslash test keeps siblings apart:
// "software\app" is below "software", while "software2" has a '2' at index 8 and is not. The size
// test comes first so that this index exists.
bool IsBelow(const std::wstring& folded, const std::wstring& parentFolded)
{
    if (parentFolded.empty())
        return !folded.empty();
    return folded.size() > parentFolded.size() && folded.compare(0, parentFolded.size(), parentFolded) == 0 &&
           folded[parentFolded.size()] == L'\\';
}
} // namespace

CRegistryHive::CRegistryHive(const std::wstring& rootName)
    : m_file(PlatformRoot::Path("registry/" + PlatformText::ToUtf8(rootName) + ".json"))
{
    m_keys[L""].path = L"";
}

std::vector<std::wstring> CRegistryHive::SplitPath(const std::wstring& path)
{
    std::vector<std::wstring> parts;
    std::size_t start = 0;
    // The last part sets end to the path's size and start one past it, which ends the loop.
    // "\A\\B" yields A and B.
    while (start <= path.size())
    {
        std::size_t end = path.find(L'\\', start);
        if (end == std::wstring::npos)
            end = path.size();
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::wstring CRegistryHive::JoinPath(const std::vector<std::wstring>& parts)
{
    std::wstring out;
    for (const auto& part : parts)
        out += (out.empty() ? L"" : L"\\") + part;
    return out;
}

int CRegistryHive::Load()
{
    std::string text;
    if (int err = CLockedStore(m_file).Read(text))
        return err;
    // After a failed Parse the map may hold the keys read up to the bad entry, so use the content
    // only when this returns 0.
    return Parse(text) ? 0 : -1;
}

LONG CRegistryHive::Change(const std::function<LONG(CRegistryHive&)>& change)
{
    LONG result = ERROR_SUCCESS;
    const int err = CLockedStore(m_file).Update(
        [&](std::string& content)
        {
            if (!Parse(content))
            {
                // -1 is kept for a file that does not parse, so `change` must not return it for
                // errors of its own.
                result = -1;
                return false;
            }
            // When `change` fails, its edits stay in this object although the file keeps its old
            // content.
            result = change(*this);
            if (result != ERROR_SUCCESS)
                return false;
            content = Serialize();
            return true;
        });
    if (result == -1)
        return ERROR_BADDB; // the damaged file is left for inspection
    if (err == EACCES || err == EPERM || err == EROFS)
        return ERROR_ACCESS_DENIED;
    if (err != 0)
        return ERROR_REGISTRY_IO_FAILED;
    return result;
}

bool CRegistryHive::Parse(const std::string& text)
{
    m_keys.clear();
    // The clear took the root key too; it goes back in at once, since Find(L"") must succeed even
    // for an empty file.
    m_keys[L""].path = L"";
    if (text.empty())
        return true;
    Json::Value root;
    if (!ParseJsonText(text, root) || !root.isObject() ||
        !root["keys"].isArray())
        return false;
    for (const auto& k : root["keys"])
    {
        if (!k.isObject() || !k["path"].isString() || !k["values"].isArray())
            return false;
        // Create also adds the parents, so the file need not list them, and the reference stays
        // valid while other keys are added because map nodes do not move.
        Key& key = Create(PlatformText::FromUtf8(k["path"].asString()));
        for (const auto& v : k["values"])
        {
            if (!v.isObject() || !v["name"].isString() || !v["type"].isUInt() || !v["data"].isString())
                return false;
            Value value;
            value.name = PlatformText::FromUtf8(v["name"].asString());
            value.type = v["type"].asUInt();
            if (!FromHex(v["data"].asString(), value.data))
                return false;
            // Names that differ only by case share one slot, and the later one wins.
            key.values[FoldCase(value.name)] = std::move(value);
        }
    }
    return true;
}

std::string CRegistryHive::Serialize() const
{
    Json::Value keys(Json::arrayValue);
    for (const auto& [folded, key] : m_keys)
    {
        // A root without values is left out because Parse puts it back. Other keys are written
        // even when empty, as their existence is information in itself.
        if (folded.empty() && key.values.empty())
            continue;
        Json::Value k(Json::objectValue);
        k["path"] = PlatformText::ToUtf8(key.path);
        Json::Value values(Json::arrayValue);
        for (const auto& [name, value] : key.values)
        {
            Json::Value v(Json::objectValue);
            v["name"] = PlatformText::ToUtf8(value.name);
            v["type"] = Json::UInt(value.type);
            v["data"] = ToHex(value.data);
            values.append(v);
        }
        k["values"] = values;
        keys.append(k);
    }
    Json::Value root(Json::objectValue);
    root["keys"] = keys;
    Json::StreamWriterBuilder writer;
    writer["indentation"] = " ";
    return Json::writeString(writer, root) + "\n";
}

CRegistryHive::Key* CRegistryHive::Find(const std::wstring& path)
{
    auto it = m_keys.find(FoldCase(JoinPath(SplitPath(path))));
    return it == m_keys.end() ? nullptr : &it->second;
}

CRegistryHive::Key& CRegistryHive::Create(const std::wstring& path)
{
    std::vector<std::wstring> parts = SplitPath(path);
    Key* key = &m_keys[L""];
    std::vector<std::wstring> sofar;
    for (const auto& part : parts)
    {
        sofar.push_back(part);
        const std::wstring joined = JoinPath(sofar);
        // Goes down one level at a time: "A\B\C" makes A, A\B and A\B\C where they are absent. A
        // key that exists keeps its first spelling, so creating "SOFTWARE\App" under an existing
        // "Software" leaves that parent's path unchanged.
        auto [it, added] = m_keys.try_emplace(FoldCase(joined));
        if (added)
            it->second.path = joined;
        key = &it->second;
    }
    return *key;
}

bool CRegistryHive::HasSubKeys(const std::wstring& path) const
{
    const std::wstring folded = FoldCase(JoinPath(SplitPath(path)));
    // Looks through the whole map, because the neighbour of a key need not be its child: "a-b"
    // sorts between "a" and "a\x".
    for (const auto& entry : m_keys)
    {
        if (IsBelow(entry.first, folded))
            return true;
    }
    return false;
}

void CRegistryHive::Remove(const std::wstring& path, bool withSubKeys)
{
    const std::wstring folded = FoldCase(JoinPath(SplitPath(path)));
    // The root key has to stay, so removing it does nothing, even with withSubKeys.
    if (folded.empty())
        return;
    m_keys.erase(folded);
    // Keys below stay in the map here, and the next Parse would bring the removed parent back
    // through Create. Rule them out with HasSubKeys before calling it this way.
    if (!withSubKeys)
        return;
    for (auto it = m_keys.begin(); it != m_keys.end();)
        it = IsBelow(it->first, folded) ? m_keys.erase(it) : std::next(it);
}
