/*
 * Formats printf-style texts from typed values and holds a few small text helpers. Format walks
 * the format once: it parses a conversion into a Spec, takes the matching Arg through an
 * ArgCursor, turns it into a piece of text and appends that. Numbers go through snprintf and are
 * then widened, while texts and characters are converted and padded here. A conversion that cannot
 * be done makes Format return false, and FormatOrEmpty then drops what was built so far, so a
 * caller gets the whole text or an empty one.
 */
#include "utility/TextFormat.h"

#include "platform/win/MessageBox.h"
#include "utility/TextConv.h"

#include <climits>
#include <clocale>
#include <cstdio>
#include <cwchar>
#include <sstream>

namespace
{
// towlower and the platform layer's mbrtowc need a UTF-8 character type; set it once,
// before main, while the process has a single thread.
const bool g_utf8Locale = []
{
    // setlocale returns null for a name the system does not know, so a second spelling is tried.
    // Only LC_CTYPE is changed, which leaves the decimal point that snprintf writes alone.
    if (!std::setlocale(LC_CTYPE, "C.UTF-8"))
        std::setlocale(LC_CTYPE, "C.utf8");
    return true;
}();

using fmtdetail::Arg;

// One conversion of a format, as parsed.
struct Spec
{
    std::string flags; // "-+ #0" as written
    // -1 means that no width was given. A negative '*' width is stored as its magnitude together
    // with a '-' flag.
    int width = -1;
    // -1 means that none was given, which differs from 0: "%f" prints six decimals, "%.0f" prints
    // none.
    int precision = -1;
    int bits = 32; // integer size the conversion reads (MSVC: long is 32 bits)
    // Set by a single 'l' but not by 'w' or "ll". It lets FormatInteger print an 8-byte value in
    // full.
    bool longPrefix = false;
    int textWidth = 0; // -1 narrow (h), +1 wide (l, w), 0 as the family says
    char conv = 0;
};

template <typename Ch> bool IsDigit(Ch c)
{
    return c >= '0' && c <= '9';
}

// Moves p past the digits and gives 0 when there are none. Once v has nine digits, further ones
// are consumed but not added, so the result is at most 999999999 and fits an int: "12345678901"
// gives 123456789.
template <typename Ch> int ReadNumber(const Ch*& p)
{
    long long v = 0;
    while (IsDigit(*p))
    {
        if (v < 100000000)
            v = v * 10 + (*p - '0');
        ++p;
    }
    return static_cast<int>(v);
}

// Hands out the values of one call without owning them. A positional take does not move the
// running index, so in "%2$s %s" the second conversion reads the first value. An index past the
// end gives null, which Format treats as a failure.
class ArgCursor
{
public:
    ArgCursor(const Arg* args, std::size_t count) : m_args(args), m_count(count) {}
    // Positional indexes are 1-based; 0 takes the next value in order.
    const Arg* Take(int position)
    {
        const std::size_t index = position > 0 ? static_cast<std::size_t>(position - 1) : m_next++;
        return index < m_count ? &m_args[index] : nullptr;
    }

private:
    const Arg* m_args;
    std::size_t m_count;
    std::size_t m_next = 0;
};

// Gives the value as 64 bits. An unsigned value keeps its bit pattern, so one above the signed
// range comes out negative until the caller casts it back. On false, out is not written.
bool IntegerOf(const Arg& a, long long& out)
{
    switch (a.kind)
    {
    case Arg::Kind::Signed:
        out = a.i;
        return true;
    case Arg::Kind::Unsigned:
        out = static_cast<long long>(a.u);
        return true;
    case Arg::Kind::Float:
        // A real beyond the 64-bit range (or NaN) has no integer value to print.
        if (!(a.d >= -9223372036854775808.0 && a.d < 9223372036854775808.0))
            return false;
        // The cast cuts toward zero, so 2.9 under "%d" prints 2. The range test above has to come
        // first, because casting a real that does not fit is undefined.
        out = static_cast<long long>(a.d);
        return true;
    case Arg::Kind::Pointer:
        out = static_cast<long long>(reinterpret_cast<std::uintptr_t>(a.p));
        return true;
    case Arg::Kind::Narrow:
        out = static_cast<long long>(reinterpret_cast<std::uintptr_t>(a.s));
        return true;
    case Arg::Kind::Wide:
        out = static_cast<long long>(reinterpret_cast<std::uintptr_t>(a.ws));
        return true;
    }
    return false;
}

// Formats one number with the C library (always ASCII in the "C" numeric locale).
template <typename V> bool FormatNumber(const Spec& s, const char* length, V value, std::string& out)
{
    // Width and precision are passed as '*' arguments rather than written into the format. Flags
    // "0", width 8 and conversion X become "%0*llX" with the argument 8; a missing width is passed
    // as 0, which pads nothing.
    std::string f = "%" + s.flags + "*.*" + length + s.conv;
    if (s.precision < 0)
        f = "%" + s.flags + "*" + length + s.conv;
    const int width = s.width < 0 ? 0 : s.width;
    char small[128];
    const int n = s.precision < 0 ? std::snprintf(small, sizeof small, f.c_str(), width, value)
                                  : std::snprintf(small, sizeof small, f.c_str(), width, s.precision, value);
    if (n < 0)
        return false;
    // snprintf returns the length without the terminator, so 127 characters still fit here and 128
    // need the second pass.
    if (static_cast<std::size_t>(n) < sizeof small)
    {
        out.assign(small, static_cast<std::size_t>(n));
        return true;
    }
    // One character more than the text for the terminator that snprintf writes; the resize below
    // drops it again.
    out.assign(static_cast<std::size_t>(n) + 1, '\0');
    const int m = s.precision < 0
                      ? std::snprintf(out.data(), out.size(), f.c_str(), width, value)
                      : std::snprintf(out.data(), out.size(), f.c_str(), width, s.precision, value);
    if (m != n)
        return false;
    out.resize(static_cast<std::size_t>(n));
    return true;
}

// Cuts the value to the size of the conversion, then prints it as a 64-bit number, so "ll" suits
// every case. A long of 5000000000 prints as 705032704 under "%d", but in full under "%ld", where
// longPrefix and its size of 8 select 64 bits. An int of -1 under "%hhu" prints 255.
bool FormatInteger(const Spec& s, const Arg& a, std::string& out)
{
    long long v;
    if (!IntegerOf(a, v))
        return false;
    const bool isSigned = s.conv == 'd' || s.conv == 'i';
    const auto u = static_cast<unsigned long long>(v);
    // The value is read at the size the conversion names, as the MSVC runtime reads it.
    int bits = s.bits;
    if (s.longPrefix && (a.kind == Arg::Kind::Signed || a.kind == Arg::Kind::Unsigned) && a.size == 8)
        bits = 64; // a value that is a long here keeps its width
    switch (bits)
    {
    case 8:
        return isSigned ? FormatNumber(s, "ll", static_cast<long long>(static_cast<std::int8_t>(u)), out)
                        : FormatNumber(s, "ll", static_cast<unsigned long long>(static_cast<std::uint8_t>(u)),
                                       out);
    case 16:
        return isSigned ? FormatNumber(s, "ll", static_cast<long long>(static_cast<std::int16_t>(u)), out)
                        : FormatNumber(s, "ll",
                                       static_cast<unsigned long long>(static_cast<std::uint16_t>(u)), out);
    case 32:
        return isSigned ? FormatNumber(s, "ll", static_cast<long long>(static_cast<std::int32_t>(u)), out)
                        : FormatNumber(s, "ll",
                                       static_cast<unsigned long long>(static_cast<std::uint32_t>(u)), out);
    default:
        return isSigned ? FormatNumber(s, "ll", v, out) : FormatNumber(s, "ll", u, out);
    }
}

// Integers are converted, so the int 3 under "%.1f" prints 3.0. Pointers and texts have no real
// value and make the whole format fail.
bool FormatFloat(const Spec& s, const Arg& a, std::string& out)
{
    double d;
    switch (a.kind)
    {
    case Arg::Kind::Float:
        d = a.d;
        break;
    case Arg::Kind::Signed:
        d = static_cast<double>(a.i);
        break;
    case Arg::Kind::Unsigned:
        d = static_cast<double>(a.u);
        break;
    default:
        return false;
    }
    return FormatNumber(s, "", d, out);
}

// v stays 0 when IntegerOf refuses the value, so the result has sixteen digits in that case too. A
// null pointer prints sixteen zeros, not "(null)".
std::string PointerText(const Arg& a)
{
    long long v = 0;
    IntegerOf(a, v);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(v));
    return buf;
}

