#include "utility/TextConv.h"

#include <cstddef>

namespace
{
constexpr wchar_t kReplacement = 0xFFFD;

std::size_t UpToNul(const std::string& s)
{
    const auto n = s.find('\0');
    return n == std::string::npos ? s.size() : n;
}

// UTF-8 to wide text with the replacement practice of Unicode (and of the Windows
// converter): a lead byte with the longest valid run of continuation bytes after it that
// still cannot become a character counts as one U+FFFD; the byte that broke the run is
// looked at again on its own.
std::wstring DecodeUtf8(const std::string& text)
{
    std::wstring out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = UpToNul(text);
    out.reserve(n);
    std::size_t i = 0;
    while (i < n)
    {
        const unsigned char b = s[i];
        if (b < 0x80)
        {
            out += static_cast<wchar_t>(b);
            ++i;
            continue;
        }
        int len;
        unsigned char lo = 0x80, hi = 0xBF; // allowed range of the first continuation byte
        char32_t cp;
        if (b >= 0xC2 && b <= 0xDF)
            len = 2, cp = b & 0x1F;
        else if (b >= 0xE0 && b <= 0xEF)
        {
            len = 3, cp = b & 0x0F;
            if (b == 0xE0)
                lo = 0xA0; // overlong below
            else if (b == 0xED)
                hi = 0x9F; // surrogates
        }
        else if (b >= 0xF0 && b <= 0xF4)
        {
            len = 4, cp = b & 0x07;
            if (b == 0xF0)
                lo = 0x90;
            else if (b == 0xF4)
                hi = 0x8F; // beyond U+10FFFF
        }
        else
        {
            out += kReplacement;
            ++i;
            continue;
        }
        std::size_t k = 1;
        for (; k < static_cast<std::size_t>(len) && i + k < n; ++k)
        {
            const unsigned char c = s[i + k];
            const bool ok = k == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
            if (!ok)
                break;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (k < static_cast<std::size_t>(len))
            out += kReplacement;
        else
            out += static_cast<wchar_t>(cp);
        i += k;
    }
    return out;
}

std::string EncodeUtf8(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text)
    {
        if (wc == 0)
            break;
        auto cp = static_cast<char32_t>(wc);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            cp = 0xFFFD;
        if (cp < 0x80)
            out += static_cast<char>(cp);
        else if (cp < 0x800)
        {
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
} // namespace

bool Unicode2Utf8(const std::wstring& in, std::string& out, std::wstring*)
{
    out = EncodeUtf8(in);
    return true;
}

bool Utf82Unicode(const std::string& in, std::wstring& out, std::wstring*)
{
    out = DecodeUtf8(in);
    return true;
}

// The ANSI and OEM pages are UTF-8 here, so these are the UTF-8 conversions.
bool Acsi2WideByte(const std::string& in, std::wstring& out, std::wstring*)
{
    out = DecodeUtf8(in);
    return true;
}

bool WideByte2Acsi(const std::wstring& in, std::string& out, std::wstring*)
{
    out = EncodeUtf8(in);
    return true;
}

bool Acsi2Utf8(const std::string& in, std::string& out, std::wstring* err)
{
    std::wstring wide;
    if (!Acsi2WideByte(in, wide, err))
        return false;
    return Unicode2Utf8(wide, out, err);
}

bool Utf82Acsi(const std::string& in, std::string& out, std::wstring* err)
{
    std::wstring wide;
    if (!Utf82Unicode(in, wide, err))
        return false;
    return WideByte2Acsi(wide, out, err);
}

std::wstring Utf8ToWide(const std::string& text)
{
    std::wstring out;
    return Utf82Unicode(text, out) ? out : std::wstring();
}

std::string WideToUtf8(const std::wstring& text)
{
    std::string out;
    return Unicode2Utf8(text, out) ? out : std::string();
}

std::string UnicodeToUtf8String(const std::wstring& text)
{
    return WideToUtf8(text);
}

std::wstring Utf8ToUnicodeString(const std::string& text)
{
    return Utf8ToWide(text);
}

std::string AnsiToUtf8(const std::string& text)
{
    std::string out;
    return Acsi2Utf8(text, out) ? out : std::string();
}

std::string Utf8ToAnsi(const std::string& text)
{
    std::string out;
    return Utf82Acsi(text, out) ? out : std::string();
}

std::wstring AnsiToWide(const std::string& text)
{
    std::wstring out;
    return Acsi2WideByte(text, out) ? out : std::wstring();
}

std::string WideToAnsi(const std::wstring& text)
{
    std::string out;
    return WideByte2Acsi(text, out) ? out : std::string();
}

std::wstring ToWString(const std::string& text)
{
    return AnsiToWide(text);
}

std::wstring ToWString(const std::wstring& text)
{
    return text;
}

std::wstring ExceptionText(const std::exception& e)
{
    return AnsiToWide(e.what() ? e.what() : "");
}

std::wstring ExceptionTextUtf8(const std::exception& e)
{
    return Utf8ToWide(e.what() ? e.what() : "");
}
