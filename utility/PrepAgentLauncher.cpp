#include "utility/PrepAgentLauncher.h"

#include "utility/CommandLineArgs.h"
#include "utility/FilePath.h"
#include "utility/TextConv.h"

#include <cstdlib>
#include <unistd.h>

std::wstring CPrepAgentLauncher::AgentPath()
{
    std::wstring folder;
    if (!GetModuleDir(folder))
        return {};
    return folder + L"PrepAgent";
}

std::vector<std::wstring> CPrepAgentLauncher::BuildArguments(const std::wstring& verb,
                                                             const std::vector<PrepAgentOption>& options)
{
    std::vector<std::wstring> args{L"--type=" + verb};
    for (const PrepAgentOption& option : options)
        args.push_back(L"--" + option.name + L"=" + option.value);
    return args;
}

int CPrepAgentLauncher::Start(CProcessEx& process, const std::wstring& verb,
                              const std::vector<PrepAgentOption>& options)
{
    // Checked here: ShellOpen would hand a file that is no program to the desktop's opener.
    const std::wstring agent = AgentPath();
    if (agent.empty() || access(WideToUtf8(agent).c_str(), X_OK) != 0)
        return CProcessEx::kErrNotFound;
    // ShellOpen splits its parameters by the Windows rules: each argument is quoted for them,
    // so it arrives as exactly one argument, unchanged.
    std::vector<std::wstring> quoted;
    for (const std::wstring& arg : BuildArguments(verb, options))
        quoted.push_back(QuoteCommandLineArg(arg));

    const char* tool = std::getenv("VNSM_ELEVATE");
    const bool named = tool && *tool;
    if (!named && geteuid() == 0)
        return process.ShellOpen(agent, quoted, true);
    quoted.insert(quoted.begin(), QuoteCommandLineArg(agent));
    return process.ShellOpen(Utf8ToWide(named ? tool : "pkexec"), quoted, true);
}

bool CPrepAgentLauncher::Run(const std::wstring& verb, const std::vector<PrepAgentOption>& options, DWORD* exitCode)
{
    CProcessEx process;
    if (Start(process, verb, options) != 0)
        return false;
    return process.Wait(true, exitCode);
}
