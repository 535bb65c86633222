/*
 * Pins how service results and HRESULTs become the agent's exit codes, and that the codes survive
 * the trip through a process exit status. Two tables feed the conversion functions, and the last
 * test checks the constants themselves, so that different outcomes stay distinguishable to the
 * caller.
 */
#include "prepagent/AgentExitCode.h"

#include <gtest/gtest.h>
#include <set>

TEST(AgentExitCode, ServiceResults)
{
    // Results are matched by their full value: 1792 is 7 * 256, whose low 8 bits are 0, and 261
    // keeps 5, which is ERROR_ACCESS_DENIED. Likewise -1 has its own code while -2 has none.
    const struct
    {
        int result;
        int code;
    } cases[] = {
        {0, kAgentDone},
        {-1, kAgentException},
        {static_cast<int>(ERROR_SERVICE_DOES_NOT_EXIST), kAgentUnknownService},
        {static_cast<int>(ERROR_ACCESS_DENIED), kAgentAccessDenied},
        {static_cast<int>(ERROR_SERVICE_REQUEST_TIMEOUT), kAgentTimedOut},
        // Codes whose low 8 bits would read as success or as another entry of the table.
        {1792, kAgentOther},
        {256 + 5, kAgentOther},
        {static_cast<int>(ERROR_SERVICE_DISABLED), kAgentOther},
        {static_cast<int>(ERROR_GEN_FAILURE), kAgentOther},
        {1, kAgentOther},
        {-2, kAgentOther},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AgentExitFromServiceResult(c.result), c.code) << c.result;
}

TEST(AgentExitCode, FirewallResults)
{
    // S_FALSE is 1 and still counts as done, unlike a service result of 1.
    const struct
    {
        HRESULT hr;
        int code;
    } cases[] = {
        {S_OK, kAgentDone},
        {S_FALSE, kAgentDone},
        {E_ACCESSDENIED, kAgentAccessDenied},
        {HRESULT_FROM_WIN32(ERROR_INVALID_DATA), kAgentStoreError},
        {E_FAIL, kAgentStoreError},
        {E_POINTER, kAgentStoreError},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AgentExitFromHresult(c.hr), c.code) << std::hex << c.hr;
}

// Every code is its own, fits an exit status, and leaves pkexec's 126 and 127 alone.
TEST(AgentExitCode, TableFitsAnExitStatus)
{
    // Listed by hand, so a new code is checked only once it is added here.
    const int codes[] = {kAgentDone,         kAgentFailed,         kAgentUnknownVerb, kAgentBadOption,
                         kAgentNoDevice,     kAgentUnknownService, kAgentAccessDenied, kAgentTimedOut,
                         kAgentStoreError,   kAgentNoInstaller,    kAgentOther,        kAgentUnsafeLocation,
                         kAgentException};
    std::set<int> seen;
    for (int code : codes)
    {
        EXPECT_TRUE(seen.insert(code).second) << code;
        EXPECT_GE(code, 0);
        // An exit status keeps 8 bits, so 256 would arrive as 0.
        EXPECT_LE(code, 255);
        EXPECT_NE(code, 126);
        EXPECT_NE(code, 127);
    }
}
