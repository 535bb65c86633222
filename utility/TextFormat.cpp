#include "utility/TextFormat.h"

#include <cstdarg>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace fmtdetail
{
namespace
{
// Narrow texts inside wide formats (and the reverse) are UTF-8: the character type of the
// C library must be UTF-8 before the first conversion.
const bool g_utf8Locale = [] {
    if (!std::setlocale(LC_CTYPE, "C.UTF-8"))
        std::setlocale(LC_CTYPE, "C.utf8");
    return true;
}();

template <typename Ch> bool IsFlag(Ch c)
{
    return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0' || c == '\'';
}
template <typename Ch> bool IsDigit(Ch c) { return c >= '0' && c <= '9'; }

// One translator for both families; `wideFamily` decides what a bare %s / %c means.
template <typename Ch> std::basic_string<Ch> Translate(const Ch* fmt, bool wideFamily)
{
    std::basic_string<Ch> out;
    const Ch* p = fmt;
    while (*p)
    {
        if (*p != '%')
        {
            out += *p++;
            continue;
        }
        out += *p++; // '%'
        if (*p == '%')
        {
            out += *p++;
            continue;
        }
        // Positional index "n$", flags, width, precision pass through unchanged.
        const Ch* q = p;
        while (IsDigit(*q))
            ++q;
        if (*q == '$')
        {
            out.append(p, q + 1);
            p = q + 1;
        }
        while (IsFlag(*p))
            out += *p++;
        while (IsDigit(*p) || *p == '*' || *p == '$')
            out += *p++;
        if (*p == '.')
        {
            out += *p++;
            while (IsDigit(*p) || *p == '*' || *p == '$')
                out += *p++;
        }
        // Size prefix. MSVC's I64 / I32 / I are mapped to their glibc spellings.
        enum class Size { None, Short, Long, Wide, LongLong, I64, I32, Ptr } size = Size::None;
        std::basic_string<Ch> sizeText;
        if (p[0] == 'I' && p[1] == '6' && p[2] == '4')
        {
            size = Size::I64;
            p += 3;
        }
        else if (p[0] == 'I' && p[1] == '3' && p[2] == '2')
        {
            size = Size::I32;
            p += 3;
        }
        else if (p[0] == 'I')
        {
            size = Size::Ptr;
            p += 1;
        }
        else if (p[0] == 'h' && p[1] == 'h')
        {
            sizeText = {p[0], p[1]};
            p += 2;
        }
        else if (p[0] == 'l' && p[1] == 'l')
        {
            size = Size::LongLong;
            sizeText = {p[0], p[1]};
            p += 2;
        }
        else if (p[0] == 'h')
        {
            size = Size::Short;
            sizeText = {p[0]};
            p += 1;
        }
        else if (p[0] == 'l' || p[0] == 'L' || p[0] == 'j' || p[0] == 'z' || p[0] == 't' || p[0] == 'q')
        {
            size = Size::Long;
            sizeText = {p[0]};
            p += 1;
        }
        else if (p[0] == 'w')
        {
            size = Size::Wide;
            p += 1;
        }
        const Ch conv = *p;
        if (!conv)
            break;
        ++p;
        if (conv == 's' || conv == 'c' || conv == 'S' || conv == 'C')
        {
            bool wideArg;
            if (size == Size::Short)
                wideArg = false;
            else if (size == Size::Long || size == Size::Wide)
                wideArg = true;
            else if (conv == 's' || conv == 'c')
                wideArg = wideFamily;
            else
                wideArg = !wideFamily;
            if (wideArg)
                out += 'l';
            out += (conv == 'S' || conv == 's') ? Ch('s') : Ch('c');
            continue;
        }
        switch (size)
        {
        case Size::I64:
            out += 'l';
            out += 'l';
            break;
        case Size::I32:
            break;
        case Size::Ptr:
            out += 'z';
            break;
        case Size::Wide:
            out += 'l';
            break;
        default:
            out += sizeText;
            break;
        }
        out += conv;
    }
    return out;
}
} // namespace

std::wstring TranslateFormat(const wchar_t* fmt) { return Translate(fmt, true); }
std::string TranslateFormat(const char* fmt) { return Translate(fmt, false); }

std::wstring FormatWide(const wchar_t* fmt, ...)
{
    // glibc's vswprintf cannot measure, so format into a memory stream that grows as needed.
    wchar_t* data = nullptr;
    size_t size = 0;
    FILE* f = open_wmemstream(&data, &size);
    if (!f)
        return {};
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vfwprintf(f, fmt, ap);
    va_end(ap);
    std::fclose(f);
    std::wstring out;
    if (n >= 0 && data)
        out.assign(data, size);
    std::free(data);
    return out;
}

std::string FormatNarrow(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    va_copy(ap2, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    if (n < 0)
    {
        va_end(ap2);
        return {};
    }
    std::string out(static_cast<size_t>(n) + 1, '\0');
    const int m = std::vsnprintf(out.data(), out.size(), fmt, ap2);
    va_end(ap2);
    if (m < 0)
        return {};
    out.resize(static_cast<size_t>(m));
    return out;
}
} // namespace fmtdetail
