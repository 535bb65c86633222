/*
 * Starts and stops services for the agent, limited to a fixed list of names. Each verb passes its
 * name through CheckName first and calls the service manager only if that returns 0; Report then
 * turns the result into an exit code and prints failures.
 */
#include "prepagent/ServiceVerbs.h"

#include "prepagent/AgentExitCode.h"
#include "utility/ServiceInfo.h"
#include "utility/TextConv.h"

#include <cstdio>

namespace
{
// 0 when the name may be acted on, else the exit code that refuses it.
int CheckName(const std::wstring& name)
{
    if (name.empty())
    {
        std::printf("--name is missing\n");
        return kAgentBadOption;
    }
    if (!IsAgentService(name))
    {
        std::printf("unknown service: %s\n", WideToUtf8(name).c_str());
        return kAgentUnknownService;
    }
    return kAgentDone;
}

int Report(const char* what, const std::wstring& name, int result)
{
    const int code = AgentExitFromServiceResult(result);
    // The raw result is printed because several errors share kAgentOther and could not be told
    // apart by exit code.
    if (code != kAgentDone)
        std::printf("%s %s: result %d\n", what, WideToUtf8(name).c_str(), result);
    return code;
}
} // namespace

bool IsAgentService(const std::wstring& name)
{
    // Service names compare without regard to ASCII case, as the service manager compares them.
    auto same = [&](const std::wstring& known)
    {
        if (known.size() != name.size())
            return false;
        for (size_t i = 0; i < known.size(); ++i)
        {
            wchar_t a = known[i], b = name[i];
            // In ASCII a capital lies 32 below its small letter: 'B' is 66 and 'b' is 98.
            if (a >= L'A' && a <= L'Z')
                a += 32;
            if (b >= L'A' && b <= L'Z')
                b += 32;
            if (a != b)
                return false;
        }
        return true;
    };
    return same(L"Bonjour Service") || same(L"Apple Mobile Device Service") || same(L"Apple Mobile Device");
}

int StartServiceVerb(const std::wstring& name)
{
    // kAgentDone is 0, so a nonzero value is the refusal's exit code and is returned unchanged.
    if (int refused = CheckName(name))
        return refused;
    return Report("start", name, StartServiceByName(name));
}

int StopServiceVerb(const std::wstring& name)
{
    if (int refused = CheckName(name))
        return refused;
    return Report("stop", name, StopServiceByName(name));
}
