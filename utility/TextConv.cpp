/*
 * Converts between wide text, UTF-8 and the ANSI page with one decoder and one encoder, which cut
 * their input at its first NUL and hand the rest to PlatformText. The bool functions wrap that
 * pair, and the converting value functions build on the bool ones, turning a false into an empty
 * text. No state is kept between calls.
 */
#include "utility/TextConv.h"

#include "platform/win/PlatformText.h"

#include <cstddef>

namespace
{
// Counts the bytes before the first NUL, or the whole size when there is none, since a std::string
// can hold NULs inside its text.
std::size_t UpToNul(const std::string& s)
{
    const auto n = s.find('\0');
    return n == std::string::npos ? s.size() : n;
}

std::wstring DecodeUtf8(const std::string& text) { return PlatformText::FromUtf8(text.substr(0, UpToNul(text))); }

std::string EncodeUtf8(const std::wstring& text)
{
    const auto nul = text.find(L'\0');
    return PlatformText::ToUtf8(nul == std::wstring::npos ? text : text.substr(0, nul));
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

// Goes through wide text, so ill-formed input is replaced on the way: the bytes 41 FF 42 come out
// as five bytes, FF having become EF BF BD. The input is fully read before out is written, so both
// may be the same string.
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

// Nothing is converted here, so NULs inside the text survive, unlike in the narrow overload.
std::wstring ToWString(const std::wstring& text)
{
    return text;
}

// A null what() is read as an empty text, because a std::string must not be built from a null
// pointer.
std::wstring ExceptionText(const std::exception& e)
{
    return AnsiToWide(e.what() ? e.what() : "");
}

std::wstring ExceptionTextUtf8(const std::exception& e)
{
    return Utf8ToWide(e.what() ? e.what() : "");
}
