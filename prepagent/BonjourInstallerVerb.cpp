#include "prepagent/BonjourInstallerVerb.h"

#include "prepagent/AgentExitCode.h"
#include "utility/CommandLineArgs.h"
#include "utility/ProcessEx.h"
#include "utility/ServiceInfo.h"
#include "utility/SystemTools.h"
#include "utility/TextConv.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// pkcon: the package was installed already ("nothing useful was done").
constexpr DWORD kPkconNothingToDo = 5;

// The package manager's program: in tests the variable's value when it is set (empty: none),
// else the system's own, by its full path (empty when it is not installed).
std::wstring Program(const char* variable, const wchar_t* name)
{
    if (const char* v = CSystemTools::Override(variable))
        return Utf8ToWide(v);
    return Utf8ToWide(CSystemTools::Find(WideToUtf8(name)));
}

long long BudgetMs()
{
    const char* v = std::getenv("VNSM_INSTALL_TIMEOUT_MS");
    const long long ms = v && *v ? std::atoll(v) : 0;
    return ms > 0 ? ms : kBonjourInstallBudgetMs;
}

enum class Outcome
{
    NotFound,
    Ended,
    TimedOut
};

// Runs one package manager to its end within what is left of the budget; a run that outlasts it
// is ended.
Outcome RunManager(const std::wstring& program, const std::vector<std::wstring>& args,
                   Clock::time_point deadline, DWORD& code)
{
    if (program.empty())
        return Outcome::NotFound;
    CProcessEx process;
    std::vector<std::wstring> quoted;
    for (const std::wstring& a : args)
        quoted.push_back(QuoteCommandLineArg(a));
    if (process.Start(QuoteCommandLineArg(program), quoted, true) != 0)
        return Outcome::NotFound;
    const long long left = std::max<long long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (!process.WaitTimeout(static_cast<DWORD>(std::min<long long>(left, 0x7fffffff)), &code))
    {
        process.Terminate();
        process.Wait(true, nullptr);
        return Outcome::TimedOut;
    }
    return Outcome::Ended;
}
} // namespace

int BonjourInstallerVerb()
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(BudgetMs());
    // Nothing may wait for an answer: the agent has no terminal.
    ::setenv("DEBIAN_FRONTEND", "noninteractive", 1);

    bool installed = false, found = false;
    DWORD code = 0;
    // PackageKit where it runs: it shares the package database with the desktop's own tools. Else,
    // or when it could not do it (it may not run at all), apt-get as root.
    struct Manager
    {
        const char* variable;
        const wchar_t* name;
        std::vector<std::wstring> args;
        DWORD alsoDone; // an exit code that means the package is there
    };
    const Manager managers[] = {
        {"VNSM_PKCON", L"pkcon", {L"-y", L"install", kBonjourPackage}, kPkconNothingToDo},
        {"VNSM_APT_GET", L"apt-get", {L"install", L"-y", kBonjourPackage}, 0},
    };
    for (const Manager& m : managers)
    {
        if (installed)
            break;
        switch (RunManager(Program(m.variable, m.name), m.args, deadline, code))
        {
        case Outcome::TimedOut:
            std::printf("%ls did not end in time\n", m.name);
            return kAgentTimedOut;
        case Outcome::Ended:
            found = true;
            installed = code == 0 || code == m.alsoDone;
            if (!installed)
                std::printf("%ls install %ls: exit code %u\n", m.name, kBonjourPackage,
                            static_cast<unsigned>(code));
            break;
        case Outcome::NotFound:
            break;
        }
    }
    if (!found)
    {
        std::printf("no package manager (pkcon, apt-get) to install %ls with\n", kBonjourPackage);
        return kAgentNoInstaller;
    }
    if (!installed)
        return kAgentFailed;
    // The package's own scripts may leave the service stopped.
    const int started = StartServiceByName(L"Bonjour Service");
    if (started != 0)
        std::printf("Bonjour Service did not start: result %d\n", started);
    return AgentExitFromServiceResult(started);
}
