#pragma once
// UTF-8 <-> wide conversion for the platform layer, which sits below the utility library and
// so cannot use its converters. Paths and names handed to Linux are UTF-8.
#include <string>
#include <string_view>

namespace WinText
{
std::wstring FromUtf8(std::string_view text);
std::string ToUtf8(std::wstring_view text);
} // namespace WinText
