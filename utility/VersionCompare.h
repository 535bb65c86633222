#pragma once
// Dotted version texts compared part by part: numeric parts as numbers ("2.4.10" is newer than
// "2.4.9"), any other part as text; a missing part counts as 0 ("2.4" equals "2.4.0").
#include <string>

// <0, 0 or >0 as `a` is older than, equal to or newer than `b`.
int CompareVersions(const std::wstring& a, const std::wstring& b);
// True when `remote` is not empty and newer than `local`.
bool IsNewerVersion(const std::wstring& remote, const std::wstring& local);
