/*
 * Implements the firewall policy, rule collection, rule and enumerator objects on top of a shared
 * CFirewallRuleStore. NetFwCreateInstance makes a policy or a blank rule; the policy passes its
 * store to the collection, which passes it on to the rules and enumerators it creates. A rule
 * object works on its own copy of a record: getters read that copy, and setters also write to the
 * store once the rule belongs to one. A blank rule therefore stays in memory until it is added to
 * the collection. Changes made through one rule object do not show up in another that was loaded
 * earlier.
 */
#include "platform/win/NetFw.h"

#include "platform/win/FirewallRuleStore.h"

#include <memory>
#include <mutex>

namespace
{
// The caller owns the returned string and frees it with SysFreeString. Copying from c_str() ends
// at the first NUL in the value.
HRESULT GetText(const std::wstring& value, BSTR* out)
{
    if (!out)
        return E_POINTER;
    *out = SysAllocString(value.c_str());
    return S_OK;
}

// One rule, driven by member pointers: each property names its FirewallRuleRecord field and leaves
// locking, null checks and storing to the private helpers. A new text property needs only a field
// and two one-line methods.
class CNetFwRule : public CComObjectBase<INetFwRule, &IID_INetFwRule>
{
public:
    CNetFwRule() = default;
    CNetFwRule(std::shared_ptr<CFirewallRuleStore> store, FirewallRuleRecord record)
        : m_store(std::move(store)), m_record(std::move(record))
    {
    }

    // Stores the rule as a new one and ties this object to it.
    HRESULT AddTo(const std::shared_ptr<CFirewallRuleStore>& store)
    {
        std::lock_guard lock(m_mutex);
        // Add works on a copy, so a failure leaves this object unchanged and untied. On success
        // the copy is taken back, along with anything Add changed in it.
        FirewallRuleRecord copy = m_record;
        HRESULT hr = store->Add(copy);
        if (SUCCEEDED(hr))
        {
            m_record = copy;
            m_store = store;
        }
        return hr;
    }

