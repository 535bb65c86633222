#include "platform/win/PlatformText.h"

#include <cstddef>

// UTF-8 to wide text with the replacement practice of Unicode (and of the Windows
// converter): a lead byte with the longest valid run of continuation bytes after it that
// still cannot become a character counts as one U+FFFD; the byte that broke the run is
// looked at again on its own.
std::wstring PlatformText::FromUtf8(const std::string& text)
{
    return FromUtf8(text.data(), text.size());
}

std::wstring PlatformText::FromUtf8(const char* data, std::size_t size)
{
    std::wstring out;
    const auto* s = reinterpret_cast<const unsigned char*>(data);
    const std::size_t n = size;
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
            out += static_cast<wchar_t>(0xFFFD);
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
            out += static_cast<wchar_t>(0xFFFD);
        else
            out += static_cast<wchar_t>(cp);
        i += k;
    }
    return out;
}

std::string PlatformText::ToUtf8(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text)
    {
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
