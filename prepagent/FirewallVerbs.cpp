/*
 * Creates and removes firewall rules by name in the policy store. Both verbs check their arguments
 * before they open the store, stop with a store error if it is not valid, and turn the final
 * HRESULT into an exit code. In the create verb one HRESULT runs through search, enabling and
 * adding, so the first failure blocks every later change.
 */
#include "prepagent/FirewallVerbs.h"

#include "prepagent/AgentExitCode.h"
#include "utility/FirewallPolicy.h"
#include "utility/FirewallRuleMatch.h"
#include "utility/TextConv.h"

#include <cstdint>
#include <cstdio>
#include <sys/stat.h>
#include <vector>

const wchar_t* const kDefaultRuleName = L"VNPhoneMirror";

namespace
{
// The agent runs elevated: a rule may only name a program that exists, by its full path.
bool IsExistingAbsoluteFile(const std::wstring& path)
{
    if (path.empty() || path[0] != L'/')
        return false;
    struct stat st
    {
    };
    // stat follows links, so a link to a regular file passes while a folder or a device does not.
    return stat(WideToUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Enables a rule that covers the program for the private and public profiles.
HRESULT Accept(INetFwRule* rule)
{
    // Profiles are set before the rule is enabled, so a failure here leaves its enabled state
    // untouched.
    HRESULT hr = rule->put_Profiles(NET_FW_PROFILE2_PRIVATE | NET_FW_PROFILE2_PUBLIC);
    if (SUCCEEDED(hr))
        hr = rule->put_Enabled(VARIANT_TRUE);
    return hr;
}
} // namespace

int CreateRuleVerb(const std::wstring& name, const std::wstring& path)
{
    if (name.empty())
    {
        std::printf("--name must not be empty\n");
        return kAgentBadOption;
    }
    if (!IsExistingAbsoluteFile(path))
    {
        std::printf("--path must be the absolute path of an existing file\n");
        return kAgentBadOption;
    }
    CFirewallPolicy policy;
    if (!policy.IsValid())
        return kAgentStoreError;

    std::vector<INetFwRule*> found;
    HRESULT hr = policy.FindRulesByName(found, name);
    bool tcp = false;
    bool udp = false;
    // The loop goes on after a failure or once both protocols are covered, because each rule found
    // must still be printed and released.
    for (INetFwRule* rule : found)
    {
        PrintFirewallRule(rule);
        // The first match per protocol is enough. Once tcp is set, a further rule is tested for
        // UDP only.
        if (SUCCEEDED(hr) && !tcp && FirewallRuleCoversProgram(rule, path, NET_FW_IP_PROTOCOL_TCP))
        {
            hr = Accept(rule);
            tcp = SUCCEEDED(hr);
        }
        else if (SUCCEEDED(hr) && !udp && FirewallRuleCoversProgram(rule, path, NET_FW_IP_PROTOCOL_UDP))
        {
            hr = Accept(rule);
            udp = SUCCEEDED(hr);
        }
        rule->Release();
    }
    // A store that could not be read or changed gets no rules added to it.
    if (SUCCEEDED(hr) && !tcp)
        hr = policy.AddRule(name, path, NET_FW_IP_PROTOCOL_TCP);
    // With one matching TCP rule found and none for UDP, tcp is true and udp false, so this is the
    // single rule added.
    if (SUCCEEDED(hr) && !udp)
        hr = policy.AddRule(name, path, NET_FW_IP_PROTOCOL_UDP);
    // Going through 32 bits keeps a negative result at eight digits, such as 0x80070005, instead
    // of a sign-extended 64-bit value.
    if (FAILED(hr))
        std::printf("createrule failed: 0x%08lx\n", static_cast<unsigned long>(static_cast<std::uint32_t>(hr)));
    return AgentExitFromHresult(hr);
}

int RemoveRuleVerb(const std::wstring& name)
{
    // An explicit "--name=" gets this far as an empty string, since the default name replaces only
    // a missing option.
    if (name.empty())
    {
        std::printf("--name must not be empty\n");
        return kAgentBadOption;
    }
    CFirewallPolicy policy;
    if (!policy.IsValid())
        return kAgentStoreError;
    HRESULT hr = policy.RemoveRulesByName(name);
    if (FAILED(hr))
        std::printf("removerule failed: 0x%08lx\n", static_cast<unsigned long>(static_cast<std::uint32_t>(hr)));
    return AgentExitFromHresult(hr);
}
