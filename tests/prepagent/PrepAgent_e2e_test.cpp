// The real agent as a child process against the file-backed stores under a test's platform
// root, its exit code and the stores checked after each run.
#include "platform/win/FirewallRuleStore.h"
#include "platform/win/NetFw.h"
#include "platform/win/ServiceTable.h"
#include "prepagent/AgentExitCode.h"
#include "tests/support/PlatformRootFixture.h"
#include "tests/support/PrepAgentChild.h"
#include "utility/TextConv.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace fs = std::filesystem;
using vnsm_test::AgentRun;
using vnsm_test::RunAgentChild;

namespace
{
const std::wstring kName = L"Selvarinth Screen Mirroring";

// The fields of a rule the verbs decide on.
struct Rule
{
    std::wstring name;
    std::wstring path;
    long protocol = NET_FW_IP_PROTOCOL_TCP;
    long direction = NET_FW_RULE_DIR_IN;
    long action = NET_FW_ACTION_ALLOW;
    // The defaults describe the rule that createrule is expected to leave behind: inbound,
    // allowing, enabled, for private and public. A test row therefore spells out only the fields
    // in which its rule differs.
    long profiles = NET_FW_PROFILE2_PRIVATE | NET_FW_PROFILE2_PUBLIC;
    bool enabled = true;

