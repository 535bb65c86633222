/*
 * Converts between UTF-8 and wide text in which one wchar_t holds a whole code point. Neither
 * direction fails: invalid input becomes U+FFFD, and conversion ends at the first NUL even if the
 * view goes on.
 */
#include "platform/win/WinText.h"

namespace WinText
{
std::wstring FromUtf8(std::string_view s)
{
    std::wstring out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size())
    {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == 0)
            break;
        // The lead byte gives the sequence length; 0 marks a stray continuation byte or an invalid
        // lead.
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > s.size())
        {
            out += L'\xFFFD';
            ++i;
            continue;
        }
        // Masks off the length bits, then adds six bits per following byte: E2 82 AC goes 0x2,
        // 0x82, 0x20AC.
        char32_t cp = len == 1 ? c : c & (0x7F >> len);
        bool ok = true;
        for (int k = 1; k < len; ++k)
        {
            const unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
            {
                ok = false;
                break;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Smallest code point for each length, to refuse overlong forms: C0 AF decodes to 0x2F,
        // below 0x80.
        static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (!ok || cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        {
            out += L'\xFFFD';
            // Moves on by one byte, not len, so a valid character right after a broken lead is
            // still read.
            ++i;
            continue;
        }
        out += static_cast<wchar_t>(cp);
        i += len;
    }
    return out;
}

std::string ToUtf8(std::wstring_view w)
{
    std::string out;
    out.reserve(w.size());
    for (wchar_t wc : w)
    {
        if (wc == 0)
            break;
        char32_t cp = static_cast<char32_t>(wc);
        // Surrogates and values beyond Unicode have no UTF-8 form; a negative wchar_t becomes a
        // huge value in the cast and lands here too.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            cp = 0xFFFD;
        if (cp < 0x80)
            out += static_cast<char>(cp);
        else if (cp < 0x800)
        {
            // U+00E9 gives C3 A9: the top bits go into the lead byte, the low six into the
            // continuation byte. Longer forms add more six-bit groups.
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
        else if (cp < 0x10000)
        {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
        else
        {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}
} // namespace WinText
