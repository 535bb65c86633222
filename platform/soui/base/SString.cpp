/*
 * Converts, compares and splits the kit's wide strings and turns attribute texts into values.
 * ParseInt, TryParseInt and ParseIntList all rest on one scanner, ReadInt, which reports how many
 * characters it used, so they differ in how much leftover text they accept. Comparisons fold one
 * character at a time.
 */
#include "platform/soui/base/SString.h"

#include "platform/win/CaseFold.h"
#include "platform/win/PlatformText.h"

#include <climits>
#include <cwctype>

namespace SOUI
{
SStringA S_CW2A(const SStringW& text)
{
    return PlatformText::ToUtf8(text);
}

SStringW S_CA2W(const SStringA& text)
{
    return PlatformText::FromUtf8(text);
}

bool StrEqualNoCase(const SStringW& a, const SStringW& b)
{
    // Folding goes character by character, so texts of different lengths can't be equal.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && FoldCaseChar(a[i]) != FoldCaseChar(b[i]))
            return false;
    return true;
}

bool NoCaseLess::operator()(const SStringW& a, const SStringW& b) const
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
    {
        const wchar_t ca = FoldCaseChar(a[i]), cb = FoldCaseChar(b[i]);
        if (ca != cb)
            return ca < cb;
    }
    // After a common prefix the shorter text sorts first: "ab" comes before "ABC". Two names are
    // the same map key only when they have equal length and fold alike.
    return a.size() < b.size();
}

SStringW StrLower(const SStringW& text)
{
    return FoldCase(text);
}

SStringW StrTrim(const SStringW& text)
{
    size_t b = 0, e = text.size();
    while (b < e && std::iswspace(static_cast<wint_t>(text[b])))
        ++b;
    while (e > b && std::iswspace(static_cast<wint_t>(text[e - 1])))
        --e;
    // For a text of blanks only, b has reached e, and the result is empty.
    return text.substr(b, e - b);
}

std::vector<SStringW> StrSplit(const SStringW& text, wchar_t separator)
{
    std::vector<SStringW> parts;
    size_t start = 0;
    for (;;)
    {
        const size_t pos = text.find(separator, start);
        if (pos == SStringW::npos)
        {
            // What follows the last separator is a piece even when it is empty: "a,,b," gives "a",
            // "", "b" and "".
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, pos - start));
        start = pos + 1;
    }
}

bool ParseBool(const SStringW& value)
{
    const SStringW v = StrTrim(value);
    // An empty value counts as true.
    return !(v == L"0" || StrEqualNoCase(v, L"false"));
}

namespace
{
// Reads a number at the start of text; returns how many characters it used (0: none).
size_t ReadInt(const SStringW& text, int& out)
{
    size_t i = 0;
    while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'-' || text[i] == L'+'))
        negative = text[i++] == L'-';
    int base = 10;
    if (i + 1 < text.size() && text[i] == L'0' && (text[i + 1] == L'x' || text[i + 1] == L'X'))
    {
        base = 16;
        i += 2;
    }
    // Remembering where the digits begin lets a lone "-" or "0x" report 0 characters used,
    // although i has already moved past it.
    const size_t digitsStart = i;
    long long value = 0;
    for (; i < text.size(); ++i)
    {
        const wchar_t c = text[i];
        int d;
        if (c >= L'0' && c <= L'9')
            d = c - L'0';
        else if (base == 16 && c >= L'a' && c <= L'f')
            d = c - L'a' + 10;
        else if (base == 16 && c >= L'A' && c <= L'F')
            d = c - L'A' + 10;
        else
            break;
        // Hexadecimal may fill all 32 bits (colours, flags); decimal saturates.
        value = value * base + d;
        // Capping after each digit keeps the next multiplication within long long, however long
        // the text is.
        if (value > 0xFFFFFFFFLL)
            value = 0xFFFFFFFFLL;
    }
    if (i == digitsStart)
        return 0;
    // 0xFFFFFFFF becomes -1 here, while decimal 4294967295 stops at INT_MAX.
    if (base == 16)
        out = static_cast<int>(static_cast<unsigned int>(value));
    else
        out = static_cast<int>(negative ? std::max(-value, static_cast<long long>(INT_MIN))
                                        : std::min(value, static_cast<long long>(INT_MAX)));
    if (base == 16 && negative)
        out = -out;
    return i;
}
} // namespace

int ParseInt(const SStringW& value)
{
    int out = 0;
    if (ReadInt(value, out) == 0)
        return 0;
    return out;
}

bool TryParseInt(const SStringW& value, int& out)
{
    const SStringW v = StrTrim(value);
    int n = 0;
    const size_t used = ReadInt(v, n);
    // " 12 " passes because it was trimmed first; "12px" uses 2 of its 4 characters and fails.
    if (used == 0 || used != v.size())
        return false;
    out = n;
    return true;
}

bool ParseIntList(const SStringW& value, std::vector<int>& out)
{
    // Collected apart from out, so that a bad piece, such as the empty one in "1,,2", leaves the
    // caller's list as it was.
    std::vector<int> result;
    for (const SStringW& piece : StrSplit(value, L','))
    {
        int n = 0;
        if (!TryParseInt(piece, n))
            return false;
        result.push_back(n);
    }
    out = std::move(result);
    return true;
}
} // namespace SOUI
