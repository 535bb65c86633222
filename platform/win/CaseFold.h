#pragma once
// Names that Windows compares without regard to case (INI sections and keys, registry keys and
// values) are compared here through one folding: lower case by the Unicode tables.
#include <string>

wchar_t FoldCaseChar(wchar_t c);
std::wstring FoldCase(const std::wstring& text);
