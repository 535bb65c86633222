#pragma once
// Installs the program's language pack (name1 of type1, whose language becomes the current one)
// and the global pack (name2 of type2) through the application's translator manager.
#include <string>

// True only when both packs loaded; a missing pack leaves the other one installed. False for
// both when the application has no translator manager.
bool LoadLanguagePacks(const std::wstring& name1, const std::wstring& type1, const std::wstring& name2,
                       const std::wstring& type2);
