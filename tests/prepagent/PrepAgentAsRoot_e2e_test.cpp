// The agent as pkexec runs it: root, with an empty environment (tests/support/AgentAsRootRig.h).
// The user's own pkcon, apt-get and systemctl lie beside the agent, on the caller's PATH or behind
// the test variables: only the system's run, or the agent refuses to act from a place others can
// change.
#include "prepagent/AgentExitCode.h"
#include "tests/support/AgentAsRootRig.h"
#include "tests/support/PlatformRootFixture.h"
#include "tests/support/ScratchDir.h"
#include "utility/TextConv.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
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
        if (const std::string why = vnsm_test::AgentAsRootRig::Unavailable(); !why.empty())
        {
            // The suite runs as root, where this always works.
            ASSERT_NE(geteuid(), 0u) << "unshare -rm failed as root: " << why;
            GTEST_SKIP() << why;
        }
        // The user's tools, in a folder anyone may write.
        fs::create_directories(UserTools());
        fs::permissions(UserTools(), fs::perms::all);
        for (const char* tool : {"pkcon", "apt-get", "systemctl"})
            WriteScript(UserTools() / tool, std::string("echo \"user ") + tool + " $*\" >> '" + rig.Log().string() + "'\n");
    }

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

    ScratchDir dir;
    vnsm_test::AgentAsRootRig rig{dir.Path()};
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
        rig.Reset();
        const std::string folder = "agent" + std::to_string(n++);
        const fs::path agent = PlaceAgent(folder, r.folderMode, r.fileMode, r.toolsBeside);
        if (r.folderOfAUser)
        {
            const bool groupOnly = (r.folderMode & P::group_write) != P::none;
            ASSERT_EQ(::chown(agent.parent_path().c_str(), groupOnly ? 0 : 1000, 1000), 0);
        }
        const vnsm_test::AgentRun run = rig.RunInstaller(agent, r.env);
        EXPECT_EQ(run.exitCode, r.exitCode) << run.output;
        const std::string calls = rig.Calls();
        EXPECT_EQ(calls.find("user "), std::string::npos) << calls;
        if (r.exitCode == kAgentDone)
        {
            EXPECT_TRUE(vnsm_test::AgentAsRootRig::InstalledAndStartedBonjour(calls)) << calls;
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
