#pragma once
// Small helpers on wide texts: trimming, replacing, splitting, case changes, random texts.
// The "Ansi" forms work on the system's narrow text (UTF-8 here) through the wide forms.
#include "platform/win/WinTypes.h"

#include <cstddef>
#include <string>
#include <vector>

// A copy without leading and trailing characters of `set`; unchanged when either is empty.
std::wstring TrimChars(const std::wstring& text, const std::wstring& set);
// Trims blanks, tabs, carriage returns and line feeds, one character kind per pass in that
// order, so "x \n" keeps its blank and "a\r\n" its carriage return.
std::wstring TrimText(const std::wstring& text);
std::string TrimCharsAnsi(const std::string& text, const std::string& set);
std::string TrimTextAnsi(const std::string& text);

// A copy with the first occurrence of `pattern` replaced.
std::wstring ReplaceFirst(const std::wstring& text, const std::wstring& pattern,
                          const std::wstring& replacement);
// Replaces every occurrence left to right; inserted replacements are not searched again.
// An empty pattern leaves the text as it is.
void ReplaceAll(std::wstring& text, const std::wstring& pattern, const std::wstring& replacement);
// Replaces the first occurrence again and again until none is left. An empty pattern, or a
// replacement that holds the pattern (which would never end), leaves the text as it is.
void ReplaceAllRepeated(std::wstring& text, const std::wstring& pattern, const std::wstring& replacement);

// Appends the items between separator characters (any character of `separators`; the next
// item starts the whole separator text's length later). Empty items are kept except a
// trailing one; trim = 1 trims each item with TrimText.
void SplitText(const std::wstring& text, const std::wstring& separators, BYTE trim,
               std::vector<std::wstring>& items);
// Appends items of `length` characters, the last one shorter; a text shorter than that
// (the empty text included) is appended whole, as is any text for a length of 0.
void SplitByLength(const std::wstring& text, std::size_t length, std::vector<std::wstring>& items);
// True when the text holds a line feed, carriage return, blank or tab.
bool HasWhitespace(const std::wstring& text);
// Lower-cases when lower = 1, else upper-cases.
std::wstring ChangeCase(const std::wstring& text, BYTE lower);
std::string ChangeCaseAnsi(const std::string& text, BYTE lower);

// A strong random value modulo n (the raw value for n = 0).
unsigned int RandomNumber(unsigned int n);
// A text of `length` characters from A-Z, a-z and 0-9.
std::wstring RandomText(std::size_t length);
std::string RandomTextAnsi(std::size_t length);
