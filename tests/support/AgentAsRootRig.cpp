/*
 * Runs a setup agent in throwaway namespaces and records which system tools it calls. The
 * constructor writes shell scripts into a folder, and RunInstaller has unshare start a shell that
 * mounts them over the real tools and then becomes the agent. The scripts append to one log, which
 * Calls reads back, and a marker file beside it carries the service's state from one call to the
 * next. Reset removes both files, so it belongs between runs that are judged separately.
 */
#include "tests/support/AgentAsRootRig.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace vnsm_test
{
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

void WriteScript(const fs::path& path, const std::string& body)
{
    // The temporary stream closes at the end of this statement, so the script is complete before
    // its mode is set. The copy into /usr/bin takes over the execute bits, without which the tools
    // could not be run.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}
} // namespace

AgentAsRootRig::AgentAsRootRig(const fs::path& folder) : m_folder(folder)
{
    const fs::path standins = m_folder / "standins";
    fs::create_directories(standins);
    // The scripts write to these paths from inside the namespaces, so the folder must not lie
    // under /run or /usr/bin, which are mounted over there.
    const std::string log = Log().string();
    const std::string started = (m_folder / "started").string();
    // PackageKit cannot, so apt-get runs too; the unit runs once started.
    WriteScript(standins / "pkcon", "echo \"system pkcon $*\" >> '" + log + "'\nexit 1\n");
    WriteScript(standins / "apt-get", "echo \"system apt-get $*\" >> '" + log + "'\nexit 0\n");
    // The marker file is the service's whole state: show reports inactive until start has created
    // it, then active. Other verbs are just logged and succeed.
    WriteScript(standins / "systemctl",
                "echo \"system systemctl $*\" >> '" + log + "'\ncase \"$1\" in\nshow)\n  state=inactive\n  [ -e '" +
                    started + "' ] && state=active\n  printf 'LoadState=loaded\\nActiveState=%s\\n" +
                    "UnitFileState=enabled\\n' \"$state\";;\nstart) : > '" + started + "';;\nesac\n");
}

std::string AgentAsRootRig::Unavailable()
{
    AgentRunOptions probe;
    probe.program = kUnshare;
    // Uses the same flags as RunInstaller, so a failure here predicts one there.
    const AgentRun run = RunAgentChild({"-rm", "--", "/bin/true"}, probe);
    return run.exitCode == 0 ? std::string() : "no user namespaces here: " + run.output;
}

AgentRun AgentAsRootRig::RunInstaller(const fs::path& agent, const std::vector<std::string>& env)
{
    const fs::path stage = m_folder / "stage";
    fs::create_directories(stage);
    std::vector<std::string> args{"-rm", "--", "/bin/sh", "-c", kInside, "sh", stage.string(),
                                  (m_folder / "standins").string()};
    // Each entry must read NAME=value and come before the agent's path, because env runs the first
    // argument without an equals sign as the program.
    args.insert(args.end(), env.begin(), env.end());
    // The sanitizers' settings of the test build; they decide nothing in the agent.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(name))
            args.push_back(std::string(name) + "=" + value);
    args.insert(args.end(), {agent.string(), "--type=0", "--name=Bonjour Service"});
    AgentRunOptions options;
    options.program = kUnshare;
    return RunAgentChild(args, options);
}

std::string AgentAsRootRig::Calls() const
{
    std::ifstream in(Log(), std::ios::binary);
    std::stringstream text;
    // With no log file yet this inserts nothing, and the result is an empty string.
    text << in.rdbuf();
    return text.str();
}

void AgentAsRootRig::Reset()
{
    // Removing a file that does not exist is no error, so Reset also works before the first run.
    fs::remove(Log());
    fs::remove(m_folder / "started");
}

bool AgentAsRootRig::InstalledAndStartedBonjour(const std::string& calls)
{
    // rfind with position 0 is a prefix test: the two install lines must open the log in this
    // order, while the start may come after other systemctl calls.
    return calls.rfind("system pkcon -y install avahi-daemon\nsystem apt-get install -y avahi-daemon\n", 0) == 0 &&
           calls.find("system systemctl start --no-block --no-ask-password avahi-daemon.service\n") !=
               std::string::npos;
}
} // namespace vnsm_test
