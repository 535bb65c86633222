#include "utility/CommandLineArgs.h"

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

    for (;;)
    {
        while (i < n && IsBlank(line[i]))
            ++i;
        if (i >= n)
            break;

        std::wstring arg;
        int quotes = 0; // odd while inside quotes
        size_t backslashes = 0;
        for (; i < n; ++i)
        {
            const wchar_t c = line[i];
            if (IsBlank(c) && quotes == 0)
                break;
            if (c == L'\\')
            {
                arg += c;
                ++backslashes;
                continue;
            }
            if (c != L'"')
            {
                arg += c;
                backslashes = 0;
                continue;
            }
            if (backslashes % 2 == 0)
            {
                // 2n backslashes and a quote: n backslashes, and the quote opens or closes.
                arg.resize(arg.size() - backslashes / 2);
                ++quotes;
            }
            else
            {
                // 2n+1 backslashes and a quote: n backslashes and a literal quote.
                arg.resize(arg.size() - backslashes / 2 - 1);
                arg += L'"';
            }
            backslashes = 0;
            // A run of quotes: every third one is a literal quote.
            while (i + 1 < n && line[i + 1] == L'"')
            {
                ++i;
                if (++quotes == 3)
                {
                    arg += L'"';
                    quotes = 0;
                }
            }
            if (quotes == 2)
                quotes = 0;
        }
        args.push_back(arg);
    }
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
