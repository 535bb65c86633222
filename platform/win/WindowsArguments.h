#pragma once
// The rules Windows programs read their command line with, for the arguments after the program:
// blanks outside quotes separate, 2n backslashes before a quote give n and the quote opens or
// closes, 2n+1 give n and a literal quote, backslashes elsewhere are literal, and in a run of
// quotes every third is literal.
#include <cstddef>
#include <string>
#include <vector>

// The arguments of `line` from position `from` on.
std::vector<std::wstring> SplitWindowsArguments(const std::wstring& line, size_t from = 0);
