// The agent as pkexec runs it: root, with an empty environment. Root here is that of a user
// namespace of the test's own (unshare -rm); its private mount namespace puts logging stand-ins
// in place of the system's pkcon, apt-get and systemctl (an overlay over /usr/bin, so nothing on
// the machine changes) and shows a running systemd. The user's own pkcon, apt-get and systemctl
// lie beside the agent, on the caller's PATH or behind the test variables: only the system's run,
// or the agent refuses to act from a place others can change.
#include "prepagent/AgentExitCode.h"
#include "tests/support/PlatformRootFixture.h"
#include "tests/support/PrepAgentChild.h"
#include "tests/support/ScratchDir.h"
#include "utility/TextConv.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
const char* const kUnshare = "/usr/bin/unshare";

// Inside the namespaces: the stand-ins in place, then the rest of the arguments with an empty
// environment. $1 is a folder for the overlay's own files, $2 the stand-ins' folder.
const char* const kInside = R"(set -e
stage=$1 standins=$2
shift 2
mount -t tmpfs vnsm "$stage"
mkdir "$stage/upper" "$stage/work"
mount -t overlay vnsm -o "lowerdir=/usr/bin,upperdir=$stage/upper,workdir=$stage/work" /usr/bin
cp "$standins/pkcon" "$standins/apt-get" "$standins/systemctl" /usr/bin/
mount -t tmpfs vnsm /run
mkdir -p /run/systemd/system
exec /usr/bin/env -i "$@"
)";

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteScript(const fs::path& path, const std::string& body)
{
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

class PrepAgentAsRoot : public ::testing::Test
{
protected:
    void SetUp() override
    {
        vnsm_test::AgentRunOptions probe;
        probe.program = kUnshare;
        const vnsm_test::AgentRun run = vnsm_test::RunAgentChild({"-rm", "--", "/bin/true"}, probe);
        if (run.exitCode != 0)
        {
            // The suite runs as root, where this always works.
            ASSERT_NE(geteuid(), 0u) << "unshare -rm failed as root";
            GTEST_SKIP() << "no user namespaces here";
        }
        const fs::path standins = dir.Path() / "standins";
        fs::create_directories(standins);
        const std::string log = Log().string();
        const std::string started = (dir.Path() / "started").string();
        // PackageKit cannot, so apt-get runs too; the unit runs once started.
        WriteScript(standins / "pkcon", "echo \"system pkcon $*\" >> '" + log + "'\nexit 1\n");
        WriteScript(standins / "apt-get", "echo \"system apt-get $*\" >> '" + log + "'\nexit 0\n");
        WriteScript(standins / "systemctl",
                    "echo \"system systemctl $*\" >> '" + log + "'\ncase \"$1\" in\nshow)\n  state=inactive\n  [ -e '" +
                        started + "' ] && state=active\n  printf 'LoadState=loaded\\nActiveState=%s\\n" +
                        "UnitFileState=enabled\\n' \"$state\";;\nstart) : > '" + started + "';;\nesac\n");

        // The user's tools, in a folder anyone may write.
        fs::create_directories(UserTools());
        fs::permissions(UserTools(), fs::perms::all);
        for (const char* tool : {"pkcon", "apt-get", "systemctl"})
            WriteScript(UserTools() / tool, std::string("echo \"user ") + tool + " $*\" >> '" + log + "'\n");
    }

    fs::path Log() const { return dir.Path() / "calls.log"; }
    fs::path UserTools() const { return dir.Path() / "usertools"; }

    // A copy of the agent in a folder of its own.
    fs::path PlaceAgent(const std::string& folder, fs::perms folderMode, fs::perms fileMode, bool toolsBeside)
    {
        const fs::path place = dir.Path() / folder;
        fs::create_directories(place);
        const fs::path agent = place / "PrepAgent";
        fs::copy_file(WideToUtf8(BuiltProgram("PrepAgent")), agent);
        fs::permissions(agent, fileMode);
        if (toolsBeside)
            for (const char* tool : {"pkcon", "apt-get", "systemctl"})
                fs::copy_file(UserTools() / tool, place / tool);
        fs::permissions(place, folderMode);
        return agent;
    }

    // The installer verb as the program asks for it, with only `env` in the agent's environment.
    vnsm_test::AgentRun RunAsRoot(const fs::path& agent, const std::vector<std::string>& env)
    {
        const fs::path stage = dir.Path() / "stage";
        fs::create_directories(stage);
        std::vector<std::string> args{"-rm", "--", "/bin/sh", "-c", kInside, "sh", stage.string(),
                                      (dir.Path() / "standins").string()};
        args.insert(args.end(), env.begin(), env.end());
        // The sanitizers' settings of the test build; they decide nothing in the agent.
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* value = std::getenv(name))
                args.push_back(std::string(name) + "=" + value);
        args.insert(args.end(), {agent.string(), "--type=0", "--name=Bonjour Service"});
        vnsm_test::AgentRunOptions options;
        options.program = kUnshare;
        return vnsm_test::RunAgentChild(args, options);
    }

    ScratchDir dir;
};
} // namespace

