// The setup agent's command line, from the program's launcher to the agent's reader: whatever the
// verb and the option values, the agent sees exactly the verb and options it was given, and
// nothing else. Input: the verb, then options separated by 0x1F, each a letter for its name
// ('n' name, 'p' path, 's' serial; any other byte picks one of them) and its value.
#include "platform/win/PlatformText.h"
#include "prepagent/CmdArgParser.h"
#include "utility/CommandLineArgs.h"
#include "utility/PrepAgentLauncher.h"
#include "utility/TextConv.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
std::wstring NameFor(wchar_t letter)
{
    static const wchar_t* const names[] = {L"name", L"path", L"serial"};
    switch (letter)
    {
    case L'n':
        return names[0];
    case L'p':
        return names[1];
    case L's':
        return names[2];
    default:
        return names[static_cast<unsigned>(letter) % 3];
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::wstring text = PlatformText::FromUtf8(std::string(reinterpret_cast<const char*>(data), size));
    // A NUL cannot travel in an argument of a process.
    if (text.find(L'\0') != std::wstring::npos)
        return 0;
    std::vector<std::wstring> fields;
    for (std::size_t from = 0;;)
    {
        const std::size_t at = text.find(L'\x1f', from);
        fields.push_back(text.substr(from, at == std::wstring::npos ? std::wstring::npos : at - from));
        if (at == std::wstring::npos)
            break;
        from = at + 1;
    }
    const std::wstring verb = fields[0];
    std::vector<PrepAgentOption> options;
    for (std::size_t i = 1; i < fields.size(); ++i)
    {
        if (fields[i].empty())
            continue;
        options.push_back({NameFor(fields[i][0]), fields[i].substr(1)});
    }

    // As the launcher writes the line and the process layer splits it for the child: each
    // argument quoted, joined by single blanks, split by the same rules, then passed as UTF-8.
    std::wstring line;
    for (const std::wstring& arg : CPrepAgentLauncher::BuildArguments(verb, options))
        line += (line.empty() ? L"" : L" ") + QuoteCommandLineArg(arg);
    std::vector<std::wstring> argv{L"/usr/lib/VNScreenMirroring/PrepAgent"};
    for (const std::wstring& arg : SplitCommandLine(line, false))
        argv.push_back(Utf8ToWide(WideToUtf8(arg)));

    // As the agent's entry reads them.
    std::vector<const wchar_t*> entries;
    for (const std::wstring& arg : argv)
        entries.push_back(arg.c_str());
    CCmdArgParser parser;
    parser.Parse(static_cast<int>(entries.size()), entries.data());

    auto expected = [](const std::wstring& value) { return Utf8ToWide(WideToUtf8(value)); };
    std::wstring got;
    if (!ReadOptionText(parser, L"type", got) || got != expected(verb))
        std::abort();
    for (std::size_t i = 0; i < options.size(); ++i)
    {
        // The first value given for a name is the one the agent takes.
        bool first = true;
        for (std::size_t j = 0; j < i; ++j)
            first = first && options[j].name != options[i].name;
        if (first && (!ReadOptionText(parser, options[i].name, got) || got != expected(options[i].value)))
            std::abort();
    }
    // Nothing else: no flag, and no plain token but the program's path.
    if (!parser.Flags().empty() || parser.Positionals().size() != 1)
        std::abort();
    return 0;
}
