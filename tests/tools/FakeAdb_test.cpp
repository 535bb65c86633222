// The simulated adb keeps its tunnels as adb does, so a client that removes them wrongly leaves
// them in the table, as it would on a real phone.
#include "mirror/android/AdbClient.h"
#include "tests/support/SimDevices.h"

#include <gtest/gtest.h>

using vnsm_test::SimDevices;

namespace
{
int RunAdbCode(const std::vector<std::wstring>& args, const wchar_t* serial = L"R58")
{
    auto process = Android::RunAdb(serial, args, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE);
    DWORD code = 99;
    if (!process || !process->Wait(true, &code))
        return -1;
    return static_cast<int>(code);
}

TEST(FakeAdb, TunnelsAreKeyedAsAdbKeysThem)
{
    struct Step
    {
        std::vector<std::wstring> args;
        int code;
        const char* table; // reverse.txt afterwards, or forward.txt for forward steps
    };
    SimDevices sim;
    const std::vector<Step> steps = {
        {{L"reverse", L"localabstract:a", L"tcp:1000"}, 0, "R58 localabstract:a tcp:1000\n"},
        // The same device socket again: rebound to the new port.
        {{L"reverse", L"localabstract:a", L"tcp:1001"}, 0, "R58 localabstract:a tcp:1001\n"},
        {{L"reverse", L"localabstract:b", L"tcp:1001"},
         0,
         "R58 localabstract:a tcp:1001\nR58 localabstract:b tcp:1001\n"},
        // A reverse tunnel is named by its device side; the PC port names none.
        {{L"reverse", L"--remove", L"tcp:1001"},
         1,
         "R58 localabstract:a tcp:1001\nR58 localabstract:b tcp:1001\n"},
        {{L"reverse", L"--remove", L"localabstract:a"}, 0, "R58 localabstract:b tcp:1001\n"},
        {{L"reverse", L"--remove", L"localabstract:a"}, 1, "R58 localabstract:b tcp:1001\n"},
        {{L"reverse", L"--remove-all"}, 0, ""},
        {{L"reverse", L"--remove"}, 1, ""},
    };
    for (const Step& s : steps)
    {
        std::string line;
        for (const auto& a : s.args)
            line += " " + std::string(a.begin(), a.end());
        SCOPED_TRACE(line);
        EXPECT_EQ(RunAdbCode(s.args), s.code);
        EXPECT_EQ(sim.Read("reverse.txt"), s.table);
    }
    // A forward is named by its PC side.
    EXPECT_EQ(RunAdbCode({L"forward", L"tcp:2000", L"localabstract:a"}), 0);
    EXPECT_EQ(RunAdbCode({L"forward", L"--remove", L"localabstract:a"}), 1);
    EXPECT_EQ(RunAdbCode({L"forward", L"--remove", L"tcp:2000"}), 0);
    EXPECT_EQ(sim.Read("forward.txt"), "");
}

TEST(FakeAdb, ServerCommandsAnswer)
{
    SimDevices sim;
    EXPECT_EQ(RunAdbCode({L"start-server"}, nullptr), 0);
    EXPECT_EQ(RunAdbCode({L"kill-server"}, nullptr), 0);
    sim.Write("fail.start-server", "");
    EXPECT_EQ(RunAdbCode({L"start-server"}, nullptr), 1);
    EXPECT_EQ(sim.AdbCalls(), (std::vector<std::string>{"start-server", "kill-server", "start-server"}));
}
} // namespace
