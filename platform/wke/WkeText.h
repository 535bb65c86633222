#pragma once
// Text at the engine's edges: the program's wide text, WebKit's UTF-8, and page origins.
#include <string>

namespace wke
{
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
// "scheme://host[:port]" of an http(s) address in lower case; empty for any other address.
std::string OriginOf(const std::string& url);
// A file path as given by the program: backslashes become slashes.
std::string PathOf(const wchar_t* path);
} // namespace wke
