/*
 * Turns byte strings into percent-encoded form and back, and builds query strings. NormalizeUrl
 * runs the whole chain: UrlDecode undoes the escapes that can go without changing the URL's
 * meaning, IsUtf8Text decides whether the bytes still go through the ANSI conversion, and
 * UrlEncode writes the result. With keep = 1 the escapes that decoding left in place are
 * recognised by IsEscapeAt and copied, not escaped twice.
 */
#include "utility/UrlCode.h"

#include "utility/TextConv.h"

#include <cstring>

namespace
{
bool IsHex(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a digit that IsHex has accepted; the last line takes whatever is left for A to F.
int HexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

bool IsAlnum(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// A "%" at `i` followed by two hex digits inside the text.
bool IsEscapeAt(const std::string& s, std::size_t i)
{
    return s[i] == '%' && i + 2 < s.size() && IsHex(static_cast<unsigned char>(s[i + 1])) &&
           IsHex(static_cast<unsigned char>(s[i + 2]));
}
} // namespace

std::string UrlEncode(const std::string& text, BYTE keep)
{
    static const char kHex[] = "0123456789ABCDEF";
    const bool keepReserved = keep == 1;
    std::string out;
    out.reserve(text.size() * 3);
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        // Unsigned, so a byte of 0x80 or more cannot become a negative index into kHex: 0xE9 gives
        // E and 9.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == ' ')
            out += "%20";
        else if (c == '+')
            out += "%2B";
        else if (keepReserved && IsEscapeAt(text, i))
        {
            // Copied as a whole; encoding its percent sign would turn %2F into %252F.
            out.append(text, i, 3);
            i += 2;
        }
        else if (IsAlnum(c) || (c != 0 && std::strchr("._-*", c)))
            out += static_cast<char>(c);
        else if (keepReserved && c != 0 && std::strchr("/:?&=", c))
            out += static_cast<char>(c);
        else
        {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string UrlDecode(const std::string& text)
{
    // Escapes whose decoding would change what the URL means stay escaped. The plus is one
    // of them: an escaped plus is how a literal "+" travels, and a blank in its place would
    // corrupt the value (a Base64 text, a phone number).
    static const char kKeptEscaped[] = "!$&'()*+,-./:;=?@_";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '+')
            out += ' ';
        else if (IsEscapeAt(text, i))
        {
            // %2B gives 2 * 16 + 11 = 43, the plus, which stays escaped; %20 gives 32 and becomes
            // a blank.
            const auto v = static_cast<unsigned char>(HexValue(static_cast<unsigned char>(text[i + 1])) * 16 +
                                                      HexValue(static_cast<unsigned char>(text[i + 2])));
            if (IsAlnum(v) || (v != 0 && std::strchr(kKeptEscaped, v)))
                out += '%'; // the two digits follow as ordinary bytes
            else
            {
                out += static_cast<char>(v);
                i += 2;
            }
        }
        else
            out += static_cast<char>(c);
    }
    return out;
}

std::string NormalizeUrl(const std::string& url, BYTE keep)
{
    std::string s = UrlDecode(url);
    // Pure ASCII text fails this test as well and takes the conversion too.
    if (!IsUtf8Text(s))
        s = AnsiToUtf8(s);
    return UrlEncode(s, keep);
}

std::string UrlDecodeToUtf8(const std::string& text)
{
    std::string s = UrlDecode(text);
    return IsUtf8Text(s) ? s : AnsiToUtf8(s);
}

std::string BuildQueryString(const std::map<std::string, std::string>& query, BYTE encode)
{
    std::string out;
    bool first = true;
    for (const auto& [key, value] : query)
    {
        if (!first)
            out += '&';
        first = false;
        // keep = 0 escapes "&" and "=" inside keys and values, so they cannot be taken for
        // separators; without encoding, the caller's texts must already be free of them.
        out += encode == 1 ? UrlEncode(key, 0) : key;
        out += '=';
        out += encode == 1 ? UrlEncode(value, 0) : value;
    }
    return out;
}

std::string BuildUrlWithQuery(const std::string& url, const std::map<std::string, std::string>& query,
                              BYTE encode)
{
    return url + "?" + BuildQueryString(query, encode);
}

bool IsUtf8Text(const std::string& text)
{
    // Continuation bytes still due. C3 A9 passes: C3 asks for one, and A9 has the top bits 10. E9
    // 74 fails: E9 asks for two, and 74 is not one.
    int pending = 0;
    bool high = false;
    for (const char ch : text)
    {
        const auto b = static_cast<unsigned char>(ch);
        if (pending > 0)
        {
            if ((b & 0xC0) != 0x80)
                return false;
            --pending;
            continue;
        }
        if (b < 0x80)
            continue;
        high = true;
        if (b < 0xC0)
            return false;
        if (b < 0xE0)
            pending = 1;
        else if (b < 0xF0)
            pending = 2;
        else if (b < 0xF8)
            pending = 3;
        else if (b < 0xFC)
            pending = 4;
        else if (b < 0xFE)
            pending = 5;
        else
            pending = 4;
    }
    // A text cut off inside a character still has bytes due and fails.
    return pending == 0 && high;
}
