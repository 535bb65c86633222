// The firewall store's ids: the store never writes a file that its own reader refuses.
#include "platform/win/FirewallRuleStore.h"
#include "tests/support/ScratchDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace
{
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
} // namespace

TEST(FirewallRuleStore, TheLastIdIsNeverHandedOut)
{
    struct Case
    {
        const char* nextId;
        int adds; // the Adds that succeed before the store is full
    };
    const Case cases[] = {
        {"9223372036854775804", 2},
        {"9223372036854775805", 1},
        {"9223372036854775806", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.nextId);
        ScratchDir dir;
        const std::string path = (dir.Path() / "rules.json").string();
        std::ofstream(path) << "{\"next_id\": " << c.nextId << ", \"rules\": []}\n";
        CFirewallRuleStore store(path);
        for (int i = 0; i < c.adds; ++i)
        {
            FirewallRuleRecord rule;
            rule.name = L"VNPhoneMirror";
            ASSERT_EQ(store.Add(rule), S_OK);
        }
        const std::string full = ReadFile(path);
        FirewallRuleRecord refused;
        refused.name = L"VNPhoneMirror";
        EXPECT_TRUE(FAILED(store.Add(refused)));
        EXPECT_EQ(ReadFile(path), full) << "a refused Add leaves the file as it was";

        // The store stays usable: it loads, and a rule can still be removed.
        std::vector<FirewallRuleRecord> rules;
        ASSERT_EQ(store.Load(rules), S_OK);
        EXPECT_EQ(rules.size(), static_cast<size_t>(c.adds));
        EXPECT_EQ(store.RemoveFirst(L"VNPhoneMirror"), S_OK);
    }
}
