// The firewall rule store's file: loaded, a rule added and one removed, loaded again.
#include "fuzz/FuzzScratch.h"
#include "platform/win/FirewallRuleStore.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzScratch::WriteFile("rules.json", data, size);
    CFirewallRuleStore store(FuzzScratch::Dir() + "/rules.json");
    std::vector<FirewallRuleRecord> before;
    const bool readable = SUCCEEDED(store.Load(before));

    FirewallRuleRecord rule;
    rule.name = L"fuzz";
    const bool added = SUCCEEDED(store.Add(rule));
    // A damaged store takes no rule; one that loads takes it, unless it has no id left, and then
    // it stays as it was.
    if (added && !readable)
        std::abort();
    if (!added)
    {
        std::vector<FirewallRuleRecord> again;
        if (readable && (FAILED(store.Load(again)) || again.size() != before.size()))
            std::abort();
        return 0;
    }
    std::vector<FirewallRuleRecord> after;
    if (FAILED(store.Load(after)) || after.size() != before.size() + 1 || after.back().id != rule.id)
        std::abort();
    store.Replace(rule);
    store.RemoveFirst(L"fuzz");
    return 0;
}