// The output family's own text for a string value, or false when the value is no text.
template <typename Ch> bool TextOf(const Arg& a, std::basic_string<Ch>& out)
{
    // Only a null pointer of unknown type counts as text here; another one falls through to false,
    // since nothing tells what it points to. For real texts the value's own kind decides how it is
    // read, so "%s" and "%S" give the same result.
    if (a.kind == Arg::Kind::Pointer && a.p == nullptr)
    {
        const char* null = "(null)";
        out.assign(null, null + 6);
        return true;
    }
    if (a.kind == Arg::Kind::Narrow || a.kind == Arg::Kind::Wide)
    {
        if ((a.kind == Arg::Kind::Narrow && !a.s) || (a.kind == Arg::Kind::Wide && !a.ws))
        {
            const char* null = "(null)";
            out.assign(null, null + 6);
            return true;
        }
        if constexpr (std::is_same_v<Ch, wchar_t>)
            out = a.kind == Arg::Kind::Wide ? std::wstring(a.ws) : Utf8ToWide(a.s);
        else
            out = a.kind == Arg::Kind::Narrow ? std::string(a.s) : WideToUtf8(a.ws);
        return true;
    }
    return false;
}

template <typename Ch> bool CharOf(const Spec& s, const Arg& a, bool wideFamily, std::basic_string<Ch>& out)
{
    long long v;
    if (a.kind != Arg::Kind::Signed && a.kind != Arg::Kind::Unsigned)
        return false;
    IntegerOf(a, v);
    // Without a size prefix, 'c' reads a character of the format's own family and 'C' one of the
    // other: in a wide format "%c" is wide and "%C" narrow, in a narrow format the reverse. The
    // prefixes h, l and w override this.
    const bool wideArg = s.textWidth != 0 ? s.textWidth > 0 : ((s.conv == 'c') == wideFamily);
    char32_t cp;
    if (wideArg)
        cp = static_cast<char32_t>(static_cast<std::uint32_t>(v));
    else
    {
        const auto byte = static_cast<unsigned char>(v);
        cp = byte < 0x80 ? byte : 0xFFFD; // a lone byte of 0x80 or more is no UTF-8 character
    }
    // A narrow value in a narrow format is copied as a raw byte, so a UTF-8 character passed byte
    // by byte through several "%c" stays intact. A wide zero is handled apart because WideToUtf8
    // stops at a NUL and would return nothing.
    if constexpr (std::is_same_v<Ch, wchar_t>)
        out.assign(1, static_cast<wchar_t>(cp));
    else if (!wideArg)
        out.assign(1, static_cast<char>(v));
    else
        out = cp == 0 ? std::string(1, '\0') : WideToUtf8(std::wstring(1, static_cast<wchar_t>(cp)));
    return true;
}

