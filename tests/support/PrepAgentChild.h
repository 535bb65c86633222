#pragma once
// Runs the real setup agent as a child process with an argument vector as given (no shell, no
// quoting), the test's environment plus some variables, and its standard output captured.
#include <map>
#include <string>
#include <vector>

namespace vnsm_test
{
struct AgentRun
{
    int exitCode = -1; // -1 when it did not start or did not exit normally
    std::string output;
};

struct AgentRunOptions
{
    std::string program;                       // empty: PrepAgent of the build
    std::map<std::string, std::string> env;    // set in the child on top of the test's environment
    std::string folder;                        // the child's current folder; empty: the test's
    // Run as a user even when the test runs as root (in a user namespace of its own, through
    // unshare): only then does the agent take the VNSM_ variables that name its tools.
    bool asUser = false;
};

AgentRun RunAgentChild(const std::vector<std::string>& args, const AgentRunOptions& options = {});
} // namespace vnsm_test
