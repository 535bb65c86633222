#pragma once
// Kit texts are the program's own wide strings (32-bit wchar_t, one code point each), plus the
// small parsing helpers attribute handlers share.
#include <string>
#include <vector>

namespace SOUI
{
using SStringW = std::wstring;
using SStringA = std::string;
using SStringT = SStringW;

SStringA S_CW2A(const SStringW& text); // to UTF-8
SStringW S_CA2W(const SStringA& text); // from UTF-8; bad bytes become U+FFFD

// Compares without regard to case (Unicode lower-case folding).
bool StrEqualNoCase(const SStringW& a, const SStringW& b);
// Ordering without regard to case, for maps keyed by names.
struct NoCaseLess
{
    bool operator()(const SStringW& a, const SStringW& b) const;
};
SStringW StrLower(const SStringW& text);

SStringW StrTrim(const SStringW& text);
// Splits at every separator; pieces are not trimmed; an empty text gives one empty piece.
std::vector<SStringW> StrSplit(const SStringW& text, wchar_t separator);

// Attribute values: "0" and "false" (any case) are false, anything else true.
bool ParseBool(const SStringW& value);
// Decimal or "0x" hexadecimal, with an optional sign; reads the leading number and stops at the
// first other character ("12px" is 12); no number at all is 0.
int ParseInt(const SStringW& value);
// As ParseInt, but only a complete number counts; false leaves out alone.
bool TryParseInt(const SStringW& value, int& out);
// A list of integers separated by commas ("1,2,3,4"); false when a piece is not a number.
bool ParseIntList(const SStringW& value, std::vector<int>& out);
} // namespace SOUI