// The width counts elements of Ch, which in a narrow format are bytes, not characters. With width
// 5, "ab" becomes three blanks and "ab", or "000ab" with the '0' flag; '-' pads on the right with
// blanks and wins over '0'.
template <typename Ch> void Pad(const Spec& s, std::basic_string<Ch>& text)
{
    if (s.width < 0 || text.size() >= static_cast<std::size_t>(s.width))
        return;
    const std::size_t fill = static_cast<std::size_t>(s.width) - text.size();
    if (s.flags.find('-') != std::string::npos)
        text.append(fill, Ch(' '));
    else
        text.insert(0, fill, s.flags.find('0') != std::string::npos ? Ch('0') : Ch(' '));
}

// Copies element by element, which is right only for ASCII, such as the numbers made by snprintf.
template <typename Ch> std::basic_string<Ch> Widen(const std::string& ascii)
{
    return std::basic_string<Ch>(ascii.begin(), ascii.end());
}

// Reads an optional "n$" positional index; 0 when there is none.
template <typename Ch> int ReadPosition(const Ch*& p)
{
    // Looks ahead with q and moves p only if a '$' follows the digits. In "%08X" the digits are
    // flag and width, so p must stay in front of them.
    const Ch* q = p;
    while (IsDigit(*q))
        ++q;
    if (q != p && *q == '$')
    {
        const int n = ReadNumber(p);
        ++p; // '$'
        return n;
    }
    return 0;
}

