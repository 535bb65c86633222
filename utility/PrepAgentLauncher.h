#pragma once
// Starts the setup agent with administrator rights, for the main window and the pages. The agent
// is always the one beside the running program, never one found along PATH or in the current
// folder. Each option travels as one "--name=value" argument without added quotes, so a value
// that starts with "-" or holds "--type" stays that option's value. The agent is started
// through $VNSM_ELEVATE (pkexec by default), or directly when the program already runs as root
// and no elevation tool was named.
#include "utility/ProcessEx.h"

#include <string>
#include <vector>

struct PrepAgentOption
{
    std::wstring name; // without dashes: "name", "path", "serial"
    std::wstring value;
};

class CPrepAgentLauncher
{
public:
    // The agent's full path: the running program's folder and "PrepAgent".
    static std::wstring AgentPath();
    // "--type=<verb>", then "--<name>=<value>" for each option, in order.
    static std::vector<std::wstring> BuildArguments(const std::wstring& verb,
                                                    const std::vector<PrepAgentOption>& options);
    // Starts the agent in `process`: 0, or CProcessEx's error. The caller waits for it.
    static int Start(CProcessEx& process, const std::wstring& verb, const std::vector<PrepAgentOption>& options);
    // Starts the agent and waits for it; false when it could not be started.
    static bool Run(const std::wstring& verb, const std::vector<PrepAgentOption>& options, DWORD* exitCode);
};
