#pragma once
// Conversions between the program's wide text and UTF-8 (also the "ANSI" page on Linux).
// Ill-formed UTF-8 becomes U+FFFD; conversion stops at the first NUL, as the C APIs did.
#include <string>

std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
