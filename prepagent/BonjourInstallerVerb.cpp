#include "prepagent/BonjourInstallerVerb.h"

#include "prepagent/AgentExitCode.h"
#include "utility/FilePath.h"
#include "utility/ProcessEx.h"
#include "utility/TextConv.h"

#include <cstdio>
#include <sys/stat.h>

int BonjourInstallerVerb()
{
    std::wstring folder;
    if (!GetModuleDir(folder))
        return kAgentFailed;
    const std::wstring package = folder + L"Bonjour.msi";
    struct stat st
    {
    };
    if (stat(WideToUtf8(package).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    {
        std::printf("Bonjour.msi is not beside the agent: on Linux the Bonjour service is avahi-daemon from the "
                    "package manager (apt-get install avahi-daemon); no installer\n");
        return kAgentNoInstaller;
    }
    CProcessEx installer;
    if (int err = installer.ShellOpen(package, {}, false))
    {
        std::printf("cannot open %s: %d\n", WideToUtf8(package).c_str(), err);
        return kAgentOther;
    }
    DWORD exitCode = 0;
    installer.Wait(true, &exitCode);
    return kAgentDone;
}
