/*
 * Tests the firewall rule store through CFirewallPolicy and the COM-style rule objects it hands
 * out. Rules are added, found by exact name, changed, removed and dumped, and new policy objects
 * then check what reached the store. Found rules are references that the test must release, and
 * strings from the getters must be freed. The later tests cover damaged or unwritable stores and
 * two processes writing at once. The policy's output is one shared setting, so the helpers here
 * put back whatever stream they replaced.
 */
#include "utility/FirewallPolicy.h"
#include "utility/ProcessEx.h"
#include "utility/TextConv.h"

#include "tests/support/PlatformRootFixture.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{
// Captures what the policy prints while it lives.
class CapturedOutput
{
public:
    // SetOutput returns the stream it replaces, which is kept so that captures can nest inside the
    // fixture's own setting.
    CapturedOutput() : m_file(open_memstream(&m_buffer, &m_size))
    {
        m_previous = CFirewallPolicy::SetOutput(m_file);
    }
    // The order matters: the policy must let go of the stream before it is closed, and the buffer
    // may only be freed after fclose, which can still write to it. Memory from open_memstream
    // belongs to the caller.
    ~CapturedOutput()
    {
        CFirewallPolicy::SetOutput(m_previous);
        std::fclose(m_file);
        std::free(m_buffer);
    }
    std::string Text()
    {
        // The buffer pointer and size are only brought up to date by a flush or close, so reading
        // them without this could miss text.
        std::fflush(m_file);
        return std::string(m_buffer, m_size);
    }

private:
    // The buffer and size must stay declared before m_file. Members are initialised in this order,
    // and open_memstream receives the addresses of both; their own initialisers would otherwise
    // run after it.
    char* m_buffer = nullptr;
    size_t m_size = 0;
    FILE* m_file;
    FILE* m_previous;
};

// Copies the rule's name into a normal string and frees the BSTR that the getter handed over. A
// null name counts as empty.
std::wstring Name(INetFwRule* rule)
{
    BSTR text = nullptr;
    rule->get_Name(&text);
    std::wstring out = text ? text : L"";
    SysFreeString(text);
    return out;
}

// Gives back the reference held for each found rule. Clearing the vector keeps released pointers
// from being used again and lets the test pass the same vector to another search.
void ReleaseAll(std::vector<INetFwRule*>& rules)
{
    for (auto* r : rules)
        r->Release();
    rules.clear();
}

// Counts through a policy of its own, so the number reflects the stored rules and not the state of
// the caller's object. SUCCEEDED is used because a completed search returns S_FALSE, which is not
// an error.
size_t CountByName(const std::wstring& name)
{
    CFirewallPolicy policy;
    std::vector<INetFwRule*> found;
    EXPECT_TRUE(SUCCEEDED(policy.FindRulesByName(found, name)));
    size_t n = found.size();
    ReleaseAll(found);
    return n;
}

// Runs each test on the platform root set up by the base fixture and swaps the policy's output for
// null meanwhile. The base is set up first and torn down last, so the swap lies wholly within its
// lifetime.
class FirewallPolicyTest : public PlatformRootFixture
{
protected:
    void SetUp() override
    {
        PlatformRootFixture::SetUp();
        m_quiet = CFirewallPolicy::SetOutput(nullptr);
    }
    void TearDown() override
    {
        CFirewallPolicy::SetOutput(m_quiet);
        PlatformRootFixture::TearDown();
    }
    // Holds the stream that was in place before the test, for TearDown to restore.
    FILE* m_quiet = nullptr;
};
} // namespace

TEST_F(FirewallPolicyTest, FindsOnlyTheExactNameAndCompletesTheWalk)
{
    CFirewallPolicy policy;
    ASSERT_TRUE(policy.IsValid());
    ASSERT_EQ(policy.AddRule(L"VNPhoneMirror", L"/opt/a", 6), S_OK);
    ASSERT_EQ(policy.AddRule(L"VNPhoneMirror", L"/opt/a", 17), S_OK);
    ASSERT_EQ(policy.AddRule(L"Other", L"/opt/b", 6), S_OK);

    struct Case
    {
        const wchar_t* name;
        size_t expected;
    };
    // Names must match exactly: different case or a trailing space finds nothing, and an empty
    // name is no wildcard.
    for (const Case& c : {Case{L"VNPhoneMirror", 2}, Case{L"vnphonemirror", 0}, Case{L"VNPhoneMirror ", 0},
                          Case{L"Other", 1}, Case{L"", 0}})
    {
        std::vector<INetFwRule*> found;
        EXPECT_EQ(policy.FindRulesByName(found, c.name), S_FALSE) << "a full walk ends with S_FALSE";
        EXPECT_EQ(found.size(), c.expected) << "name '" << WideToUtf8(c.name) << "'";
        for (auto* r : found)
            EXPECT_EQ(Name(r), c.name);
        // Each search hands out new references, so they are released before the next row.
        ReleaseAll(found);
    }
}

