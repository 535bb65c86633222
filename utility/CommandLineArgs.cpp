/*
 * Splits a Windows command line into arguments and does the reverse, quoting single values for
 * Windows programs or for a POSIX shell. The splitter takes the program token itself, then hands
 * the line to SplitWindowsArguments together with the index it reached, so the remaining arguments
 * follow from there.
 */
#include "utility/CommandLineArgs.h"

#include "platform/win/WindowsArguments.h"

#include <algorithm>
#include <string_view>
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

    // The path is pushed even when empty, so with programFirst the result has at least one
    // element.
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
    // An empty value is quoted too, as it would otherwise vanish from the line.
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
        // Backslashes are held back until the next character is known: before a quote, one becomes
        // 1 * 2 + 1 = 3, the last of which escapes the quote.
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

std::wstring QuoteShellWord(const std::wstring& value)
{
    auto plain = [](wchar_t c)
    {
        return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
               std::wstring_view(L"_@%+=:,./-").find(c) != std::wstring_view::npos;
    };
    // An empty value must go on to the quotes, or sh would see no word at all.
    if (!value.empty() && std::all_of(value.begin(), value.end(), plain))
        return value;
    // Inside single quotes every character stands for itself; a single quote ends them, is
    // given escaped, and they start again.
    std::wstring out = L"'";
    // For example, it's becomes 'it'\''s'.
    for (wchar_t c : value)
        out += c == L'\'' ? std::wstring(L"'\\''") : std::wstring(1, c);
    return out + L"'";
}
