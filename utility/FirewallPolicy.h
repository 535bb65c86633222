#pragma once
// The program's firewall rules: look rules up by name, add an inbound allow rule for a program,
// remove rules by name, print them. On Linux the rules live in the platform layer's rule store,
// which records them and opens no port. Progress and error lines go to standard output (or
// wherever SetOutput points them); success results may be S_FALSE, so test with SUCCEEDED().
#include "platform/win/NetFw.h"

#include <cstdio>
#include <string>
#include <vector>

class CFirewallPolicy
{
public:
    CFirewallPolicy();
    ~CFirewallPolicy();
    CFirewallPolicy(const CFirewallPolicy&) = delete;
    CFirewallPolicy& operator=(const CFirewallPolicy&) = delete;

    HRESULT Create();
    bool IsValid() const { return m_policy != nullptr; }

    HRESULT GetRules(INetFwRules** rules);
    // Appends every rule whose name equals `name` exactly; the caller releases them.
    HRESULT FindRulesByName(std::vector<INetFwRule*>& rules, const std::wstring& name);
    HRESULT AddRule(const std::wstring& name, const std::wstring& path, int protocol);
    HRESULT RemoveRulesByName(const std::wstring& name);
    HRESULT ListRules();
    static void DumpRule(INetFwRule* rule);

    // Where the printed lines go: standard output by default, nowhere after SetOutput(nullptr).
    // Returns the previous target.
    static FILE* SetOutput(FILE* out);
    // The main program's lines are diagnostics: with `on` they go to the debug output (shown
    // with VNSM_DEBUG=1) instead.
    static void SetOutputToDebug(bool on);

private:
    template <typename F> HRESULT EnumerateRules(F each);

    INetFwPolicy2* m_policy = nullptr;
};

// The rule dump under the name the setup agent uses.
inline void PrintFirewallRule(INetFwRule* rule)
{
    CFirewallPolicy::DumpRule(rule);
}
