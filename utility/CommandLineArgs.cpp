#include "utility/CommandLineArgs.h"

#include "platform/win/WindowsArguments.h"

#include <utility>

namespace
{
bool IsBlank(wchar_t c)
{
    return c == L' ' || c == L'\t';
}
} // namespace

std::vector<std::wstring> SplitCommandLine(const std::wstring& line, bool programFirst)
{
    std::vector<std::wstring> args;
    size_t i = 0;
    const size_t n = line.size();

    if (programFirst)
    {
        std::wstring program;
        if (i < n && line[i] == L'"')
        {
            ++i;
            while (i < n && line[i] != L'"')
                program += line[i++];
            if (i < n)
                ++i; // the closing quote
        }
        else
        {
            while (i < n && !IsBlank(line[i]))
                program += line[i++];
        }
        args.push_back(program);
    }

    for (std::wstring& arg : SplitWindowsArguments(line, i))
        args.push_back(std::move(arg));
    return args;
}

std::wstring QuoteCommandLineArg(const std::wstring& value, bool always)
{
    if (!always && !value.empty() && value.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return value;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : value)
    {
        if (c == L'\\')
        {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            out.append(backslashes * 2 + 1, L'\\');
        else
            out.append(backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    // Backslashes before the closing quote are doubled so the quote stays a quote.
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}
