/*
 * Compares GUIDs field by field and converts them to and from their braced text. Parsing checks
 * the length and the fixed punctuation first, so the digit reads that follow can index the text
 * without bounds checks of their own. The first three groups are read as whole numbers, the last
 * two as eight separate bytes in text order.
 */
#include "platform/win/Guid.h"

#include <cstring>
#include <cwchar>

bool operator==(const GUID& a, const GUID& b)
{
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

namespace
{
int HexValue(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

// Reads `digits` hex digits at text[pos].
bool ReadHex(const wchar_t* text, size_t pos, size_t digits, unsigned long long& value)
{
    value = 0;
    for (size_t i = 0; i < digits; ++i)
    {
        int v = HexValue(text[pos + i]);
        if (v < 0)
            return false;
        // Each digit moves the earlier ones up four bits: "1F" gives 1, then (1 << 4) | 15 = 31.
        value = (value << 4) | static_cast<unsigned>(v);
    }
    return true;
}
} // namespace

HRESULT CLSIDFromString(const wchar_t* text, CLSID* out)
{
    if (!out)
        return E_INVALIDARG;
    *out = GUID{};
    // {8-4-4-4-12}: 38 characters with the braces.
    if (!text || std::wcslen(text) != 38 || text[0] != L'{' || text[37] != L'}' || text[9] != L'-' ||
        text[14] != L'-' || text[19] != L'-' || text[24] != L'-')
        return CO_E_CLASSSTRING;
    // Filled locally, so a bad digit late in the text leaves *out as the null GUID, not half
    // written.
    GUID g;
    unsigned long long v = 0;
    if (!ReadHex(text, 1, 8, v))
        return CO_E_CLASSSTRING;
    g.Data1 = static_cast<DWORD>(v);
    if (!ReadHex(text, 10, 4, v))
        return CO_E_CLASSSTRING;
    g.Data2 = static_cast<WORD>(v);
    if (!ReadHex(text, 15, 4, v))
        return CO_E_CLASSSTRING;
    g.Data3 = static_cast<WORD>(v);
    // Text positions of the byte pairs; the step from 22 to 25 passes the dash at 24.
    static const size_t bytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i)
    {
        if (!ReadHex(text, bytePos[i], 2, v))
            return CO_E_CLASSSTRING;
        g.Data4[i] = static_cast<BYTE>(v);
    }
    *out = g;
    return S_OK;
}

std::wstring GuidToString(const GUID& g)
{
    wchar_t buf[40];
    std::swprintf(buf, 40, L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    return buf;
}