TEST_F(FirewallPolicyTest, AddingTwiceMakesTwoRulesWithTheTableProperties)
{
    CFirewallPolicy policy;
    ASSERT_EQ(policy.AddRule(L"Selvarinth Screen Mirroring", L"/opt/vnsm/VNScreenMirroring", 6), S_OK);
    // The same name, program and protocol again must add a second rule, not replace or merge with
    // the first.
    ASSERT_EQ(policy.AddRule(L"Selvarinth Screen Mirroring", L"/opt/vnsm/VNScreenMirroring", 6), S_OK);

    std::vector<INetFwRule*> found;
    ASSERT_TRUE(SUCCEEDED(policy.FindRulesByName(found, L"Selvarinth Screen Mirroring")));
    ASSERT_EQ(found.size(), 2u);
    for (INetFwRule* rule : found)
    {
        BSTR text = nullptr;
        long n = 0;
        VARIANT_BOOL on = VARIANT_FALSE;
        ASSERT_EQ(rule->get_ApplicationName(&text), S_OK);
        EXPECT_STREQ(text, L"/opt/vnsm/VNScreenMirroring");
        SysFreeString(text);
        ASSERT_EQ(rule->get_Description(&text), S_OK);
        EXPECT_STREQ(text, L"Selvarinth Screen Mirroring");
        SysFreeString(text);
        // These four getters share one signature, so a loop over member pointers checks that ports
        // and addresses are left open on both sides.
        for (auto get : {&INetFwRule::get_LocalPorts, &INetFwRule::get_RemotePorts,
                         &INetFwRule::get_LocalAddresses, &INetFwRule::get_RemoteAddresses})
        {
            ASSERT_EQ((rule->*get)(&text), S_OK);
            EXPECT_STREQ(text, L"*");
            SysFreeString(text);
        }
        // Protocol 6 is TCP. Profiles is a bit mask, and 6 means private (2) plus public (4).
        // Action 1 allows and direction 1 is inbound.
        rule->get_Protocol(&n);
        EXPECT_EQ(n, 6);
        rule->get_Profiles(&n);
        EXPECT_EQ(n, 6);
        rule->get_Action(&n);
        EXPECT_EQ(n, 1);
        rule->get_Direction(&n);
        EXPECT_EQ(n, 1);
        rule->get_Enabled(&on);
        EXPECT_EQ(on, VARIANT_TRUE);
    }
    ReleaseAll(found);
}

TEST_F(FirewallPolicyTest, RemovesEveryRuleOfTheNameAndNothingElse)
{
    for (int count : {0, 1, 3})
    {
        CFirewallPolicy policy;
        // Odd rounds use protocol 17 and even ones 6, so a count of 3 mixes both and removal has
        // to go by name alone.
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(policy.AddRule(L"Gone", L"/opt/a", i % 2 ? 17 : 6), S_OK);
        ASSERT_EQ(policy.AddRule(L"Kept", L"/opt/a", 6), S_OK);
        ASSERT_EQ(policy.AddRule(L"gone", L"/opt/a", 6), S_OK);

        // Removing a name that has no rules is still a success, which the count of 0 covers.
        EXPECT_EQ(policy.RemoveRulesByName(L"Gone"), S_OK) << count << " rules";
        EXPECT_EQ(CountByName(L"Gone"), 0u);
        EXPECT_EQ(CountByName(L"Kept"), 1u);
        EXPECT_EQ(CountByName(L"gone"), 1u);
        // The rounds share one store. Without this cleanup the next round would find two "Kept"
        // rules and fail its count of 1.
        ASSERT_EQ(policy.RemoveRulesByName(L"Kept"), S_OK);
        ASSERT_EQ(policy.RemoveRulesByName(L"gone"), S_OK);
    }
}

