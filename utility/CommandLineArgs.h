#pragma once
// A command line kept as one text, split into arguments and quoted by the rules Windows
// programs use (backslashes count only before a double quote), so a line built for those rules
// reaches a child as the same arguments.
#include <string>
#include <vector>

// Splits a command line into arguments. With `programFirst` the first token is a program path:
// it ends at the next blank, or when it starts with a quote at the next quote, with no escapes.
std::vector<std::wstring> SplitCommandLine(const std::wstring& line, bool programFirst);

// Quotes one value so that SplitCommandLine gives it back as exactly one argument, unchanged.
// Every caller that puts a value into a command line goes through this, so a value with blanks,
// quotes or backslashes cannot turn into further arguments or switches.
// With `always` the value is quoted even when it holds nothing that needs it.
std::wstring QuoteCommandLineArg(const std::wstring& value, bool always = false);

// Quotes one value for a POSIX sh, so that sh reads it back as exactly one word, unchanged: the
// phone's shell reads "adb shell" arguments this way, adb having joined them with blanks. A value
// of letters, digits and _@%+=:,./- only stays as it is.
std::wstring QuoteShellWord(const std::wstring& value);
