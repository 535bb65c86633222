// The simulated adb keeps its tunnels as adb does, so a client that removes them wrongly leaves
// them in the table, as it would on a real phone.
#include "mirror/android/AdbClient.h"
#include "tests/support/SimDevices.h"
#include "utility/AnonymousPipe.h"
#include "utility/CommandLineArgs.h"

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
// adb joins the words after "shell" with blanks, unescaped, and the phone's sh splits the line
// again: quotes and backslashes are sh's, a blank inside an argument splits it, and what sh would
// do beyond splitting (expansions, lists, redirections) is refused rather than guessed.
TEST(FakeAdb, ShellArgumentsAreJoinedAndSplitAsThePhonesShDoes)
{
    struct Row
    {
        std::vector<std::string> args; // after "shell", each reaching adb as it stands
        const char* output;            // standard output and error
        int code;
    };
    const std::vector<Row> rows = {
        {{"getprop", "ro.product.model"}, "Sim Phone\n", 0},
        {{"getprop ro.product.model"}, "Sim Phone\n", 0},
        {{"getprop", "'ro.product.model'"}, "Sim Phone\n", 0},
        {{"getprop", "\"ro.product.model\""}, "Sim Phone\n", 0},
        {{"getprop", "ro.product\\.model"}, "Sim Phone\n", 0},
        {{"getprop", "ro.product.model", "#", "a", "comment"}, "Sim Phone\n", 0},
        // A blank inside an argument splits it: "getprop my prop" asks for "my", default "prop".
        {{"getprop", "my prop"}, "prop\n", 0},
        {{"getprop", "'my prop'"}, "spaced\n", 0},
        {{"getprop", "my\\ prop"}, "spaced\n", 0},
        {{"getprop", "\"my prop\""}, "spaced\n", 0},
        {{"getprop", "unset", "a\\\\b"}, "a\\b\n", 0},
        {{"getprop", "unset", "'a\\\\b'"}, "a\\\\b\n", 0},
        {{"getprop", "unset", "\"a\\\\b\\c\""}, "a\\b\\c\n", 0},
        {{"getprop", "unset", "'it'\\''s'"}, "it's\n", 0},
        {{"getprop", "''", "empty"}, "empty\n", 0},
        {{"getprop", "'unterminated"}, "/system/bin/sh: syntax error: unterminated quoted string\n", 2},
        {{"getprop", "\"unterminated"}, "/system/bin/sh: syntax error: unterminated quoted string\n", 2},
        {{"getprop", "$HOME"}, "/system/bin/sh: expansion by '$' is not simulated\n", 127},
        {{"getprop", "\"$(id)\""}, "/system/bin/sh: expansion by '$' is not simulated\n", 127},
        {{"getprop", "`id`"}, "/system/bin/sh: expansion by '`' is not simulated\n", 127},
        {{"getprop", "~"}, "/system/bin/sh: expansion by '~' is not simulated\n", 127},
        {{"getprop", "a;", "reboot"}, "/system/bin/sh: operator ';' is not simulated\n", 127},
        {{"getprop", "a", ">", "/sdcard/x"}, "/system/bin/sh: operator '>' is not simulated\n", 127},
        {{"getprop", "a", "|", "cat"}, "/system/bin/sh: this pipeline is not simulated\n", 127},
        {{"getprop", "a", "|"}, "/system/bin/sh: syntax error: unexpected end of file\n", 2},
        // The address query the program sends, one argument with plain quotes in it.
        {{"ip addr show wlan0 | grep -e wlan0$ | cut -d\" \" -f 6 | cut -d/ -f 1"}, "192.168.1.5\n", 0},
        {{"ip addr show wlan0 | grep -e wlan0$ | cut -d -f 6 | cut -d/ -f 1"},
         "/system/bin/sh: this pipeline is not simulated\n",
         127},
        {{"'getprop ro.product.model'"},
         "/system/bin/sh: getprop ro.product.model: inaccessible or not found\n",
         127},
    };
    SimDevices sim;
    sim.Write("prop.my prop", "spaced");
    sim.Write("wlan0", "192.168.1.5");
    CAnonymousPipe pipe;
    for (const Row& row : rows)
    {
        std::vector<std::wstring> args{L"shell"};
        std::string line = "shell";
        for (const auto& a : row.args)
        {
            args.push_back(QuoteCommandLineArg(std::wstring(a.begin(), a.end())));
            line += " [" + a + "]";
        }
        SCOPED_TRACE(line);
        std::string output;
        EXPECT_EQ(Android::RunAdbCollect(L"R58", args, pipe.GetReadHandle(), pipe.GetWriteHandle(), output),
                  row.code);
        EXPECT_EQ(output, row.output);
    }
}
} // namespace
