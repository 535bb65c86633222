/*
 * Adds a TCP and a UDP rule for one program under the product's name, with the policy's output
 * switched off meanwhile.
 */
#include "tests/support/ProgramFirewallRules.h"

#include "ui/parts/SPartCaption.h"
#include "utility/FilePath.h"
#include "utility/FirewallPolicy.h"

namespace vnsm_test
{
bool SeedProgramFirewallRules(const std::wstring& programPath)
{
    std::wstring path = programPath;
    if (path.empty() && !GetModuleFilePath(path))
        return false;
    FILE* previous = CFirewallPolicy::SetOutput(nullptr);
    CFirewallPolicy policy;
    // The first failure skips the rest, but the former output is still restored below.
    const bool ok = policy.IsValid() &&
                    SUCCEEDED(policy.AddRule(SOUI::SPartCaption::kProductName, path, NET_FW_IP_PROTOCOL_TCP)) &&
                    SUCCEEDED(policy.AddRule(SOUI::SPartCaption::kProductName, path, NET_FW_IP_PROTOCOL_UDP));
    CFirewallPolicy::SetOutput(previous);
    return ok;
}
} // namespace vnsm_test
