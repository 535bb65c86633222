#pragma once
// The firewall rules of the program, kept as a JSON file under the machine-wide platform root
// ("firewall/rules.json"). Linux has no per-program firewall rules, so this store only records
// what was asked for: it opens and closes no port.
#include "platform/win/WinError.h"

#include <string>
#include <vector>

struct FirewallRuleRecord
{
    long long id = 0; // the store's own key; rules may share a name
    std::wstring name;
    std::wstring description;
    std::wstring applicationName;
    std::wstring serviceName;
    long protocol = 256; // any
    std::wstring localPorts;
    std::wstring remotePorts;
    std::wstring icmpTypesAndCodes;
    std::wstring localAddresses = L"*";
    std::wstring remoteAddresses = L"*";
    long profiles = 0x7FFFFFFF; // all
    long direction = 1;         // inbound
    long action = 1;            // allow
    std::vector<std::wstring> interfaces;
    std::wstring interfaceTypes = L"All";
    bool enabled = false;
    std::wstring grouping;
    bool edgeTraversal = false;
};

class CFirewallRuleStore
{
public:
    // The store under the machine-wide platform root (PlatformRoot::MachineFolder).
    CFirewallRuleStore();
    explicit CFirewallRuleStore(std::string path);

    // The rules in the order they were added.
    HRESULT Load(std::vector<FirewallRuleRecord>& rules) const;
    // Appends the rule and gives it a fresh id.
    HRESULT Add(FirewallRuleRecord& rule);
    // Removes the first rule of that exact name; S_OK also when there is none.
    HRESULT RemoveFirst(const std::wstring& name);
    // Replaces the rule of the same id; HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when it is gone.
    HRESULT Replace(const FirewallRuleRecord& rule);

private:
    std::string m_path;
};
