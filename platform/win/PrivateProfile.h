#pragma once
// The private-profile (INI file) functions under their Windows names, on files that several
// processes may read and write at once: a write changes one line under an exclusive lock on
// "<file>.lock" and replaces the file by renaming a complete new copy over it, so a reader never
// sees half a file and two writers never lose each other's keys.
// Names compare without regard to case; blanks around names and values do not count; lines
// starting with ";" are comments; one pair of matching outer quotes around a value is removed.
#include "platform/win/WinTypes.h"

// The value of the key into `buffer` (at most size - 1 characters and a NUL); the default (its
// trailing blanks removed) when the key or the file is missing. Returns the characters copied.
// A null key lists the section's key names, a null section the section names, each ending
// in a NUL and the list in a second one; when the list does not fit the result is size - 2.
DWORD GetPrivateProfileStringW(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue,
                               wchar_t* buffer, DWORD size, const wchar_t* fileName);

// The value's leading number (decimal, or hexadecimal after "0x"); the default when the key is
// missing or empty, 0 when the value does not start with a number.
UINT GetPrivateProfileIntW(const wchar_t* section, const wchar_t* key, int defaultValue,
                           const wchar_t* fileName);

// Sets the key (a null value removes it, a null key the whole section) and keeps every other
// line. The file is written as UTF-16LE with its byte-order mark; its folder must exist.
// Names or values holding a line break, a section name holding "]" and a key name holding "="
// or starting with "[" or ";" would change other lines of the file and are refused
// (ERROR_INVALID_PARAMETER).
BOOL WritePrivateProfileStringW(const wchar_t* section, const wchar_t* key, const wchar_t* value,
                                const wchar_t* fileName);
