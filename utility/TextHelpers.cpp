/*
 * Trims, replaces, splits, changes case and makes random texts. The work is done on wide text, and
 * the Ansi variants convert to wide, call the wide function and convert back, so they handle
 * characters rather than bytes but also take on the replacements and the NUL cut of those
 * conversions. The functions share no data; the only lasting state is the locale object that
 * ChangeCase creates on its first call.
 */
#include "utility/TextHelpers.h"

#include "utility/TextConv.h"

#include <cerrno>
#include <cwctype>
#include <locale.h>
#include <stdexcept>
#include <sys/random.h>
#include <wctype.h>

std::wstring TrimChars(const std::wstring& text, const std::wstring& set)
{
    if (text.empty() || set.empty())
        return text;
    const auto first = text.find_first_not_of(set);
    if (first == std::wstring::npos)
        return {};
    const auto last = text.find_last_not_of(set);
    return text.substr(first, last - first + 1);
}

// Makes one pass per character, in this order, rather than trimming the four as one set. The order
// shows in the result: "a\n " becomes "a", while "a \n" keeps its blank.
std::wstring TrimText(const std::wstring& text)
{
    std::wstring out = text;
    for (const wchar_t* set : {L" ", L"\t", L"\r", L"\n"})
        out = TrimChars(out, set);
    return out;
}

std::string TrimCharsAnsi(const std::string& text, const std::string& set)
{
    return WideToAnsi(TrimChars(AnsiToWide(text), AnsiToWide(set)));
}

std::string TrimTextAnsi(const std::string& text)
{
    return WideToAnsi(TrimText(AnsiToWide(text)));
}

std::wstring ReplaceFirst(const std::wstring& text, const std::wstring& pattern,
                          const std::wstring& replacement)
{
    // An empty pattern would be found at position 0 and put the replacement in front of the text.
    if (text.empty() || pattern.empty())
        return text;
    const auto pos = text.find(pattern);
    if (pos == std::wstring::npos)
        return text;
    std::wstring out = text;
    out.replace(pos, pattern.size(), replacement);
    return out;
}

// Continues behind the inserted text, so a replacement may contain the pattern: "a" to "aa" turns
// "aba" into "aabaa". An empty pattern would match without end, hence the early return.
void ReplaceAll(std::wstring& text, const std::wstring& pattern, const std::wstring& replacement)
{
    if (pattern.empty())
        return;
    std::size_t pos = 0;
    while ((pos = text.find(pattern, pos)) != std::wstring::npos)
    {
        text.replace(pos, pattern.size(), replacement);
        pos += replacement.size();
    }
}

// Searches from the start after every change, so matches formed by a replacement are replaced too:
// two blanks to one turns three blanks into one, where ReplaceAll would leave two. A replacement
// that contains the pattern would never finish, so the text then stays unchanged.
void ReplaceAllRepeated(std::wstring& text, const std::wstring& pattern, const std::wstring& replacement)
{
    if (pattern.empty() || replacement.find(pattern) != std::wstring::npos)
        return;
    std::size_t pos;
    while ((pos = text.find(pattern)) != std::wstring::npos)
        text.replace(pos, pattern.size(), replacement);
}

// Cuts at the first character found in separators, then skips as many characters as separators
// has: "a\r\nb" with "\r\n" gives "a" and "b". Items are appended to what the vector holds. "a,,b"
// gives an empty middle item, but "a," gives no empty last one.
void SplitText(const std::wstring& text, const std::wstring& separators, BYTE trim,
               std::vector<std::wstring>& items)
{
    auto add = [&](std::wstring item) { items.push_back(trim == 1 ? TrimText(item) : std::move(item)); };
    std::size_t start = 0;
    std::size_t pos = separators.empty() ? std::wstring::npos : text.find_first_of(separators, start);
    while (pos != std::wstring::npos)
    {
        add(text.substr(start, pos - start));
        start = pos + separators.size();
        if (start >= text.size())
            break;
        pos = text.find_first_of(separators, start);
    }
    // The skip can move start past the end, where substr would throw.
    if (start < text.size())
        add(text.substr(start));
}

void SplitByLength(const std::wstring& text, std::size_t length, std::vector<std::wstring>& items)
{
    // A length of 0 would keep the loop below from advancing. A text shorter than length, even an
    // empty one, becomes a single item.
    if (length == 0 || text.size() < length)
    {
        items.push_back(text);
        return;
    }
    for (std::size_t pos = 0; pos < text.size(); pos += length)
        items.push_back(text.substr(pos, length));
}

bool HasWhitespace(const std::wstring& text)
{
    return text.find_first_of(L"\n\r \t") != std::wstring::npos;
}

std::wstring ChangeCase(const std::wstring& text, BYTE lower)
{
    // A locale object of our own: the case tables of Unicode without touching the
    // process-wide locale.
    static const locale_t utf8 = []
    {
        // If the UTF-8 locale is missing, the "C" locale takes its place, so that towlower_l and
        // towupper_l still get a valid object.
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    }();
    // Characters are mapped one to one, so the length never changes. Only a lower of 1 gives lower
    // case; other values give upper case.
    std::wstring out = text;
    for (wchar_t& c : out)
        c = lower == 1 ? static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), utf8))
                       : static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), utf8));
    return out;
}

std::string ChangeCaseAnsi(const std::string& text, BYTE lower)
{
    return WideToAnsi(ChangeCase(AnsiToWide(text), lower));
}

// Gives a value from 0 to n - 1, or the full 32-bit range when n is 0, which also avoids a
// division by zero.
unsigned int RandomNumber(unsigned int n)
{
    unsigned int value = 0;
    auto* p = reinterpret_cast<char*>(&value);
    std::size_t got = 0;
    while (got < sizeof value)
    {
        // May deliver fewer bytes than asked or be interrupted by a signal, so the loop goes on
        // until value is filled.
        const ssize_t r = getrandom(p + got, sizeof value - got, 0);
        if (r < 0)
        {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("getrandom failed");
        }
        got += static_cast<std::size_t>(r);
    }
    return n == 0 ? value : value % n;
}

// Draws the character class first and then the character, so digits make up about a third of the
// text, not 10 in 62.
std::wstring RandomText(std::size_t length)
{
    std::wstring out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i)
    {
        switch (RandomNumber(3))
        {
        case 0:
            out += static_cast<wchar_t>(L'A' + RandomNumber(26));
            break;
        case 1:
            out += static_cast<wchar_t>(L'a' + RandomNumber(26));
            break;
        default:
            out += static_cast<wchar_t>(L'0' + RandomNumber(10));
            break;
        }
    }
    return out;
}

// The random characters are ASCII, so the result has exactly length bytes.
std::string RandomTextAnsi(std::size_t length)
{
    return WideToAnsi(RandomText(length));
}
