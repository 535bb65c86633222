#include "platform/win/WindowsArguments.h"

namespace
{
bool IsArgumentBlank(wchar_t c)
{
    return c == L' ' || c == L'\t';
}
} // namespace

std::vector<std::wstring> SplitWindowsArguments(const std::wstring& line, size_t from)
{
    std::vector<std::wstring> args;
    size_t i = from;
    const size_t n = line.size();
    for (;;)
    {
        while (i < n && IsArgumentBlank(line[i]))
            ++i;
        if (i >= n)
            break;

        std::wstring arg;
        int quotes = 0; // odd while inside quotes
        size_t backslashes = 0;
        for (; i < n; ++i)
        {
            const wchar_t c = line[i];
            if (IsArgumentBlank(c) && quotes == 0)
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
