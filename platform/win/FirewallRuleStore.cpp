/*
 * Keeps firewall rule records in one JSON object: "rules", an array in the order of adding, and
 * "next_id", the id for the next added rule. Load passes the locked text through Parse and
 * FromJson. Each change goes through Modify, which parses, lets a callback edit the tree and
 * writes the whole text back within one CLockedStore update. ToJson and FromJson must use the same
 * key names, or saved fields are lost on the next load.
 */
#include "platform/win/FirewallRuleStore.h"

#include "platform/win/JsonText.h"
#include "platform/win/LockedStore.h"
#include "platform/win/PlatformRoot.h"
#include "platform/win/PlatformText.h"

#include <cerrno>
#include <json/json.h>
#include <limits>
#include <memory>
#include <sstream>

namespace
{
// Of the failures, only access denied and disk full keep their meaning; the others become E_FAIL.
HRESULT FromErrno(int err)
{
    switch (CLockedStore::Win32Error(err))
    {
    case ERROR_SUCCESS:
        return S_OK;
    case ERROR_ACCESS_DENIED:
        return E_ACCESSDENIED;
    case ERROR_DISK_FULL:
        return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    default:
        return E_FAIL;
    }
}

const HRESULT kCorrupt = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
const HRESULT kStoreFull = HRESULT_FROM_WIN32(ERROR_DISK_FULL);

std::string U8(const std::wstring& s)
{
    return PlatformText::ToUtf8(s);
}

// A member that is missing or not a string reads as an empty string instead of failing the load.
std::wstring W(const Json::Value& v)
{
    return v.isString() ? PlatformText::FromUtf8(v.asString()) : std::wstring();
}

long L(const Json::Value& v, long fallback)
{
    return v.isInt() ? static_cast<long>(v.asInt()) : fallback;
}

Json::Value ToJson(const FirewallRuleRecord& r)
{
    Json::Value o(Json::objectValue);
    o["id"] = Json::Int64(r.id);
    o["name"] = U8(r.name);
    o["description"] = U8(r.description);
    o["application"] = U8(r.applicationName);
    o["service"] = U8(r.serviceName);
    o["protocol"] = Json::Int(r.protocol);
    o["local_ports"] = U8(r.localPorts);
    o["remote_ports"] = U8(r.remotePorts);
    o["icmp"] = U8(r.icmpTypesAndCodes);
    o["local_addresses"] = U8(r.localAddresses);
    o["remote_addresses"] = U8(r.remoteAddresses);
    o["profiles"] = Json::Int(r.profiles);
    o["direction"] = Json::Int(r.direction);
    o["action"] = Json::Int(r.action);
    Json::Value ifs(Json::arrayValue);
    for (const auto& i : r.interfaces)
        ifs.append(U8(i));
    o["interfaces"] = ifs;
    o["interface_types"] = U8(r.interfaceTypes);
    o["enabled"] = r.enabled;
    o["grouping"] = U8(r.grouping);
    o["edge_traversal"] = r.edgeTraversal;
    return o;
}

// The element must be an object, which Parse has checked. A const lookup of a missing key then
// yields null, and the type tests turn that into a default.
FirewallRuleRecord FromJson(const Json::Value& o)
{
    FirewallRuleRecord r;
    r.id = o["id"].isInt64() ? o["id"].asInt64() : 0;
    r.name = W(o["name"]);
    r.description = W(o["description"]);
    r.applicationName = W(o["application"]);
    r.serviceName = W(o["service"]);
    // r still holds the record's defaults here, so a missing protocol stays 256 and missing
    // profiles stay 0x7FFFFFFF.
    r.protocol = L(o["protocol"], r.protocol);
    r.localPorts = W(o["local_ports"]);
    r.remotePorts = W(o["remote_ports"]);
    r.icmpTypesAndCodes = W(o["icmp"]);
    r.localAddresses = W(o["local_addresses"]);
    r.remoteAddresses = W(o["remote_addresses"]);
    r.profiles = L(o["profiles"], r.profiles);
    r.direction = L(o["direction"], r.direction);
    r.action = L(o["action"], r.action);
    if (o["interfaces"].isArray())
        for (const auto& i : o["interfaces"])
            r.interfaces.push_back(W(i));
    r.interfaceTypes = W(o["interface_types"]);
    r.enabled = o["enabled"].isBool() && o["enabled"].asBool();
    r.grouping = W(o["grouping"]);
    r.edgeTraversal = o["edge_traversal"].isBool() && o["edge_traversal"].asBool();
    return r;
}

// An empty file is an empty store; anything that is not the store's JSON is refused, so a
// damaged file is never overwritten with less than it held.
bool Parse(const std::string& text, Json::Value& root)
{
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
    {
        root = Json::Value(Json::objectValue);
        // Starting at 1 keeps stored ids apart from 0, the id of a record that was never added.
        root["next_id"] = Json::Int64(1);
        root["rules"] = Json::Value(Json::arrayValue);
        return true;
    }
    if (!ParseJsonText(text, root))
        return false;
    // The order counts: JsonCpp takes a key lookup in an array, string or number as an error, so
    // isObject must come first.
    if (!root.isObject() || !root["rules"].isArray() || !root["next_id"].isInt64())
        return false;
    // The next id could not be followed by another one: the store was damaged.
    if (root["next_id"].asInt64() == std::numeric_limits<Json::Int64>::max())
        return false;
    // FromJson and the callbacks look up keys in the elements without testing them, so one element
    // that is no object refuses the whole store.
    for (const auto& r : root["rules"])
        if (!r.isObject())
            return false;
    return true;
}

std::string Write(const Json::Value& root)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, root) + "\n";
}