    // Compares all seven fields. On vectors it also makes order and count matter, so one EXPECT_EQ
    // on Rules() catches a changed field, a reordered rule and an extra one.
    bool operator==(const Rule&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages, so it has to
// stay in the namespace of Rule. The names go through WideToUtf8 because a narrow stream does not
// print wide strings.
std::ostream& operator<<(std::ostream& out, const Rule& r)
{
    return out << "{" << WideToUtf8(r.name) << ", " << WideToUtf8(r.path) << ", proto " << r.protocol << ", dir "
               << r.direction << ", action " << r.action << ", profiles " << r.profiles << ", "
               << (r.enabled ? "enabled" : "disabled") << "}";
}

// Reads in binary, so that comparing before and after is byte for byte. A file that does not exist
// gives an empty string and no error; the installer test relies on that when no script has written
// its log.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The test and the agent are separate processes that share only the files under the platform root.
// Each test seeds a store, runs the agent to its end and then reads the store again.
class PrepAgentTest : public PlatformRootFixture
{
protected:
    void SetUp() override
    {
        PlatformRootFixture::SetUp();
        // The program the rules are for: an existing file, named by its absolute path.
        m_program = PathIn("opt/VNScreenMirroring");
        // An ofstream creates a file but not its folder, so the folder comes first. The temporary
        // stream on the next line closes at the end of its statement, which puts the file on disk
        // before an agent starts.
        fs::create_directories(PathIn("opt"));
        std::ofstream(m_program) << "program";
        // Constructing the table must not create its folder: VerbsThatDoNothing expects no
        // services folder after its runs, though this line has run before them.
        m_table = std::make_unique<CServiceTable>(PathIn("services/services.json"));
    }

    std::wstring Program() const { return Utf8ToWide(m_program); }
    std::string RulesFile() const { return PathIn("firewall/rules.json"); }

    // The clock setting goes to each run made through this helper. The installer test needs
    // further options, calls RunAgentChild itself and so has to repeat the setting.
    AgentRun Run(const std::vector<std::string>& args)
    {
        vnsm_test::AgentRunOptions options;
        options.env["VNSM_SERVICE_CLOCK"] = "virtual";
        return RunAgentChild(args, options);
    }

    // Rules are added in the order given, and the expected lists count on that order. The ASSERT
    // leaves only this helper when it fails; the calling test is marked as failed but goes on.
    void Seed(const std::vector<Rule>& rules)
    {
        CFirewallRuleStore store(RulesFile());
        for (const Rule& r : rules)
        {
            FirewallRuleRecord record;
            record.name = r.name;
            record.description = r.name;
            record.applicationName = r.path;
            record.protocol = r.protocol;
            record.direction = r.direction;
            record.action = r.action;
            record.profiles = r.profiles;
            record.enabled = r.enabled;
            ASSERT_EQ(store.Add(record), S_OK);
        }
    }

    // Uses EXPECT because an ASSERT cannot stand in a function that returns a value. The
    // description is not carried over, so no comparison of rules covers it.
    std::vector<Rule> Rules()
    {
        std::vector<FirewallRuleRecord> records;
        EXPECT_EQ(CFirewallRuleStore(RulesFile()).Load(records), S_OK);
        std::vector<Rule> rules;
        for (const auto& r : records)
            rules.push_back({r.name, r.applicationName, r.protocol, r.direction, r.action, r.profiles, r.enabled});
        return rules;
    }

    // A row of the service table in short form: the state before the run, then how a start or stop
    // behaves. With steps at -1 the change never completes, and a nonzero error is the one with
    // which it is refused.
    struct Service
    {
        std::wstring name;
        DWORD state = SERVICE_STOPPED;
        int steps = 0;
        DWORD error = 0;
        // The services this one needs. A helper that lists amds is a dependent of amds, so
        // stopping amds has to stop the helper too.
        std::vector<std::wstring> dependencies = {};
    };

    void PutService(const Service& s)
    {
        ServiceTableEntry e;
        e.record.name = s.name;
        e.record.displayName = s.name;
        e.record.state = s.state;
        e.record.waitHint = 5000;
        e.record.dependencies = s.dependencies;
        // One number serves both directions, so a row need not say whether its verb starts or
        // stops the service.
        e.startSteps = e.stopSteps = s.steps;
        e.startError = e.stopError = s.error;
        ASSERT_EQ(m_table->Put(e), 0u);
    }

    // The agent changes the file from another process while m_table lives on, so this relies on
    // Get returning what is in the file now. If the service is missing, the expectation fails and
    // the state of an empty entry is returned.
    DWORD StateOf(const std::wstring& name)
    {
        ServiceTableEntry e;
        EXPECT_EQ(m_table->Get(name, e), 0u) << WideToUtf8(name);
        return e.record.state;
    }

    std::string m_program;
    std::unique_ptr<CServiceTable> m_table;
};
} // namespace

TEST_F(PrepAgentTest, CreateRuleMakesSureBothProtocolsAreAllowed)
{
    const std::wstring p = Program();
    const Rule tcp{kName, p, NET_FW_IP_PROTOCOL_TCP};
    const Rule udp{kName, p, NET_FW_IP_PROTOCOL_UDP};
    const Rule other{kName, L"/opt/other/program", NET_FW_IP_PROTOCOL_TCP};
    // Matches the wanted TCP rule in name, path, protocol and direction, and is also disabled with
    // other profiles. A verb that ignored the action would enable this rule instead of adding its
    // own, and the row would fail.
    const Rule blocking{kName, p, NET_FW_IP_PROTOCOL_TCP, NET_FW_RULE_DIR_IN, NET_FW_ACTION_BLOCK, 1, false};
    const Rule outbound{kName, p, NET_FW_IP_PROTOCOL_UDP, NET_FW_RULE_DIR_OUT};
    // Differs from tcp in two fields, enabled and profiles. Both have to be put right before the
    // rule equals tcp in the expected list.
    const Rule disabledTcp{kName, p, NET_FW_IP_PROTOCOL_TCP, NET_FW_RULE_DIR_IN, NET_FW_ACTION_ALLOW, 1, false};
    const Rule otherName{L"VNPhoneMirror", p, NET_FW_IP_PROTOCOL_TCP};
    Rule otherCase = tcp;
    // The same path as m_program but for the case of its file name, so a comparison that ignores
    // case would wrongly take this rule as a match.
    otherCase.path = Utf8ToWide(PathIn("opt/vnscreenmirroring"));

    const struct
    {
        const char* what;
        std::vector<Rule> seed;
        // Listed in store order: seeded rules keep their places and new ones follow, TCP before
        // UDP. With two disabled TCP rules seeded, the first becomes tcp in place, the second
        // stays disabled, and only udp is appended.
        std::vector<Rule> after;
    } cases[] = {
        {"fresh", {}, {tcp, udp}},
        {"both there", {tcp, udp}, {tcp, udp}},
        {"a disabled rule is enabled for private and public", {disabledTcp, udp}, {tcp, udp}},
        {"beside another program's rule", {other}, {other, tcp, udp}},
        {"beside a blocking rule, which stays as it is", {blocking}, {blocking, tcp, udp}},
        {"an outbound rule does not count", {outbound}, {outbound, tcp, udp}},
        {"paths compare with their case", {otherCase}, {otherCase, tcp, udp}},
        {"a rule of another name does not count", {otherName}, {otherName, tcp, udp}},
        {"only the first match of a protocol is taken", {disabledTcp, disabledTcp}, {tcp, disabledTcp, udp}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each row starts without a store, or the rules of the row before would count as matches.
        // Removing a file that is not there is no error.
        fs::remove(RulesFile());
        Seed(c.seed);
        const AgentRun run = Run({"--type", "createrule", "--path", m_program, "--name", WideToUtf8(kName)});
        EXPECT_EQ(run.exitCode, kAgentDone) << run.output;
        EXPECT_EQ(Rules(), c.after);
    }
}

TEST_F(PrepAgentTest, CreateRuleTwiceAddsNothingAndReenables)
{
    ASSERT_EQ(Run({"--type=createrule", "--path=" + m_program}).exitCode, kAgentDone);
    const std::vector<Rule> first = Rules();
    // Has to stop the test on failure, since the lines below index the first element.
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].name, L"VNPhoneMirror") << "the default name";

