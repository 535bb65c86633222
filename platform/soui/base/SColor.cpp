/*
 * Turns colour text into kit values and back. ParseColorLiteral trims the text and picks the form
 * by its first characters: ParseHex for a hash, a plain number for 0x, else ParseFunction, which
 * has ParseComponent read each piece. Results are gathered in locals and stored only once the
 * whole text is accepted.
 */
#include "platform/soui/base/SColor.h"

#include <cmath>
#include <cstdio>
#include <cwchar>

namespace SOUI
{
namespace
{
int HexDigit(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

bool ParseHex(const SStringW& digits, COLORREF& out)
{
    std::vector<int> v;
    for (wchar_t c : digits)
    {
        const int d = HexDigit(c);
        if (d < 0)
            return false;
        v.push_back(d);
    }
    if (v.size() == 3)
    {
        // One digit stands for a doubled pair, and times 17 does that: 8 gives 136, which is 0x88,
        // and F gives 255.
        out = RGBA(static_cast<BYTE>(v[0] * 17), static_cast<BYTE>(v[1] * 17), static_cast<BYTE>(v[2] * 17),
                   255);
        return true;
    }
    if (v.size() != 6 && v.size() != 8)
        return false;
    auto byte = [&](size_t i) { return static_cast<BYTE>(v[i] * 16 + v[i + 1]); };
    out = RGBA(byte(0), byte(2), byte(4), v.size() == 8 ? byte(6) : 255);
    return true;
}

bool ParseComponent(const SStringW& piece, bool alpha, BYTE& out)
{
    const SStringW t = StrTrim(piece);
    if (alpha && t.find(L'.') != SStringW::npos)
    {
        wchar_t* end = nullptr;
        const double f = std::wcstod(t.c_str(), &end);
        // The end pointer catches trailing text, and a lone point as well, since nothing is
        // converted then.
        if (t.empty() || *end != 0 || !(f >= 0.0 && f <= 1.0))
            return false;
        // 0.5 gives 127.5, rounded to 128; without a point, 1 means 1 of 255.
        out = static_cast<BYTE>(std::lround(f * 255.0));
        return true;
    }
    int n = 0;
    if (!TryParseInt(t, n) || n < 0 || n > 255)
        return false;
    out = static_cast<BYTE>(n);
    return true;
}

bool ParseFunction(const SStringW& text, const wchar_t* name, size_t count, COLORREF& out)
{
    const size_t nameLen = std::wcslen(name);
    // The two extra characters are the brackets, so the index at nameLen stays in range and the
    // inner length below cannot go negative.
    if (text.size() < nameLen + 2 || !StrEqualNoCase(text.substr(0, nameLen), name) ||
        text[nameLen] != L'(' || text.back() != L')')
        return false;
    // For rgb(1,2,3) this splits the 5 characters from index 4 on.
    const auto parts = StrSplit(text.substr(nameLen + 1, text.size() - nameLen - 2), L',');
    if (parts.size() != count)
        return false;
    BYTE c[4] = {0, 0, 0, 255};
    for (size_t i = 0; i < count; ++i)
        if (!ParseComponent(parts[i], i == 3, c[i]))
            return false;
    out = RGBA(c[0], c[1], c[2], c[3]);
    return true;
}
} // namespace

bool ParseColorLiteral(const SStringW& value, COLORREF& out)
{
    const SStringW text = StrTrim(value);
    if (text.empty())
        return false;
    if (text[0] == L'#')
        return ParseHex(text.substr(1), out);
    if (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X'))
    {
        int n = 0;
        if (!TryParseInt(text, n))
            return false;
        out = static_cast<COLORREF>(n);
        return true;
    }
    return ParseFunction(text, L"rgba", 4, out) || ParseFunction(text, L"rgb", 3, out);
}

SStringW ColorToString(COLORREF color)
{
    wchar_t buf[16];
    // Red is the low byte of the value, so 0x80FF0000 comes out as #0000FF80.
    std::swprintf(buf, 16, L"#%02X%02X%02X%02X", GetRValue(color), GetGValue(color), GetBValue(color),
                  GetAValue(color));
    return buf;
}
} // namespace SOUI