TEST_F(FirewallPolicyTest, StoredRulesChangeThroughTheirObjects)
{
    {
        // The adding policy is gone before the next one opens, so the rule found below must come
        // from the store.
        CFirewallPolicy policy;
        ASSERT_EQ(policy.AddRule(L"VNPhoneMirror", L"/opt/a", 17), S_OK);
    }
    CFirewallPolicy policy;
    std::vector<INetFwRule*> found;
    policy.FindRulesByName(found, L"VNPhoneMirror");
    ASSERT_EQ(found.size(), 1u);
    // The setters write through to the store at once; no separate save call follows before the
    // rule is read again.
    EXPECT_EQ(found[0]->put_Profiles(1), S_OK);
    EXPECT_EQ(found[0]->put_Enabled(VARIANT_FALSE), S_OK);
    ReleaseAll(found);

    CFirewallPolicy reopened;
    reopened.FindRulesByName(found, L"VNPhoneMirror");
    ASSERT_EQ(found.size(), 1u);
    // Both values start out different from what is expected, so a getter that leaves them
    // untouched fails the test.
    long profiles = 0;
    VARIANT_BOOL enabled = VARIANT_TRUE;
    found[0]->get_Profiles(&profiles);
    found[0]->get_Enabled(&enabled);
    EXPECT_EQ(profiles, 1);
    EXPECT_EQ(enabled, VARIANT_FALSE);

    // Once the rule is gone from the store, a change through an old object fails.
    ASSERT_EQ(reopened.RemoveRulesByName(L"VNPhoneMirror"), S_OK);
    EXPECT_EQ(found[0]->put_Profiles(6), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    ReleaseAll(found);
}

TEST_F(FirewallPolicyTest, DumpPrintsTheRuleLinesInOrder)
{
    CFirewallPolicy policy;
    ASSERT_EQ(policy.AddRule(L"VNPhoneMirror", L"/opt/vnsm/VNScreenMirroring", 6), S_OK);

    INetFwRules* rules = nullptr;
    ASSERT_EQ(policy.GetRules(&rules), S_OK);
    // AddRule takes just a name, a program and a protocol, so a rule with ICMP codes, interfaces
    // and a group is built by hand and added through the collection.
    INetFwRule* icmp = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_NetFwRule, nullptr, CLSCTX_INPROC_SERVER, IID_INetFwRule,
                               reinterpret_cast<void**>(&icmp)),
              S_OK);
    BSTR name = SysAllocString(L"Ping 回显");
    BSTR codes = SysAllocString(L"8:*");
    BSTR group = SysAllocString(L"Core");
    icmp->put_Name(name);
    // Protocol 1 is ICMP. In the dump such a rule shows its type codes in place of the protocol
    // and port lines.
    icmp->put_Protocol(1);
    icmp->put_IcmpTypesAndCodes(codes);
    // The mask 1 | 4 selects domain and public, so no Private line may appear. Direction 2 prints
    // as Out and action 0 as Block.
    icmp->put_Profiles(1 | 4);
    icmp->put_Direction(2);
    icmp->put_Action(0);
    icmp->put_Interfaces({L"eth0", L"wlan0"});
    icmp->put_Grouping(group);
    icmp->put_EdgeTraversal(VARIANT_TRUE);
    // The strings and the rule are released right after the add, so the dump cannot depend on the
    // test's own references. Enabled is left unset and prints FALSE, whereas AddRule switches its
    // rules on.
    ASSERT_EQ(rules->Add(icmp), S_OK);
    SysFreeString(name);
    SysFreeString(codes);
    SysFreeString(group);
    icmp->Release();
    rules->Release();

    CapturedOutput out;
    EXPECT_EQ(policy.ListRules(), S_FALSE);
    // The text is compared to the last character, uneven column spacing included, so a change to a
    // printed line has to be made here as well.
    EXPECT_EQ(out.Text(), "The number of rules in the Windows Firewall are 2\n"
                          "---------------------------------------------\n"
                          "Name:             VNPhoneMirror\n"
                          "Description:      VNPhoneMirror\n"
                          "Application Name: /opt/vnsm/VNScreenMirroring\n"
                          "Service Name:     \n"
                          "IP Protocol:      TCP\n"
                          "Local Ports:      *\n"
                          "Remote Ports:      *\n"
                          "LocalAddresses:   *\n"
                          "RemoteAddresses:  *\n"
                          "Profile:  Private\n"
                          "Profile:  Public\n"
                          "Direction:        In\n"
                          "Action:           Allow\n"
                          "Interface Types:  All\n"
                          "Enabled:          TRUE\n"
                          "Grouping:         \n"
                          "Edge Traversal:   FALSE\n"
                          "---------------------------------------------\n"
                          "Name:             Ping 回显\n"
                          "Description:      \n"
                          "Application Name: \n"
                          "Service Name:     \n"
                          "ICMP TypeCode:      8:*\n"
                          "LocalAddresses:   *\n"
                          "RemoteAddresses:  *\n"
                          "Profile:  Domain\n"
                          "Profile:  Public\n"
                          "Direction:        Out\n"
                          "Action:           Block\n"
                          "Interfaces:       eth0\n"
                          "Interfaces:       wlan0\n"
                          "Interface Types:  All\n"
                          "Enabled:          FALSE\n"
                          "Grouping:         Core\n"
                          "Edge Traversal:   TRUE\n");
}