    // Someone switches the TCP rule off in between.
    std::vector<FirewallRuleRecord> records;
    CFirewallRuleStore store(RulesFile());
    ASSERT_EQ(store.Load(records), S_OK);
    records[0].enabled = false;
    // The profiles are changed along with the enabled flag, so the second run must restore both
    // for the rules to equal the first result.
    records[0].profiles = NET_FW_PROFILE2_DOMAIN;
    ASSERT_EQ(store.Replace(records[0]), S_OK);

    const AgentRun second = Run({"--type=createrule", "--path=" + m_program});
    EXPECT_EQ(second.exitCode, kAgentDone);
    EXPECT_EQ(Rules(), first);
    // The rules found are printed on the way.
    EXPECT_NE(second.output.find("The number of rules in the Windows Firewall are 2\n"), std::string::npos)
        << second.output;
    EXPECT_NE(second.output.find("Name:             VNPhoneMirror\n"), std::string::npos);
}

TEST_F(PrepAgentTest, RefusedFirewallOptionsChangeNothing)
{
    fs::create_directories(PathIn("opt/folder"));
    const std::vector<std::vector<std::string>> refused = {
        {"--type", "createrule"},
        {"--type", "createrule", "--path="},
        {"--type", "createrule", "--path", "opt/VNScreenMirroring"},
        {"--type", "createrule", "--path", PathIn("opt/missing")},
        {"--type", "createrule", "--path", PathIn("opt/folder")},
        {"--type", "createrule", "--path", m_program, "--name="},
        {"--type", "removerule", "--name", ""},
    };
    // The seeded rule bears the default name. If removerule took an empty name for a missing one
    // and fell back to the default, it would delete this rule and the comparison of bytes would
    // show it.
    Seed({{L"VNPhoneMirror", L"/opt/x"}});
    const std::string before = ReadFile(RulesFile());
    for (const auto& args : refused)
    {
        SCOPED_TRACE(args.back());
        const AgentRun run = Run(args);
        EXPECT_EQ(run.exitCode, kAgentBadOption) << run.output;
        EXPECT_EQ(ReadFile(RulesFile()), before);
    }
}

TEST_F(PrepAgentTest, RemoveRuleTakesEveryRuleOfTheName)
{
    // Shares its path with one of the rules to be removed, so it survives only if rules are picked
    // by name and not by program.
    const Rule keep{L"Another program", L"/opt/a"};
    Seed({{kName, L"/opt/a"}, keep, {kName, L"/opt/b", NET_FW_IP_PROTOCOL_UDP}, {kName, L"/opt/c"}});
    AgentRun run = Run({"--type", "removerule", "--name", WideToUtf8(kName)});
    EXPECT_EQ(run.exitCode, kAgentDone) << run.output;
    EXPECT_EQ(Rules(), std::vector<Rule>{keep});

    // None left: nothing to do, and that is no failure.
    const std::string before = ReadFile(RulesFile());
    run = Run({"--type", "removerule", "--name", WideToUtf8(kName)});
    EXPECT_EQ(run.exitCode, kAgentDone);
    EXPECT_EQ(ReadFile(RulesFile()), before);
}

TEST_F(PrepAgentTest, ADamagedRuleStoreIsReportedAndKept)
{
    // Nothing has been seeded here, so the folder for the damaged file has to be made by hand.
    fs::create_directories(PathIn("firewall"));
    std::ofstream(RulesFile()) << "{ not the store";
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--type", "createrule", "--path", m_program},
                                                 std::vector<std::string>{"--type", "removerule"}})
    {
        SCOPED_TRACE(args[1]);
        const AgentRun run = Run(args);
        EXPECT_EQ(run.exitCode, kAgentStoreError) << run.output;
        // The damaged text must survive as it is. An agent that took it for an empty store and
        // saved over it would lose whatever could still be recovered from the file.
        EXPECT_EQ(ReadFile(RulesFile()), "{ not the store");
    }
}