// Width or precision: digits, or '*' (optionally "*n$") taking an integer value.
template <typename Ch> bool ReadAmount(const Ch*& p, ArgCursor& cursor, int& amount, bool& negative)
{
    // Returns magnitude and sign apart because the caller treats the sign differently: a negative
    // width means left alignment, a negative precision means none.
    negative = false;
    if (*p == '*')
    {
        ++p;
        const Arg* a = cursor.Take(ReadPosition(p));
        long long v;
        if (!a || (a->kind != Arg::Kind::Signed && a->kind != Arg::Kind::Unsigned) || !IntegerOf(*a, v))
            return false;
        // The lower limit is -INT_MAX, not INT_MIN, because the negation below would overflow for
        // INT_MIN.
        if (v < -INT_MAX || v > INT_MAX)
            return false; // no width of that size can be written
        const auto n = static_cast<int>(v);
        negative = n < 0;
        amount = n < 0 ? -n : n;
        return true;
    }
    amount = ReadNumber(p);
    return true;
}

// Appends to out as it goes, so after a false it holds a partial text that the caller has to
// discard. Values left over at the end are ignored.
template <typename Ch>
bool Format(const Ch* fmt, const Arg* args, std::size_t count, std::basic_string<Ch>& out)
{
    constexpr bool wideFamily = std::is_same_v<Ch, wchar_t>;
    ArgCursor cursor(args, count);
    const Ch* p = fmt;
    while (*p)
    {
        if (*p != '%')
        {
            out += *p++;
            continue;
        }
        ++p;
        if (*p == '%')
        {
            out += *p++;
            continue;
        }
        Spec s;
        const int position = ReadPosition(p);
        // The apostrophe is accepted but not kept, so numbers are printed without grouping. A
        // leading 0 is consumed here as a flag and never starts a width.
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0' || *p == '\'')
        {
            if (*p != '\'')
                s.flags += static_cast<char>(*p);
            ++p;
        }
        bool negative;
        if (*p == '*' || IsDigit(*p))
        {
            if (!ReadAmount(p, cursor, s.width, negative))
                return false;
            if (negative)
                s.flags += '-';
        }
        if (*p == '.')
        {
            ++p;
            // A dot with no digits after it means precision 0, so "%.s" prints nothing.
            int precision = 0;
            if (!ReadAmount(p, cursor, precision, negative))
                return false;
            s.precision = negative ? -1 : precision; // a negative precision counts as none
        }
        // Longer prefixes are tested before the single letters they begin with; otherwise "ll"
        // would be read as 'l' and leave an 'l' that is no conversion. The tests stop at the first
        // mismatch, so they do not read past the terminator.
        if (p[0] == 'I' && p[1] == '6' && p[2] == '4')
            s.bits = 64, p += 3;
        else if (p[0] == 'I' && p[1] == '3' && p[2] == '2')
            s.bits = 32, p += 3;
        else if (p[0] == 'h' && p[1] == 'h')
            s.bits = 8, s.textWidth = -1, p += 2;
        else if (p[0] == 'l' && p[1] == 'l')
            s.bits = 64, p += 2;
        else if (*p == 'h')
            s.bits = 16, s.textWidth = -1, ++p;
        else if (*p == 'l' || *p == 'w')
            s.bits = 32, s.textWidth = 1, s.longPrefix = *p == 'l', ++p;
        else if (*p == 'I' || *p == 'z' || *p == 't' || *p == 'j' || *p == 'q')
            s.bits = 64, ++p;
        else if (*p == 'L')
            ++p;
        // Only ASCII letters are conversions; a wide character must not pass for one by
        // its low byte.
        if (!*p || static_cast<std::make_unsigned_t<Ch>>(*p) > 0x7F)
            return false;
        s.conv = static_cast<char>(*p++);

        const Arg* a = nullptr;
        // A percent sign after flags or a width, as in "%5%", uses up no value and is printed
        // without padding.
        if (s.conv != '%')
        {
            a = cursor.Take(position);
            if (!a)
                return false; // fewer values than the format reads
        }
        std::basic_string<Ch> piece;
        std::string ascii;
        switch (s.conv)
        {
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            if (!FormatInteger(s, *a, ascii))
                return false;
            piece = Widen<Ch>(ascii);
            break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            if (!FormatFloat(s, *a, ascii))
                return false;
            piece = Widen<Ch>(ascii);
            break;
        case '%':
            piece = Ch('%');
            break;
        case 'p':
            piece = Widen<Ch>(PointerText(*a));
            Pad(s, piece);
            break;
        case 's':
        case 'S':
            if (!TextOf(*a, piece))
                return false;
            // Cuts before padding: "abcd" under "%6.2s" becomes four blanks and "ab". TextOf has
            // already read up to the terminator, so a text needs one even when a precision is
            // given.
            if (s.precision >= 0 && piece.size() > static_cast<std::size_t>(s.precision))
                piece.resize(static_cast<std::size_t>(s.precision));
            Pad(s, piece);
            break;
        case 'c':
        case 'C':
            if (!CharOf(s, *a, wideFamily, piece))
                return false;
            Pad(s, piece);
            break;
        default:
            // "%n" writes to memory and is refused, as the MSVC runtime does; anything
            // else is no conversion at all.
            return false;
        }
        out += piece;
    }
    return true;
}

