/*
 * Converts a font description to and from comma-separated key:value text. Parsing overlays the
 * given keys on a base description, and the overload without a base starts from the struct's
 * defaults.
 */
#include "platform/soui/render/IFont.h"

namespace SOUI
{
bool FontDesc::Parse(const SStringW& text, FontDesc& out, const FontDesc& base)
{
    // Work goes into a copy, so out stays untouched when a later piece fails, and out may be the
    // same object as base.
    FontDesc d = base;
    for (const SStringW& raw : StrSplit(text, L','))
    {
        const SStringW piece = StrTrim(raw);
        if (piece.empty())
            continue;
        const size_t colon = piece.find(L':');
        if (colon == SStringW::npos)
            return false;
        const SStringW key = StrTrim(piece.substr(0, colon));
        const SStringW value = StrTrim(piece.substr(colon + 1));
        if (StrEqualNoCase(key, L"face"))
            d.face = value;
        else if (StrEqualNoCase(key, L"size"))
        {
            int size = 0;
            // Accepts 1 to 1000; "size:0" fails the whole parse.
            if (!TryParseInt(value, size) || size <= 0 || size > 1000)
                return false;
            d.size = size;
        }
        else if (StrEqualNoCase(key, L"bold"))
            d.bold = ParseBool(value);
        else if (StrEqualNoCase(key, L"italic"))
            d.italic = ParseBool(value);
        else if (StrEqualNoCase(key, L"underline"))
            d.underline = ParseBool(value);
        else if (StrEqualNoCase(key, L"strike"))
            d.strike = ParseBool(value);
        else
            return false;
    }
    out = d;
    return true;
}

bool FontDesc::Parse(const SStringW& text, FontDesc& out)
{
    return Parse(text, out, FontDesc());
}

SStringW FontDesc::ToString() const
{
    // Flags that are off are left out, so the text restores them only over a base where they are
    // off too.
    SStringW s = L"face:" + face + L",size:" + std::to_wstring(size);
    if (bold)
        s += L",bold:1";
    if (italic)
        s += L",italic:1";
    if (underline)
        s += L",underline:1";
    if (strike)
        s += L",strike:1";
    return s;
}
} // namespace SOUI
