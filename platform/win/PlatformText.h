#pragma once
// UTF-8 <-> wide conversions for the stand-ins' own files. The platform layer sits below the
// utility library and cannot use its converters.
#include <string>

namespace PlatformText
{
std::string ToUtf8(const std::wstring& text);
// Ill-formed input becomes U+FFFD.
std::wstring FromUtf8(const std::string& text);
} // namespace PlatformText
