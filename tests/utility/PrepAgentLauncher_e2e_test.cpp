// The program's road to the setup agent: the launcher, an elevation tool that passes the call
// through and writes down the arguments it got, and the real agent behind it.
#include "utility/PrepAgentLauncher.h"

#include "platform/win/FirewallRuleStore.h"
#include "tests/support/PlatformRootFixture.h"
#include "utility/TextConv.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace fs = std::filesystem;

namespace
{
// The arguments the elevation tool was given, as it wrote them down.
std::vector<std::string> RecordedArgs(const std::string& file)
{
    // A file that was never written reads as empty text and gives an empty list.
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    std::vector<std::string> args;
    size_t pos = 0;
    while (pos < text.size())
    {
        // Each entry is a byte count, a colon, the bytes, then one separator byte. For "2:-x" and
        // its separator the colon is at 1, the argument is "-x" and the next entry starts at 5.
        // Counting instead of splitting lets an argument hold colons and line breaks.
        const size_t colon = text.find(':', pos);
        if (colon == std::string::npos)
            break;
        const size_t size = std::stoul(text.substr(pos, colon - pos));
        args.push_back(text.substr(colon + 1, size));
        pos = colon + 1 + size + 1;
    }
    return args;
}

// Keeps the store's order and its duplicates, since the test below compares both.
std::vector<std::wstring> RuleNames(const std::string& store)
{
    std::vector<FirewallRuleRecord> rules;
    EXPECT_EQ(CFirewallRuleStore(store).Load(rules), S_OK);
    std::vector<std::wstring> names;
    for (const auto& r : rules)
        names.push_back(r.name);
    return names;
}

class PrepAgentLauncherTest : public PlatformRootFixture
{
protected:
    void SetUp() override
    {
        PlatformRootFixture::SetUp();
        m_record = PathIn("elevate-args.txt");
        // The launcher takes its elevation tool from this variable, and child processes inherit
        // both. setenv copies the text, so the temporary string may go.
        setenv("VNSM_ELEVATE", WideToUtf8(BuiltProgram("elevate_passthrough")).c_str(), 1);
        setenv("VNSM_RECORD_ARGS_FILE", m_record.c_str(), 1);
    }
    void TearDown() override
    {
        // The environment belongs to the whole process, so values left here would reach later
        // tests.
        unsetenv("VNSM_ELEVATE");
        unsetenv("VNSM_RECORD_ARGS_FILE");
        PlatformRootFixture::TearDown();
    }

    std::string m_record;
};
} // namespace

TEST_F(PrepAgentLauncherTest, TheAgentBesideTheProgramGetsOneArgumentPerOption)
{
    EXPECT_EQ(CPrepAgentLauncher::AgentPath(), BuiltProgram("PrepAgent"));
    // Blanks in a value need no quotes, because each option is one element of the list and not a
    // piece of a command line.
    EXPECT_EQ(CPrepAgentLauncher::BuildArguments(L"stopserver", {{L"name", L"Apple Mobile Device Service"}}),
              (std::vector<std::wstring>{L"--type=stopserver", L"--name=Apple Mobile Device Service"}));
    EXPECT_EQ(CPrepAgentLauncher::BuildArguments(L"uninstall_libusbwin32", {}),
              std::vector<std::wstring>{L"--type=uninstall_libusbwin32"});
}

// Each hostile name reaches the agent as exactly one argument, and the agent makes rules of
// exactly that name and takes none of the others away.
TEST_F(PrepAgentLauncherTest, HostileValuesStayOneValue)
{
    const std::string program = PathIn("opt/VNScreenMirroring");
    fs::create_directories(PathIn("opt"));
    std::ofstream(program) << "program";
    const std::string store = PathIn("firewall/rules.json");

    const struct
    {
        const char* what;
        std::wstring name;
        DWORD exitCode;
    } cases[] = {
        {"a quote", L"a\"b", 0},
        {"blanks", L"  two  blanks ", 0},
        {"a verb in blanks", L" --type removerule ", 0},
        {"a verb as one option", L"--type=removerule", 0},
        {"a switch", L"-x", 0},
        {"a trailing backslash", L"rule\\", 0},
        {"an escaped quote", L"\\\"", 0},
        {"a line break", L"first\nsecond", 0},
        {"Chinese text", L"投屏 规则", 0},
        {"empty, refused", L"", 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Every case starts with no store and no record; otherwise rules or arguments of the
        // previous case would be counted again. Removing a missing file is no error.
        fs::remove(store);
        fs::remove(m_record);
        // Rules the hostile value might try to reach.
        CFirewallRuleStore seeded(store);
        // "removerule" and "x" match words inside the test names, so a value taken apart into a
        // verb or a switch would have a rule to hit.
        for (const wchar_t* other : {L"VNPhoneMirror", L"removerule", L"x"})
        {
            FirewallRuleRecord r;
            r.name = other;
            r.applicationName = L"/opt/other";
            ASSERT_EQ(seeded.Add(r), S_OK);
        }

        // No case expects 99, so a Run that leaves the code unset is noticed.
        DWORD exitCode = 99;
        // True is expected even where the agent refuses with code 3: the result tells that the
        // agent ran, the exit code how it went.
        ASSERT_TRUE(CPrepAgentLauncher::Run(L"createrule", {{L"name", c.name}, {L"path", Utf8ToWide(program)}},
                                            &exitCode));
        EXPECT_EQ(exitCode, c.exitCode);
        // The tool receives the agent's path first, then the arguments in the order they were
        // built.
        EXPECT_EQ(RecordedArgs(m_record),
                  (std::vector<std::string>{WideToUtf8(BuiltProgram("PrepAgent")), "--type=createrule",
                                            "--name=" + WideToUtf8(c.name), "--path=" + program}));
        std::vector<std::wstring> expected{L"VNPhoneMirror", L"removerule", L"x"};
        // An accepted call appends two rules of the same name after the three seeded ones, five in
        // all; a refused call leaves the three.
        if (c.exitCode == 0)
            expected.insert(expected.end(), {c.name, c.name});
        EXPECT_EQ(RuleNames(store), expected);
    }
}

TEST_F(PrepAgentLauncherTest, AMissingElevationToolStartsNothing)
{
    // Replaces the tool set in SetUp with a path where nothing exists, so that both Start and Run
    // must report the failure.
    setenv("VNSM_ELEVATE", PathIn("no-such-tool").c_str(), 1);
    CProcessEx process;
    EXPECT_NE(CPrepAgentLauncher::Start(process, L"removerule", {}), 0);
    DWORD exitCode = 0;
    EXPECT_FALSE(CPrepAgentLauncher::Run(L"removerule", {}, &exitCode));
}
