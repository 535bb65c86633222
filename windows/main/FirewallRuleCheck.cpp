/*
 * Goes through the rules of the given name and notes for TCP and UDP separately whether a usable
 * rule covers the program; the two may be found in different rules.
 */
#include "windows/main/FirewallRuleCheck.h"

#include "utility/FirewallRuleMatch.h"

#include <vector>

namespace
{
bool EnabledForPrivateAndPublic(INetFwRule* rule)
{
    // Both bits must be set; further profiles in the rule do no harm.
    constexpr long kBoth = NET_FW_PROFILE2_PRIVATE | NET_FW_PROFILE2_PUBLIC;
    long profiles = 0;
    VARIANT_BOOL enabled = VARIANT_FALSE;
    return SUCCEEDED(rule->get_Profiles(&profiles)) && (profiles & kBoth) == kBoth &&
           SUCCEEDED(rule->get_Enabled(&enabled)) && enabled != VARIANT_FALSE;
}
} // namespace

bool ProgramFirewallRulesPresent(CFirewallPolicy& policy, const std::wstring& ruleName,
                                 const std::wstring& programPath)
{
    if (!policy.IsValid() || programPath.empty())
        return false;
    std::vector<INetFwRule*> rules;
    const HRESULT hr = policy.FindRulesByName(rules, ruleName);
    bool tcp = false;
    bool udp = false;
    for (INetFwRule* rule : rules)
    {
        // The result is tested inside the loop, so that rules handed out by a failed search are
        // still released.
        if (SUCCEEDED(hr) && EnabledForPrivateAndPublic(rule))
        {
            tcp = tcp || FirewallRuleCoversProgram(rule, programPath, NET_FW_IP_PROTOCOL_TCP);
            udp = udp || FirewallRuleCoversProgram(rule, programPath, NET_FW_IP_PROTOCOL_UDP);
        }
        rule->Release();
    }
    return SUCCEEDED(hr) && tcp && udp;
}