    HRESULT get_Name(BSTR* out) override { return Get(&FirewallRuleRecord::name, out); }
    HRESULT put_Name(BSTR v) override { return Put(&FirewallRuleRecord::name, v); }
    HRESULT get_Description(BSTR* out) override { return Get(&FirewallRuleRecord::description, out); }
    HRESULT put_Description(BSTR v) override { return Put(&FirewallRuleRecord::description, v); }
    HRESULT get_ApplicationName(BSTR* out) override { return Get(&FirewallRuleRecord::applicationName, out); }
    HRESULT put_ApplicationName(BSTR v) override { return Put(&FirewallRuleRecord::applicationName, v); }
    HRESULT get_ServiceName(BSTR* out) override { return Get(&FirewallRuleRecord::serviceName, out); }
    HRESULT put_ServiceName(BSTR v) override { return Put(&FirewallRuleRecord::serviceName, v); }
    HRESULT get_Protocol(long* out) override { return GetNumber(&FirewallRuleRecord::protocol, out); }
    // Values are passed on without a range check here; a refusal can come only from the store's
    // Replace, and so only for a stored rule.
    HRESULT put_Protocol(long v) override { return PutValue(&FirewallRuleRecord::protocol, v); }
    HRESULT get_LocalPorts(BSTR* out) override { return Get(&FirewallRuleRecord::localPorts, out); }
    HRESULT put_LocalPorts(BSTR v) override { return Put(&FirewallRuleRecord::localPorts, v); }
    HRESULT get_RemotePorts(BSTR* out) override { return Get(&FirewallRuleRecord::remotePorts, out); }
    HRESULT put_RemotePorts(BSTR v) override { return Put(&FirewallRuleRecord::remotePorts, v); }
    HRESULT get_IcmpTypesAndCodes(BSTR* out) override
    {
        return Get(&FirewallRuleRecord::icmpTypesAndCodes, out);
    }
    HRESULT put_IcmpTypesAndCodes(BSTR v) override { return Put(&FirewallRuleRecord::icmpTypesAndCodes, v); }
    HRESULT get_LocalAddresses(BSTR* out) override { return Get(&FirewallRuleRecord::localAddresses, out); }
    HRESULT put_LocalAddresses(BSTR v) override { return Put(&FirewallRuleRecord::localAddresses, v); }
    HRESULT get_RemoteAddresses(BSTR* out) override { return Get(&FirewallRuleRecord::remoteAddresses, out); }
    HRESULT put_RemoteAddresses(BSTR v) override { return Put(&FirewallRuleRecord::remoteAddresses, v); }
    HRESULT get_Profiles(long* out) override { return GetNumber(&FirewallRuleRecord::profiles, out); }
    HRESULT put_Profiles(long v) override { return PutValue(&FirewallRuleRecord::profiles, v); }
    HRESULT get_Direction(long* out) override { return GetNumber(&FirewallRuleRecord::direction, out); }
    HRESULT put_Direction(long v) override { return PutValue(&FirewallRuleRecord::direction, v); }
    HRESULT get_Action(long* out) override { return GetNumber(&FirewallRuleRecord::action, out); }
    HRESULT put_Action(long v) override { return PutValue(&FirewallRuleRecord::action, v); }
    HRESULT get_Interfaces(std::vector<std::wstring>* out) override
    {
        if (!out)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        *out = m_record.interfaces;
        return S_OK;
    }
    HRESULT put_Interfaces(const std::vector<std::wstring>& v) override
    {
        return PutValue(&FirewallRuleRecord::interfaces, v);
    }
    HRESULT get_InterfaceTypes(BSTR* out) override { return Get(&FirewallRuleRecord::interfaceTypes, out); }
    HRESULT put_InterfaceTypes(BSTR v) override { return Put(&FirewallRuleRecord::interfaceTypes, v); }
    HRESULT get_Enabled(VARIANT_BOOL* out) override { return GetBool(&FirewallRuleRecord::enabled, out); }
    // Any non-zero value counts as true. Comparing with VARIANT_TRUE, which is -1, would turn a
    // caller's plain 1 into false.
    HRESULT put_Enabled(VARIANT_BOOL v) override { return PutValue(&FirewallRuleRecord::enabled, v != 0); }
    HRESULT get_Grouping(BSTR* out) override { return Get(&FirewallRuleRecord::grouping, out); }
    HRESULT put_Grouping(BSTR v) override { return Put(&FirewallRuleRecord::grouping, v); }
    HRESULT get_EdgeTraversal(VARIANT_BOOL* out) override
    {
        return GetBool(&FirewallRuleRecord::edgeTraversal, out);
    }
    HRESULT put_EdgeTraversal(VARIANT_BOOL v) override
    {
        return PutValue(&FirewallRuleRecord::edgeTraversal, v != 0);
    }

private:
    // No null check is needed here, since GetText makes it before touching `out`.
    HRESULT Get(std::wstring FirewallRuleRecord::*field, BSTR* out)
    {
        std::lock_guard lock(m_mutex);
        return GetText(m_record.*field, out);
    }
    HRESULT GetNumber(long FirewallRuleRecord::*field, long* out)
    {
        if (!out)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        *out = m_record.*field;
        return S_OK;
    }
    HRESULT GetBool(bool FirewallRuleRecord::*field, VARIANT_BOOL* out)
    {
        if (!out)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        *out = m_record.*field ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT Put(std::wstring FirewallRuleRecord::*field, BSTR value)
    {
        // A null BSTR conventionally means an empty string, and building a std::wstring from a
        // null pointer is undefined. The explicit wstring also lets the template deduce one type
        // from both arguments.
        return PutValue(field, std::wstring(value ? value : L""));
    }
    // A stored rule changes in the store first; the object follows only when that worked.
    template <typename T> HRESULT PutValue(T FirewallRuleRecord::*field, const T& value)
    {
        // Held across the store call, so two setters on the same object cannot both start from the
        // old record and lose one of the changes.
        std::lock_guard lock(m_mutex);
        FirewallRuleRecord changed = m_record;
        changed.*field = value;
        if (m_store)
        {
            // Replace receives the whole record as this object knows it, not just the changed
            // field. If it fails, the getters keep returning the old value.
            HRESULT hr = m_store->Replace(changed);
            if (FAILED(hr))
                return hr;
        }
        m_record = std::move(changed);
        return S_OK;
    }

    // Guards m_record and m_store, which AddTo can set while other threads use the properties.
    std::mutex m_mutex;
    std::shared_ptr<CFirewallRuleStore> m_store; // null until the rule is stored
    FirewallRuleRecord m_record;
};

// Walks a snapshot taken when the enumerator was created, so rules added or removed later do not
// affect it. The rules it returns are tied to the store, and setting a property on them writes
// there.
class CEnumNetFwRule : public CComObjectBase<IEnumNetFwRule>
{
public:
    CEnumNetFwRule(std::shared_ptr<CFirewallRuleStore> store, std::vector<FirewallRuleRecord> rules)
        : m_store(std::move(store)), m_rules(std::move(rules))
    {
    }

