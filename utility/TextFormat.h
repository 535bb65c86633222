#pragma once
// printf-style formatting that accepts format texts written for the MSVC runtime:
// in a wide format "%s" is a wide text and "%S" a narrow one, "%I64d" a 64-bit integer,
// "%p" sixteen upper-case hex digits. "%ld" reads 32 bits (MSVC's long) unless the value's
// own type is a 64-bit integer (Linux's long).
// The values travel with their C++ types, so a value whose type does not match its
// conversion is converted instead of being misread: a narrow text under "%s" of a wide
// format prints as text, an int under "%I64d" prints its value.
#include "platform/win/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace fmtdetail
{
// One value of a call, with its C++ type reduced to what printf can tell apart.
struct Arg
{
    enum class Kind
    {
        Signed,
        Unsigned,
        Float,
        Narrow,
        Wide,
        Pointer
    } kind;
    unsigned char size; // bytes of an integer value's own type
    union
    {
        long long i;
        unsigned long long u;
        double d;
        const char* s;
        const wchar_t* ws;
        const void* p;
    };
};

template <typename T> struct AlwaysFalse : std::false_type
{
};

template <typename T> Arg MakeArg(const T& v)
{
    using D = std::decay_t<T>;
    Arg a{};
    if constexpr (std::is_same_v<D, std::wstring>)
    {
        a.kind = Arg::Kind::Wide;
        a.ws = v.c_str();
    }
    else if constexpr (std::is_same_v<D, std::string>)
    {
        a.kind = Arg::Kind::Narrow;
        a.s = v.c_str();
    }
    else if constexpr (std::is_array_v<T> || std::is_pointer_v<D>)
    {
        const std::remove_pointer_t<D>* ptr = v; // arrays decay here
        using E = std::remove_cv_t<std::remove_pointer_t<D>>;
        if constexpr (std::is_same_v<E, char> || std::is_same_v<E, unsigned char> ||
                      std::is_same_v<E, char8_t>)
        {
            a.kind = Arg::Kind::Narrow;
            a.s = reinterpret_cast<const char*>(ptr);
        }
        else if constexpr (std::is_same_v<E, wchar_t>)
        {
            a.kind = Arg::Kind::Wide;
            a.ws = ptr;
        }
        else
        {
            a.kind = Arg::Kind::Pointer;
            a.p = reinterpret_cast<const void*>(ptr);
        }
    }
    else if constexpr (std::is_same_v<D, std::nullptr_t>)
    {
        a.kind = Arg::Kind::Pointer;
        a.p = nullptr;
    }
    else if constexpr (std::is_enum_v<D>)
    {
        return MakeArg(static_cast<std::underlying_type_t<D>>(v));
    }
    else if constexpr (std::is_floating_point_v<D>)
    {
        a.kind = Arg::Kind::Float;
        a.d = static_cast<double>(v);
    }
    else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>)
    {
        a.kind = Arg::Kind::Signed;
        a.size = sizeof(D);
        a.i = static_cast<long long>(v);
    }
    else if constexpr (std::is_integral_v<D>)
    {
        a.kind = Arg::Kind::Unsigned;
        a.size = sizeof(D);
        a.u = static_cast<unsigned long long>(v);
    }
    else
    {
        static_assert(AlwaysFalse<T>::value, "StrFormat takes numbers, pointers and texts only");
    }
    return a;
}

// Formats with the values; an unformattable format (unknown conversion, too few values,
// "%n") gives an empty text. The result ends at the first NUL it holds.
std::wstring FormatArgs(const wchar_t* fmt, const Arg* args, std::size_t count);
std::string FormatArgs(const char* fmt, const Arg* args, std::size_t count);
} // namespace fmtdetail

// Without values the format is returned as it stands: a percent sign is not interpreted.
inline std::wstring StrFormat(const wchar_t* fmt)
{
    return fmt ? std::wstring(fmt) : std::wstring();
}
inline std::string StrFormat(const char* fmt)
{
    return fmt ? std::string(fmt) : std::string();
}

template <typename... A> std::wstring StrFormat(const wchar_t* fmt, const A&... args)
{
    if (!fmt)
        return {};
    const fmtdetail::Arg list[] = {fmtdetail::MakeArg(args)...};
    return fmtdetail::FormatArgs(fmt, list, sizeof...(A));
}

template <typename... A> std::string StrFormat(const char* fmt, const A&... args)
{
    if (!fmt)
        return {};
    const fmtdetail::Arg list[] = {fmtdetail::MakeArg(args)...};
    return fmtdetail::FormatArgs(fmt, list, sizeof...(A));
}

// Decimal texts of integers: a minus sign when negative, no grouping, no leading zeros.
std::wstring IntToWString(std::int32_t value);
std::wstring Int64ToWString(std::int64_t value);

// The first `count` characters of a UTF-8 text, judged by lead bytes alone (continuation
// bytes are not examined); a last sequence that runs past the end keeps the whole text.
std::string Utf8Truncate(std::string text, std::uint32_t count);

// A system-modal message box whose text is `fmt` formatted with `value`; the button that
// closed it is ignored.
void MessageBoxFmt(HWND owner, const wchar_t* fmt, const wchar_t* caption, UINT style, int value);

// Copies `src` into a destination of MAX_PATH wide characters. A source that does not fit
// (MAX_PATH characters or more) or a null source leaves the destination empty and gives false.
bool CopyToMaxPath(wchar_t* dest, const wchar_t* src);
