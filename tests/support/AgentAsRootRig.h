#pragma once
// The setup agent as pkexec runs it: root, with an empty environment but for what a run names.
// Root here is that of a user namespace of the test's own (unshare -rm); its private mount
// namespace puts logging stand-ins in place of the system's pkcon, apt-get and systemctl (an
// overlay over /usr/bin, so nothing on the machine changes) and shows a running systemd.
#include "tests/support/PrepAgentChild.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vnsm_test
{
class AgentAsRootRig
{
public:
    // The stand-ins and their log live in `folder`.
    explicit AgentAsRootRig(const std::filesystem::path& folder);

    // Empty when a user namespace can be made here, else why not (the suite runs as root,
    // where it always can).
    static std::string Unavailable();

    // The installer verb as the program asks for it, run by `agent` with only `env` in its
    // environment (besides the sanitizers' settings of the test build).
    AgentRun RunInstaller(const std::filesystem::path& agent, const std::vector<std::string>& env);

    // What the stand-ins were asked, one "system <tool> <arguments>" line each; empty before.
    std::string Calls() const;
    // Forgets the calls and the started service.
    void Reset();
    // Whether the calls are those of an install of avahi-daemon that PackageKit could not do,
    // then the start of the service.
    static bool InstalledAndStartedBonjour(const std::string& calls);

    std::filesystem::path Log() const { return m_folder / "calls.log"; }

private:
    std::filesystem::path m_folder;
};
} // namespace vnsm_test
