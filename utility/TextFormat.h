#pragma once
// printf-style formatting that accepts format texts written for the MSVC runtime:
// in a wide format "%s" is a wide text and "%S" a narrow one, "%I64d" a 64-bit integer.
// The format is translated for glibc before it is used.
#include <cstdint>
#include <string>
#include <type_traits>

namespace fmtdetail
{
// Rewrites an MSVC-convention format for glibc's printf family. `wide` tells whether the
// format belongs to the wide family (where "%s" means a wide text).
std::wstring TranslateFormat(const wchar_t* fmt);
std::string TranslateFormat(const char* fmt);

std::wstring FormatWide(const wchar_t* fmt, ...);
std::string FormatNarrow(const char* fmt, ...);

// Strings given by value are passed as their C pointers, so a caller cannot hand a
// std::wstring object to the variadic call by mistake.
template <typename T> decltype(auto) Arg(const T& v)
{
    if constexpr (std::is_same_v<T, std::wstring> || std::is_same_v<T, std::string>)
        return v.c_str();
    else
        return (v);
}
} // namespace fmtdetail

// Without values the format is returned as it stands: a percent sign is not interpreted.
inline std::wstring StrFormat(const wchar_t* fmt) { return fmt ? std::wstring(fmt) : std::wstring(); }
inline std::string StrFormat(const char* fmt) { return fmt ? std::string(fmt) : std::string(); }

template <typename... A> std::wstring StrFormat(const wchar_t* fmt, const A&... args)
{
    if (!fmt)
        return {};
    return fmtdetail::FormatWide(fmtdetail::TranslateFormat(fmt).c_str(), fmtdetail::Arg(args)...);
}

template <typename... A> std::string StrFormat(const char* fmt, const A&... args)
{
    if (!fmt)
        return {};
    return fmtdetail::FormatNarrow(fmtdetail::TranslateFormat(fmt).c_str(), fmtdetail::Arg(args)...);
}
