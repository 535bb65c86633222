#pragma once
// GUIDs as COM and SetupAPI use them, and their text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#include "platform/win/WinError.h"

#include <string>

struct GUID
{
    DWORD Data1 = 0;
    WORD Data2 = 0;
    WORD Data3 = 0;
    BYTE Data4[8] = {};
};
using CLSID = GUID;
using IID = GUID;
using REFCLSID = const CLSID&;
using REFIID = const IID&;

bool operator==(const GUID& a, const GUID& b);
inline bool operator!=(const GUID& a, const GUID& b)
{
    return !(a == b);
}

constexpr GUID GUID_NULL{};

// Parses the braced text form; anything else gives CO_E_CLASSSTRING and a null GUID.
HRESULT CLSIDFromString(const wchar_t* text, CLSID* out);

// The braced upper-case text form.
std::wstring GuidToString(const GUID& guid);

// A fresh random GUID (version 4) from the kernel's random source.
HRESULT CoCreateGuid(GUID* guid);
