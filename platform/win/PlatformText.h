#pragma once
// UTF-8 <-> wide conversions for the stand-ins' own files. The platform layer sits below the
// utility library and cannot use its converters.
#include <cstddef>
#include <string>

namespace PlatformText
{
std::string ToUtf8(const std::wstring& text);
// Ill-formed input becomes U+FFFD.
std::wstring FromUtf8(const std::string& text);
// The same for `size` bytes at `data`, NULs included.
std::wstring FromUtf8(const char* data, std::size_t size);
} // namespace PlatformText
