#pragma once
// The C runtime's wide number readers as the program's code uses them: leading white space and a
// sign are taken, reading stops at the first character that does not fit, a text without digits
// gives 0, and an integer that does not fit is clamped to the type's limits.
#include <cstdint>

int _wtoi(const wchar_t* text);
std::int64_t _wtoi64(const wchar_t* text);
// Always in the "C" notation (a point as the decimal mark), whatever the process locale is.
double _wtof(const wchar_t* text);