TEST_F(FirewallPolicyTest, StoreFailuresAreReportedAndNeverLoseTheFile)
{
    // A damaged store is refused by every call and left as it was.
    const std::string storeFile = PathIn("firewall/rules.json");
    // No rule has been added yet, so the test makes the store's folder itself before planting the
    // files.
    mkdir(PathIn("firewall").c_str(), 0755);
    const std::string damaged[] = {
        "{ not json",
        // No id can follow the last 64-bit one.
        R"({"next_id": 9223372036854775807, "rules": []})",
        // Nesting deeper than the JSON reader takes.
        R"({"next_id": 1, "rules": )" + std::string(5000, '['),
    };
    for (const std::string& content : damaged)
    {
        SCOPED_TRACE(content.substr(0, 60));
        std::ofstream(storeFile, std::ios::trunc) << content;

        CFirewallPolicy policy;
        CapturedOutput out;
        std::vector<INetFwRule*> found;
        // ERROR_INVALID_DATA is 13, hence 0x8007000d in the printed lines.
        EXPECT_EQ(policy.FindRulesByName(found, L"x"), HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
        EXPECT_TRUE(found.empty());
        EXPECT_EQ(policy.AddRule(L"x", L"/opt/a", 6), HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
        EXPECT_TRUE(FAILED(policy.RemoveRulesByName(L"x")));
        // Two lines are expected from three failing calls: the search and the add report their
        // errors, while the removal only returns one.
        EXPECT_EQ(out.Text(), "get_Count failed: 0x8007000d\n"
                              "Firewall Rule Add failed: 0x8007000d\n");
        std::ifstream in(storeFile);
        std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The content must be the same byte for byte, since overwriting a store that cannot be
        // read would lose its rules.
        EXPECT_EQ(kept, content);
    }
}

TEST_F(FirewallPolicyTest, AStoreThatCannotBeWrittenFailsTheAdd)
{
    // The store's folder cannot be made when a plain file stands in its way.
    std::ofstream(PathIn("firewall")) << "in the way";
    CFirewallPolicy policy;
    CapturedOutput out;
    // A failed write gives the general E_FAIL, which sets it apart from the invalid-data code of a
    // damaged store.
    EXPECT_EQ(policy.AddRule(L"x", L"/opt/a", 6), E_FAIL);
    EXPECT_EQ(out.Text(), "Firewall Rule Add failed: 0x80004005\n");
}

TEST_F(FirewallPolicyTest, RulesFromTwoWritingProcessesAllSurvive)
{
    const int perWriter = 40;
    CProcessEx first, second;
    // Both writers are started before either is waited for, so their additions can overlap. If one
    // saved a copy read before the other's change, rules would disappear.
    ASSERT_EQ(
        first.Start(BuiltProgram("firewall_rule_writer"), {L"first-", std::to_wstring(perWriter)}, true), 0);
    ASSERT_EQ(
        second.Start(BuiltProgram("firewall_rule_writer"), {L"second-", std::to_wstring(perWriter)}, true),
        0);
    // 99 is a marker: the 0 checked below can only come from Wait having filled in the exit code.
    DWORD code = 99;
    ASSERT_TRUE(first.Wait(true, &code));
    EXPECT_EQ(code, 0u);
    code = 99;
    ASSERT_TRUE(second.Wait(true, &code));
    EXPECT_EQ(code, 0u);

    // A fresh policy, as after a restart, sees every rule of both writers.
    CFirewallPolicy policy;
    INetFwRules* rules = nullptr;
    ASSERT_EQ(policy.GetRules(&rules), S_OK);
    long count = 0;
    EXPECT_EQ(rules->get_Count(&count), S_OK);
    rules->Release();
    EXPECT_EQ(count, 2 * perWriter);
    for (int i = 0; i < perWriter; ++i)
    {
        // The total of 80 alone could hide one lost rule behind one duplicate, so each name from 0
        // to 39 is also counted for both writers.
        EXPECT_EQ(CountByName(L"first-" + std::to_wstring(i)), 1u);
        EXPECT_EQ(CountByName(L"second-" + std::to_wstring(i)), 1u);
    }
}
