// The start-up's firewall decision over a real rule store: which sets of rules count as the
// program's rules being in place, and which make the main window ask.
#include "windows/main/FirewallRuleCheck.h"

#include "tests/support/PlatformRootFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Store writes rules under this name, the loop clears by it, and the check is asked for it, so all
// three must use the same text.
const std::wstring kName = L"Selvarinth Screen Mirroring";
const std::wstring kProgram = L"/opt/vnsm/VNScreenMirroring";

// The defaults form the accepted TCP half of a pair, so each variant in the test changes a single
// field and a refusal can be put down to that field.
struct Rule
{
    long protocol = NET_FW_IP_PROTOCOL_TCP;
    std::wstring path = kProgram;
    long profiles = NET_FW_PROFILE2_PRIVATE | NET_FW_PROFILE2_PUBLIC;
    bool enabled = true;
    long action = NET_FW_ACTION_ALLOW;
    long direction = NET_FW_RULE_DIR_IN;
    std::wstring name = kName;
};

// Works on a copy and replaces only the protocol: Udp(privateOnly) is still limited to the private
// profile.
Rule Udp(Rule r = {})
{
    r.protocol = NET_FW_IP_PROTOCOL_UDP;
    return r;
}

// Returns void because ASSERT_EQ needs it; a fatal failure leaves only this function, so the
// caller has to check for one.
void Store(const Rule& spec)
{
    CFirewallPolicy policy;
    INetFwRules* rules = nullptr;
    ASSERT_EQ(policy.GetRules(&rules), S_OK);
    INetFwRule* rule = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_NetFwRule, nullptr, CLSCTX_INPROC_SERVER, IID_INetFwRule,
                               reinterpret_cast<void**>(&rule)),
              S_OK);
    BSTR name = SysAllocString(spec.name.c_str());
    BSTR path = SysAllocString(spec.path.c_str());
    rule->put_Name(name);
    rule->put_ApplicationName(path);
    rule->put_Protocol(spec.protocol);
    rule->put_Profiles(spec.profiles);
    rule->put_Enabled(spec.enabled ? VARIANT_TRUE : VARIANT_FALSE);
    rule->put_Action(spec.action);
    rule->put_Direction(spec.direction);
    EXPECT_EQ(rules->Add(rule), S_OK);
    // The put_ calls take BSTRs as input only, so they remain the caller's to free.
    SysFreeString(name);
    SysFreeString(path);
    rule->Release();
    rules->Release();
}

class FirewallRuleCheck : public PlatformRootFixture
{
};
} // namespace

TEST_F(FirewallRuleCheck, BothProtocolsForPrivateAndPublicAreInPlaceAnythingLessAsks)
{
    Rule privateOnly;
    privateOnly.profiles = NET_FW_PROFILE2_PRIVATE;
    Rule allProfiles;
    allProfiles.profiles = NET_FW_PROFILE2_DOMAIN | NET_FW_PROFILE2_PRIVATE | NET_FW_PROFILE2_PUBLIC;
    Rule otherPath;
    // Same file name in another folder: the whole path has to match.
    otherPath.path = L"/opt/other/VNScreenMirroring";
    Rule otherCase;
    otherCase.path = L"/opt/vnsm/vnscreenmirroring";
    Rule block;
    block.action = NET_FW_ACTION_BLOCK;
    Rule outbound;
    outbound.direction = NET_FW_RULE_DIR_OUT;
    Rule disabled;
    disabled.enabled = false;
    Rule otherName;
    otherName.name = L"VNPhoneMirror";
    Rule anyProtocol;
    // This would cover TCP and UDP traffic alike, yet it is expected not to count: the check wants
    // a rule for each protocol.
    anyProtocol.protocol = NET_FW_IP_PROTOCOL_ANY;

    struct Case
    {
        const char* what;
        std::vector<Rule> rules;
        // The last case expects true with a blocking TCP rule stored first, so a wrong rule
        // neither ends the search nor cancels a right one.
        bool present;
    } cases[] = {
        {"TCP and UDP, private and public", {Rule{}, Udp()}, true},
        {"the domain profile as well", {allProfiles, Udp(allProfiles)}, true},
        {"an empty store", {}, false},
        {"TCP only", {Rule{}}, false},
        {"UDP for the private profile only", {Rule{}, Udp(privateOnly)}, false},
        {"rules for another program", {otherPath, Udp(otherPath)}, false},
        {"a path that differs in letter case", {Rule{}, Udp(otherCase)}, false},
        {"a blocking TCP rule", {block, Udp()}, false},
        {"an outbound UDP rule", {Rule{}, Udp(outbound)}, false},
        {"a disabled TCP rule", {disabled, Udp()}, false},
        {"UDP under another name", {Rule{}, Udp(otherName)}, false},
        {"one rule for any protocol", {anyProtocol}, false},
        {"a wrong rule beside the right ones", {block, Rule{}, Udp(privateOnly), Udp()}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        {
            CFirewallPolicy policy;
            // Without clearing, "an empty store" would still find the pair from the case before.
            // Removal must also succeed when no rule matches, as it does right after that empty
            // case.
            ASSERT_TRUE(SUCCEEDED(policy.RemoveRulesByName(kName)));
            // The "UDP under another name" case stores a rule that clearing kName leaves behind.
            ASSERT_TRUE(SUCCEEDED(policy.RemoveRulesByName(L"VNPhoneMirror")));
        }
        for (const Rule& r : c.rules)
            ASSERT_NO_FATAL_FAILURE(Store(r));
        CFirewallPolicy policy;
        EXPECT_EQ(ProgramFirewallRulesPresent(policy, kName, kProgram), c.present);
    }
}