TEST_F(PrepAgentTest, ServiceVerbs)
{
    const std::wstring bonjour = L"Bonjour Service";
    const std::wstring amds = L"Apple Mobile Device Service";
    const std::wstring amd = L"Apple Mobile Device";
    const std::wstring helper = L"Mobile Device Helper";
    const struct
    {
        const char* what;
        std::vector<Service> seed;
        std::vector<std::string> args;
        int exitCode;
        std::vector<std::pair<std::wstring, DWORD>> after;
    } cases[] = {
        {"start a stopped service", {{bonjour, SERVICE_STOPPED, 2}}, {"--type", "1", "--name", "Bonjour Service"},
         kAgentDone, {{bonjour, SERVICE_RUNNING}}},
        {"start a running service", {{bonjour, SERVICE_RUNNING}}, {"--type", "1", "--name", "Bonjour Service"},
         kAgentDone, {{bonjour, SERVICE_RUNNING}}},
        {"names compare without case", {{bonjour}}, {"--type=1", "--name=bonjour service"}, kAgentDone,
         {{bonjour, SERVICE_RUNNING}}},
        {"start a service the system lacks", {{bonjour}}, {"--type", "1", "--name", "Apple Mobile Device"},
         kAgentUnknownService, {{bonjour, SERVICE_STOPPED}}},
        {"a foreign service is never started", {{L"sshd"}}, {"--type", "1", "--name", "sshd"},
         kAgentUnknownService, {{L"sshd", SERVICE_STOPPED}}},
        {"a refused start", {{bonjour, SERVICE_STOPPED, 0, ERROR_ACCESS_DENIED}},
         {"--type", "1", "--name", "Bonjour Service"}, kAgentAccessDenied, {{bonjour, SERVICE_STOPPED}}},
        {"a start that never ends", {{bonjour, SERVICE_STOPPED, -1}}, {"--type", "1", "--name", "Bonjour Service"},
         kAgentTimedOut, {{bonjour, SERVICE_START_PENDING}}},
        {"start without a name", {{bonjour}}, {"--type", "1"}, kAgentBadOption, {{bonjour, SERVICE_STOPPED}}},
        {"stop after the running dependent",
         {{amds, SERVICE_RUNNING, 1}, {helper, SERVICE_RUNNING, 1, 0, {amds}}},
         {"--type", "stopserver", "--name", "Apple Mobile Device Service"}, kAgentDone,
         {{amds, SERVICE_STOPPED}, {helper, SERVICE_STOPPED}}},
        {"stop under the short name", {{amd, SERVICE_RUNNING}}, {"--type", "stopserver", "--name", "Apple Mobile Device"},
         kAgentDone, {{amd, SERVICE_STOPPED}}},
        {"stop a stopped service", {{amds}}, {"--type", "stopserver", "--name", "Apple Mobile Device Service"},
         kAgentDone, {{amds, SERVICE_STOPPED}}},
        {"a foreign service is never stopped", {{L"sshd", SERVICE_RUNNING}}, {"--type", "stopserver", "--name", "sshd"},
         kAgentUnknownService, {{L"sshd", SERVICE_RUNNING}}},
        {"stop without a name", {{amds, SERVICE_RUNNING}}, {"--type", "stopserver", "--name="}, kAgentBadOption,
         {{amds, SERVICE_RUNNING}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Drops the services of the row before. Otherwise a service left over from it could be
        // found where a row expects the system to lack it.
        fs::remove(PathIn("services/services.json"));
        for (const Service& s : c.seed)
            PutService(s);
        const AgentRun run = Run(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        for (const auto& [name, state] : c.after)
            EXPECT_EQ(StateOf(name), state) << WideToUtf8(name);
    }
}

TEST_F(PrepAgentTest, VerbsThatDoNothing)
{
    const struct
    {
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        {{}, kAgentFailed},
        {{"--name", "x"}, kAgentFailed},
        {{"--type", "--name", "x"}, kAgentFailed},
        {{"--type"}, kAgentFailed},
        {{"--type", "Createrule"}, kAgentUnknownVerb},
        {{"--type", "-1"}, kAgentUnknownVerb},
        {{"--type="}, kAgentUnknownVerb},
        {{"--type", "2"}, kAgentUnknownVerb},
        // Bytes that are not UTF-8 are replaced, never a reason to stop.
        {{"--type", "createrule\xff\xfe"}, kAgentUnknownVerb},
    };
    for (const auto& c : cases)
    {
        // Prints the whole list, because the first row has no arguments and so no last element to
        // name it by.
        SCOPED_TRACE(testing::PrintToString(c.args));
        const AgentRun run = Run(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        // Looks for the folders and not just the files: a run without a valid verb must not even
        // open a store in a way that creates its place.
        EXPECT_FALSE(fs::exists(PathIn("firewall")));
        EXPECT_FALSE(fs::exists(PathIn("services")));
    }
}

// The installer verb installs avahi-daemon with the package manager and starts the service.
// The package managers are scripts that write down how they were called; one that succeeds
// registers the service, as the package's install does. The agent runs as a user, who may name
// its tools.
TEST_F(PrepAgentTest, TheInstallerVerbInstallsAvahiThroughThePackageManagerAndStartsIt)
{
    const char* binDir = std::getenv("VNSM_BIN_DIR");
    const fs::path bin = binDir ? binDir : VNSM_BIN_DIR;
    // Both scripts append to this one log, so the order of its lines shows which manager was
    // called first.
    const std::string log = PathIn("managers.log");
    // exit: the script's exit code; -1: it never ends.
    auto manager = [&](const std::string& name, int exit)
    {
        const std::string path = PathIn(name);
        std::ofstream script(path);
        // The line is written before anything else, so a script that hangs has still logged its
        // call. Its last word is the value of DEBIAN_FRONTEND, which shows that the agent passes
        // noninteractive to the manager.
        script << "#!/bin/sh\necho \"" << name << " $* $DEBIAN_FRONTEND\" >> '" << log << "'\n";
        // The exec replaces the shell with sleep, so ending the script's process leaves no sleep
        // running behind it.
        if (exit < 0)
            script << "exec sleep 600\n";
        else
        {
            // Registers the service only where the row counts as installed: exit 0, or 5 from
            // pkcon. After any other exit there is no service to start, and the row expects none
            // running.
            if (exit == 0 || (name == "pkcon" && exit == 5))
                script << "'" << (bin / "service_table_client").string() << "' --install 'Bonjour Service'\n";
            script << "exit " << exit << "\n";
        }
        // Closing writes out the buffered text and gives up the write handle; Linux refuses to
        // execute a file that is still open for writing. The stream creates the file without
        // execute permission, so that is set next.
        script.close();
        fs::permissions(path, fs::perms::owner_all);
        return path;
    };
    // Must differ from -1, which means a script that hangs, and from the exit codes a script can
    // give.
    const int kNone = -2;
    const struct
    {
        const char* what;
        int pkcon, aptGet; // exit codes, -1 hangs, kNone absent
        int exitCode;
        const char* calls;
        bool running;
    } rows[] = {
        {"PackageKit installs it", 0, 0, kAgentDone, "pkcon -y install avahi-daemon noninteractive\n", true},
        {"PackageKit had it already", 5, 0, kAgentDone, "pkcon -y install avahi-daemon noninteractive\n", true},
        {"PackageKit cannot, apt-get can", 1, 0, kAgentDone,
         "pkcon -y install avahi-daemon noninteractive\napt-get install -y avahi-daemon noninteractive\n", true},
        {"apt-get only", kNone, 0, kAgentDone, "apt-get install -y avahi-daemon noninteractive\n", true},
        {"apt-get refuses", kNone, 100, kAgentFailed, "apt-get install -y avahi-daemon noninteractive\n", false},
        {"both refuse", 7, 100, kAgentFailed,
         "pkcon -y install avahi-daemon noninteractive\napt-get install -y avahi-daemon noninteractive\n", false},
        {"no package manager", kNone, kNone, kAgentNoInstaller, "", false},
        {"apt-get hangs", kNone, -1, kAgentTimedOut, "apt-get install -y avahi-daemon noninteractive\n", false},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.what);
        // A service registered and started by an earlier row would make a failing row look as if
        // it had succeeded, and an old log would add calls that this row did not make.
        fs::remove_all(PathIn("services"));
        fs::remove(log);
        vnsm_test::AgentRunOptions options;
        options.asUser = true;
        options.env["VNSM_SERVICE_CLOCK"] = "virtual";
        // The scripts are written anew for each row, since the exit code is fixed in their text.
        // Nothing ever creates no-pkcon, so that path stands for a missing tool.
        options.env["VNSM_PKCON"] = r.pkcon == kNone ? PathIn("no-pkcon") : manager("pkcon", r.pkcon);
        options.env["VNSM_APT_GET"] = r.aptGet == kNone ? "" : manager("apt-get", r.aptGet);
        // Only the run that never ends meets the budget: a short one, yet long enough for its
        // shell to write its line on a busy machine before it is ended.
        if (r.aptGet == -1)
            options.env["VNSM_INSTALL_TIMEOUT_MS"] = "5000";
        const AgentRun run = RunAgentChild({"--type", "0", "--name", "Bonjour Service"}, options);
        EXPECT_EQ(run.exitCode, r.exitCode) << run.output;
        EXPECT_EQ(ReadFile(log), r.calls);
        ServiceRecord record;
        // Query fails when no script registered the service. The state is looked at only if it
        // succeeded, so a service that is absent and one that is not running both count as false.
        const bool there = m_table->Query(L"Bonjour Service", record) == 0;
        EXPECT_EQ(there && record.state == SERVICE_RUNNING, r.running) << run.output;
        if (r.exitCode == kAgentNoInstaller)
            EXPECT_NE(run.output.find("avahi-daemon"), std::string::npos) << run.output;
    }
}
