/*
 * Runs one verb from the command line and turns its outcome, exceptions included, into an exit
 * code. When the effective user is root, the agent's own location is checked and tool lookup is
 * locked to the system folders before any argument is parsed. The arguments then go through the
 * parser to RunVerb, which hands option texts to the verb functions and leaves the checking of
 * those texts to them.
 */
#include "prepagent/PrepAgent.h"

#include "prepagent/AgentExitCode.h"
#include "prepagent/AgentLocation.h"
#include "prepagent/BonjourInstallerVerb.h"
#include "prepagent/CmdArgParser.h"
#include "prepagent/FirewallVerbs.h"
#include "prepagent/ServiceVerbs.h"
#include "prepagent/UsbDriverVerbs.h"
#include "utility/SystemTools.h"
#include "utility/TextConv.h"

#include <cstdio>
#include <exception>
#include <unistd.h>

namespace
{
std::wstring OptionOr(const CCmdArgParser& parser, const std::wstring& name, const std::wstring& fallback)
{
    std::wstring value;
    // The fallback covers an option that is absent or was given without a value. An explicitly
    // empty value is returned as it is.
    return ReadOptionText(parser, name, value) ? value : fallback;
}

int RunVerb(const CCmdArgParser& parser)
{
    std::wstring verb;
    if (!ReadOptionText(parser, L"type", verb))
    {
        std::printf("--type is missing\n");
        return kAgentFailed;
    }
    // Verbs are compared exactly, case included, and the first --type on the command line is the
    // one that counts.
    if (verb == L"1")
        return StartServiceVerb(OptionOr(parser, L"name", L""));
    if (verb == L"createrule")
        return CreateRuleVerb(OptionOr(parser, L"name", kDefaultRuleName), OptionOr(parser, L"path", L""));
    if (verb == L"removerule")
        return RemoveRuleVerb(OptionOr(parser, L"name", kDefaultRuleName));
    // A missing --name becomes an empty string, which the service verb itself refuses.
    if (verb == L"stopserver")
        return StopServiceVerb(OptionOr(parser, L"name", L""));
    if (verb == L"install_libusbwin32")
        return InstallDriverVerb(OptionOr(parser, L"serial", L""));
    if (verb == L"uninstall_libusbwin32")
        return UninstallDriverVerb();
    // Only the installer's own verb runs it: a misspelt verb must not start an installer.
    if (verb == L"0")
        return BonjourInstallerVerb();
    std::printf("unknown verb: %s\n", WideToUtf8(verb).c_str());
    return kAgentUnknownVerb;
}
} // namespace

int RunPrepAgent(const std::vector<std::wstring>& argv)
{
    try
    {
        // A run without root skips both the location check and the lock, so there the tool lookup
        // stays as it was.
        if (::geteuid() == 0)
        {
            // This has to come before the verb, which may change the system as root.
            const std::string why = AgentLocationRefusal(OwnAgentFile());
            if (!why.empty())
            {
                std::printf("refused to act as root: %s\n", why.c_str());
                std::fflush(stdout);
                return kAgentUnsafeLocation;
            }
            // Root starts only the system's own tools.
            CSystemTools::LockToSystemFolders();
        }
        // These pointers borrow from argv, which outlives them; Parse copies the texts into its
        // own strings.
        std::vector<const wchar_t*> entries;
        entries.reserve(argv.size());
        for (const std::wstring& a : argv)
            entries.push_back(a.c_str());
        CCmdArgParser parser;
        parser.Parse(static_cast<int>(entries.size()), entries.data());
        const int code = RunVerb(parser);
        std::fflush(stdout);
        return code;
    }
    catch (const std::exception& e)
    {
        std::printf("failed: %s\n", e.what());
    }
    catch (...)
    {
        std::printf("failed\n");
    }
    // Both handlers fall through to here, so an escaped exception ends as exit code 255 with its
    // message flushed.
    std::fflush(stdout);
    return kAgentException;
}