    HRESULT Next(ULONG count, INetFwRule** rules, ULONG* fetched) override
    {
        if (!rules)
            return E_POINTER;
        ULONG n = 0;
        // With three rules and a count of 2, the first call returns two and S_OK, the second
        // returns one and S_FALSE, and further calls return none and S_FALSE. Slots past the
        // fetched number are left untouched, and each returned rule is a new object for the caller
        // to release.
        while (n < count && m_next < m_rules.size())
            rules[n++] = new CNetFwRule(m_store, m_rules[m_next++]);
        if (fetched)
            *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }

private:
    std::shared_ptr<CFirewallRuleStore> m_store;
    std::vector<FirewallRuleRecord> m_rules;
    size_t m_next = 0;
};

class CNetFwRules : public CComObjectBase<INetFwRules>
{
public:
    explicit CNetFwRules(std::shared_ptr<CFirewallRuleStore> store) : m_store(std::move(store)) {}

    HRESULT get_Count(long* count) override
    {
        if (!count)
            return E_POINTER;
        std::vector<FirewallRuleRecord> rules;
        // Loaded afresh on each call, so the count follows the store; on failure `count` is not
        // written.
        HRESULT hr = m_store->Load(rules);
        if (FAILED(hr))
            return hr;
        *count = static_cast<long>(rules.size());
        return S_OK;
    }

    HRESULT Add(INetFwRule* rule) override
    {
        // Only this file's own rule class exposes AddTo, so another INetFwRule implementation is
        // refused. A null rule also gives a null cast and ends in E_INVALIDARG.
        auto* ours = dynamic_cast<CNetFwRule*>(rule);
        if (!ours)
            return E_INVALIDARG;
        return ours->AddTo(m_store);
    }

    HRESULT Remove(BSTR name) override { return m_store->RemoveFirst(name ? name : L""); }

    // Finds the first rule whose name matches exactly, including case. When names repeat, the
    // later ones can be reached only through the enumerator. `rule` is cleared first, so it stays
    // null on a load error or when nothing matches.
    HRESULT Item(BSTR name, INetFwRule** rule) override
    {
        if (!rule)
            return E_POINTER;
        *rule = nullptr;
        std::vector<FirewallRuleRecord> rules;
        HRESULT hr = m_store->Load(rules);
        if (FAILED(hr))
            return hr;
        const std::wstring wanted = name ? name : L"";
        for (auto& r : rules)
        {
            if (r.name == wanted)
            {
                *rule = new CNetFwRule(m_store, std::move(r));
                return S_OK;
            }
        }
        // ERROR_FILE_NOT_FOUND is 2, so callers see 0x80070002.
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }

    HRESULT get__NewEnum(IEnumNetFwRule** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        std::vector<FirewallRuleRecord> rules;
        HRESULT hr = m_store->Load(rules);
        if (FAILED(hr))
            return hr;
        *out = new CEnumNetFwRule(m_store, std::move(rules));
        return S_OK;
    }

private:
    std::shared_ptr<CFirewallRuleStore> m_store;
};

class CNetFwPolicy2 : public CComObjectBase<INetFwPolicy2, &IID_INetFwPolicy2>
{
public:
    // Each policy object creates its own store object. Collections, rules and enumerators share
    // ownership of it, so they keep working after the policy is released.
    CNetFwPolicy2() : m_store(std::make_shared<CFirewallRuleStore>()) {}

    HRESULT get_Rules(INetFwRules** rules) override
    {
        if (!rules)
            return E_POINTER;
        *rules = new CNetFwRules(m_store);
        return S_OK;
    }

private:
    std::shared_ptr<CFirewallRuleStore> m_store;
};
} // namespace

HRESULT NetFwCreateInstance(REFCLSID clsid, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    IUnknown* object = nullptr;
    if (clsid == CLSID_NetFwPolicy2)
        object = new CNetFwPolicy2();
    else if (clsid == CLSID_NetFwRule)
        object = new CNetFwRule();
    else
        return REGDB_E_CLASSNOTREG;
    // QueryInterface adds the caller's reference, and the Release below drops the one from
    // creation. If the interface is not supported, that Release removes the last reference and the
    // object goes away.
    HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
}