// Runs `change` on the parsed store under the exclusive lock; `change` returns whether to save.
template <typename F> HRESULT Modify(const std::string& path, F change)
{
    HRESULT result = S_OK;
    CLockedStore store(path);
    int err = store.Update(
        [&](std::string& content)
        {
            Json::Value root;
            if (!Parse(content, root))
            {
                result = kCorrupt;
                return false;
            }
            HRESULT hr = change(root);
            // S_FALSE counts as a reason not to save too, and reaches the caller through result.
            if (hr != S_OK)
            {
                result = hr;
                return false;
            }
            content = Write(root);
            return true;
        });
    // The file error comes first: when the callback succeeded but the write failed, result still
    // says S_OK.
    return err != 0 ? FromErrno(err) : result;
}
} // namespace

CFirewallRuleStore::CFirewallRuleStore() : m_path(PlatformRoot::MachinePath("firewall/rules.json")) {}

CFirewallRuleStore::CFirewallRuleStore(std::string path) : m_path(std::move(path)) {}

HRESULT CFirewallRuleStore::Load(std::vector<FirewallRuleRecord>& rules) const
{
    // Cleared before reading, so a failed load leaves an empty list.
    rules.clear();
    std::string content;
    if (int err = CLockedStore(m_path).Read(content))
        return FromErrno(err);
    Json::Value root;
    if (!Parse(content, root))
        return kCorrupt;
    for (const auto& r : root["rules"])
        rules.push_back(FromJson(r));
    return S_OK;
}

HRESULT CFirewallRuleStore::Add(FirewallRuleRecord& rule)
{
    long long id = 0;
    HRESULT hr = Modify(m_path,
                        [&](Json::Value& root)
                        {
                            // With next_id 5 the rule is stored under 5 and next_id becomes 6.
                            // Removing a rule doesn't lower it, so ids are not reused.
                            id = root["next_id"].asInt64();
                            // The last id would leave a file that no reader takes.
                            if (id + 1 == std::numeric_limits<Json::Int64>::max())
                                return kStoreFull;
                            root["next_id"] = Json::Int64(id + 1);
                            // The id goes into a copy, so the caller's record keeps its old id
                            // when the save fails.
                            FirewallRuleRecord stored = rule;
                            stored.id = id;
                            root["rules"].append(ToJson(stored));
                            return S_OK;
                        });
    if (SUCCEEDED(hr))
        rule.id = id;
    return hr;
}

HRESULT CFirewallRuleStore::RemoveFirst(const std::wstring& name)
{
    const std::string wanted = U8(name);
    bool none = false;
    HRESULT hr = Modify(m_path,
                        [&](Json::Value& root)
                        {
                            Json::Value& rules = root["rules"];
                            for (Json::ArrayIndex i = 0; i < rules.size(); ++i)
                            {
                                // asString gives "" for null, so without the type test a rule with
                                // no name would match an empty wanted name.
                                if (rules[i]["name"].isString() && rules[i]["name"].asString() == wanted)
                                {
                                    Json::Value removed;
                                    rules.removeIndex(i, &removed);
                                    // Leaving at once keeps later rules of the same name and
                                    // avoids going on with indexes that removeIndex has shifted.
                                    return S_OK;
                                }
                            }
                            none = true;
                            return S_FALSE; // nothing to save
                        });
    // Finding no match becomes S_OK; a file error or a corrupt store passes through.
    return none && hr == S_FALSE ? S_OK : hr;
}

HRESULT CFirewallRuleStore::Replace(const FirewallRuleRecord& rule)
{
    return Modify(m_path,
                  [&](Json::Value& root)
                  {
                      for (auto& r : root["rules"])
                      {
                          if (r["id"].isInt64() && r["id"].asInt64() == rule.id)
                          {
                              // The entry keeps its place in the array but is rebuilt from the
                              // record, so members that ToJson doesn't write are dropped.
                              r = ToJson(rule);
                              return S_OK;
                          }
                      }
                      return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
                  });
}