TEST_F(PrepAgentAsRoot, StartsOnlyTheSystemsToolsOrRefusesAPlaceOthersCanChange)
{
    using P = fs::perms;
    const P safe = P::owner_all | P::group_read | P::group_exec | P::others_read | P::others_exec;
    const std::string users = UserTools().string();
    const struct
    {
        const char* what;
        P folderMode, fileMode;
        bool toolsBeside;
        std::vector<std::string> env;
        bool folderOfAUser;  // owned by a user, or of a user's group (the test must be root for it)
        int exitCode;
    } rows[] = {
        {"the user's tools beside the agent", safe, safe, true, {}, false, kAgentDone},
        {"the user's tools first on the caller's PATH", safe, safe, false, {"PATH=" + users + ":/usr/bin:/bin"}, false,
         kAgentDone},
        {"the test variables name the user's tools",
         safe,
         safe,
         false,
         {"VNSM_PKCON=" + users + "/pkcon", "VNSM_APT_GET=" + users + "/apt-get",
          "VNSM_SYSTEMCTL=" + users + "/systemctl"},
         false,
         kAgentDone},
        {"the agent in a folder anyone can write", P::all, safe, true, {}, false, kAgentUnsafeLocation},
        {"the agent's file anyone can write", safe, P::all, false, {}, false, kAgentUnsafeLocation},
        {"the agent in a user's folder", safe, safe, true, {}, true, kAgentUnsafeLocation},
        {"the agent in a folder a user's group can write", safe | P::group_write, safe, true, {}, true,
         kAgentUnsafeLocation},
    };
    int n = 0;
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.what);
        if (r.folderOfAUser && geteuid() != 0)
            continue; // only root can give a folder to someone else
        fs::remove(Log());
        fs::remove(dir.Path() / "started");
        const std::string folder = "agent" + std::to_string(n++);
        const fs::path agent = PlaceAgent(folder, r.folderMode, r.fileMode, r.toolsBeside);
        if (r.folderOfAUser)
        {
            const bool groupOnly = (r.folderMode & P::group_write) != P::none;
            ASSERT_EQ(::chown(agent.parent_path().c_str(), groupOnly ? 0 : 1000, 1000), 0);
        }
        const vnsm_test::AgentRun run = RunAsRoot(agent, r.env);
        EXPECT_EQ(run.exitCode, r.exitCode) << run.output;
        const std::string calls = ReadFile(Log());
        EXPECT_EQ(calls.find("user "), std::string::npos) << calls;
        if (r.exitCode == kAgentDone)
        {
            EXPECT_EQ(calls.rfind("system pkcon -y install avahi-daemon\nsystem apt-get install -y avahi-daemon\n", 0),
                      0u)
                << calls;
            EXPECT_NE(calls.find("system systemctl start --no-block --no-ask-password avahi-daemon.service\n"),
                      std::string::npos)
                << calls;
        }
        else
        {
            EXPECT_EQ(calls, "");
            EXPECT_NE(run.output.find("refused to act as root: "), std::string::npos) << run.output;
        }
        // The sanitised agent is large: one copy at a time.
        fs::remove_all(agent.parent_path());
    }
}
