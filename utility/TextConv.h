#pragma once
// The one family of conversions between the program's wide text, UTF-8 and the system's
// "ANSI"/"OEM" code page, which is UTF-8 on Linux.
// All conversions stop at the first NUL of their input and are lenient: ill-formed UTF-8
// becomes U+FFFD (one per maximal ill-formed subsequence), as do surrogates and values
// beyond U+10FFFF in wide text. So they do not fail; the optional error text of the core
// conversions is written only on a failure and stays untouched here.
#include <exception>
#include <string>

// Core conversions: true on success; on failure the output keeps what it held.
bool Unicode2Utf8(const std::wstring& in, std::string& out, std::wstring* err = nullptr);
bool Utf82Unicode(const std::string& in, std::wstring& out, std::wstring* err = nullptr);
bool Acsi2WideByte(const std::string& in, std::wstring& out, std::wstring* err = nullptr);
bool WideByte2Acsi(const std::wstring& in, std::string& out, std::wstring* err = nullptr);
bool Acsi2Utf8(const std::string& in, std::string& out, std::wstring* err = nullptr);
bool Utf82Acsi(const std::string& in, std::string& out, std::wstring* err = nullptr);

// Value conversions: the converted text, or an empty text when a conversion fails.
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
std::string UnicodeToUtf8String(const std::wstring& text);
std::wstring Utf8ToUnicodeString(const std::string& text);
std::string AnsiToUtf8(const std::string& text);
std::string Utf8ToAnsi(const std::string& text);
std::wstring AnsiToWide(const std::string& text);
std::string WideToAnsi(const std::wstring& text);
std::wstring ToWString(const std::string& text);
std::wstring ToWString(const std::wstring& text);

// The message of a caught exception as wide text, read as ANSI or as UTF-8.
std::wstring ExceptionText(const std::exception& e);
std::wstring ExceptionTextUtf8(const std::exception& e);
