#include "platform/win/CaseFold.h"

#include <cwctype>
#include <locale.h>

wchar_t FoldCaseChar(wchar_t c)
{
    if (c < 0x80)
        return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c;
    // The process locale may be "C", which folds nothing beyond ASCII.
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc ? static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), loc)) : c;
}

std::wstring FoldCase(const std::wstring& text)
{
    std::wstring out = text;
    for (wchar_t& c : out)
        c = FoldCaseChar(c);
    return out;
}