template <typename Ch> std::basic_string<Ch> FormatOrEmpty(const Ch* fmt, const Arg* args, std::size_t count)
{
    std::basic_string<Ch> out;
    if (!Format(fmt, args, count, out))
        return {};
    // A "%c" with the value 0 puts a NUL into the text; the result ends there, so "ab%ccd" gives
    // "ab".
    const auto nul = out.find(Ch(0));
    if (nul != std::basic_string<Ch>::npos)
        out.resize(nul);
    return out;
}
} // namespace

namespace fmtdetail
{
// The Arg list holds bare pointers to the caller's texts, which have to stay alive until this
// returns.
std::wstring FormatArgs(const wchar_t* fmt, const Arg* args, std::size_t count)
{
    return FormatOrEmpty(fmt, args, count);
}

std::string FormatArgs(const char* fmt, const Arg* args, std::size_t count)
{
    return FormatOrEmpty(fmt, args, count);
}
} // namespace fmtdetail

std::wstring IntToWString(std::int32_t value)
{
    // The stream uses the global C++ locale, which the setlocale call at startup does not change;
    // its classic default writes no grouping.
    std::wostringstream s;
    s << value;
    return s.str();
}

std::wstring Int64ToWString(std::int64_t value)
{
    std::wostringstream s;
    s << value;
    return s.str();
}

// Steps from lead byte to lead byte. For the bytes 61 C3 A9 E2 82 AC and a count of 2, p goes from
// 0 to 1 to 3, and the first three bytes remain.
std::string Utf8Truncate(std::string text, std::uint32_t count)
{
    std::size_t p = 0;
    for (std::uint32_t k = 0; k < count && p < text.size(); ++k)
    {
        const auto b = static_cast<unsigned char>(text[p]);
        if (!(b & 0x80))
            p += 1;
        else if (!(b & 0x20))
            p += 2;
        else if (b & 0x10)
            p += 4;
        else
            p += 3;
    }
    // p can lie past the end when the last sequence is incomplete; resizing to it would then
    // append NULs.
    if (p < text.size())
        text.resize(p);
    return text;
}

void MessageBoxFmt(HWND owner, const wchar_t* fmt, const wchar_t* caption, UINT style, int value)
{
    // The formatted text is a temporary that lives until MessageBoxW returns.
    MessageBoxW(owner, StrFormat(fmt, value).c_str(), caption, style | MB_SYSTEMMODAL);
}

bool CopyToMaxPath(wchar_t* dest, const wchar_t* src)
{
    if (!dest)
        return false;
    // Emptied before src is looked at, so the failures below leave an empty text. For the same
    // reason src must not be dest itself.
    dest[0] = L'\0';
    if (!src)
        return false;
    const std::size_t n = std::wcslen(src);
    if (n >= static_cast<std::size_t>(MAX_PATH))
        return false;
    // n + 1 takes the terminator along; the longest accepted source has MAX_PATH - 1 characters.
    std::wmemcpy(dest, src, n + 1);
    return true;
}
