/*
 * Reads numbers from wide text: both integer readers share one clamping template, and the
 * floating-point reader goes through a cached "C" locale. Null text gives 0 in all three.
 */
#include "platform/win/WinCrt.h"

#include <cwchar>
#include <limits>
#include <locale.h>

namespace
{
bool IsSpace(wchar_t c)
{
    return c == L' ' || (c >= L'\t' && c <= L'\r');
}

template <typename T> T ReadClamped(const wchar_t* text)
{
    if (!text)
        return 0;
    while (IsSpace(*text))
        ++text;
    bool negative = false;
    if (*text == L'+' || *text == L'-')
        negative = *text++ == L'-';
    // Accumulate towards the limit of the sign so the most negative value still fits.
    const T limit = negative ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
    T value = 0;
    for (; *text >= L'0' && *text <= L'9'; ++text)
    {
        const int digit = *text - L'0';
        if (negative)
        {
            // Tested before multiplying, since signed overflow is undefined. For int, -214748364
            // followed by 8 gives exactly the minimum, while a following 9 makes the bound
            // -214748363 and returns the limit.
            if (value < (limit + digit) / 10)
                return limit;
            value = value * 10 - digit;
        }
        else
        {
            if (value > (limit - digit) / 10)
                return limit;
            value = value * 10 + digit;
        }
    }
    return value;
}

locale_t CLocale()
{
    // Created once, on first use, and kept for the life of the process, so repeated reads do not
    // allocate a locale each time.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}
} // namespace

int _wtoi(const wchar_t* text)
{
    return ReadClamped<int>(text);
}

std::int64_t _wtoi64(const wchar_t* text)
{
    return ReadClamped<std::int64_t>(text);
}

double _wtof(const wchar_t* text)
{
    if (!text)
        return 0;
    return wcstod_l(text, nullptr, CLocale());
}
