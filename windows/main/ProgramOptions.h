#pragma once
// The program's own command line: it takes no option but the two every Linux program answers
// without a window (--help, --version).
#include <string>

class ProgramOptions
{
public:
    enum class Action
    {
        Run,
        Help,
        Version,
        Refused,
    };

    // What the arguments after the program's name ask for; `error` says why one is refused.
    static Action Parse(int argc, const char* const* argv, std::string& error);

    // The texts printed for --help and --version, each ending in a line feed.
    static std::string Usage(const std::string& programName);
    static std::string Version();
};
