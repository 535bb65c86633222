/*
 * Converts bytes and text encodings, splits text, takes paths apart and picks free output names.
 * Most functions are independent and keep no state; the exceptions are the lock in
 * MakeUniqueOutputPath and the counter in NextSerialText. The path functions share one separator
 * search, and MakeUniqueOutputPath relies on how the wide folder and title functions divide a
 * path. The narrow and wide versions differ in what they keep, so one cannot replace the other.
 */
#include "utility/StringUtil.h"

#include "utility/FilePath.h"
#include "utility/TextConv.h"
#include "utility/TextFormat.h"
#include "utility/UrlCode.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <sys/stat.h>

namespace
{
// The zero at the end of the array terminates the set for find_last_of, which takes a plain
// character pointer here; it is not a separator itself. Gives npos when the path has none.
template <typename Str> std::size_t LastSeparator(const Str& path)
{
    using Ch = typename Str::value_type;
    const Ch seps[] = {Ch('\\'), Ch('/'), Ch(0)};
    return path.find_last_of(seps);
}

bool FileExists(const std::wstring& path)
{
    struct stat st;
    return stat(WideToUtf8(path).c_str(), &st) == 0;
}
} // namespace

std::uint32_t BytesToUInt32(const unsigned char* bytes, int order)
{
    if (!bytes)
        return 0;
    // Bytes 01 02 03 04 give 0x04030201 here and 0x01020304 below. Each byte is widened to
    // unsigned before the shift, so a high top byte cannot overflow a signed int.
    if (order == -1)
        return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
               std::uint32_t(bytes[3]) << 24;
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 |
           std::uint32_t(bytes[3]);
}

bool IsNonUtf8Text(const std::string& text)
{
    return !IsUtf8Text(text);
}

std::vector<std::wstring> SplitByDelims(const std::wstring& text, const std::wstring& delims)
{
    std::vector<std::wstring> items;
    if (delims.empty())
        return items;
    std::size_t start = 0;
    std::size_t pos = text.find_first_of(delims);
    if (pos == std::wstring::npos)
    {
        items.push_back(text);
        return items;
    }
    while (start < text.size() && (pos = text.find_first_of(delims, start)) != std::wstring::npos)
    {
        items.push_back(text.substr(start, pos - start));
        // With ", " as delimiters, "a, b" is cut at 1 and goes on at 3, giving "a" and "b". For
        // "a," the start becomes 3, past the size of 2, which ends the loop and leaves an empty
        // last item.
        start = pos + delims.size();
    }
    // What follows the last delimiter; nothing is read when the skip ran past the end.
    items.push_back(start < text.size() ? text.substr(start) : std::wstring());
    return items;
}

std::wstring MakeUniqueOutputPath(const std::wstring& path, BYTE convert)
{
    // Held from the first existence test until the file is created, so two threads here cannot
    // settle on the same free name.
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    const std::wstring suffix = convert == 1 ? L"_convert" : L"";
    // The extension is the file name's own: a dot in a folder name is no extension.
    const std::wstring folder = PathFolderW(path);
    // Works because PathFolderW keeps the separator and gives an empty text without one: its
    // length is exactly where the name starts.
    const std::wstring name = path.substr(folder.size());
    const auto dot = name.rfind(L'.');
    const std::wstring ext = dot == std::wstring::npos ? L"" : name.substr(dot);
    const std::wstring title = PathTitleW(path);

    std::wstring candidate = path;
    // The number lags one behind i: i = 0 adds none, i = 1 adds "0", i = 2 adds "1". The original
    // path is tested before the suffix is ever used.
    for (std::int32_t i = 0; FileExists(candidate) && i < 0x7FFFFFFF; ++i)
        candidate = folder + title + suffix + (i > 0 ? IntToWString(i - 1) : L"") + ext;
    std::FILE* f = std::fopen(WideToUtf8(candidate).c_str(), "wb");
    if (!f)
        return {};
    std::fclose(f);
    return candidate;
}

std::uint64_t GetFileSize64(const std::wstring& pattern)
{
    std::string first;
    struct stat st;
    // Only a regular file counts, so a folder as the first match gives 0, the same as no match or
    // an empty file.
    if (!FindFirstWildcardMatch(WideToUtf8(pattern), first) || stat(first.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

std::wstring FormatFileSize(std::int64_t bytes)
{
    if (bytes < 0)
        return {};
    static const wchar_t* const units[] = {L"B", L"KB", L"MB", L"GB"};
    auto value = static_cast<double>(bytes);
    std::size_t unit = 0;
    // Stops at the last unit: 1536 becomes "1.50 KB", while 1024 GB stays "1024.00 GB".
    while (value >= 1024 && unit + 1 < std::size(units))
    {
        value /= 1024;
        ++unit;
    }
    return StrFormat(L"%.2f %s", value, units[unit]);
}

std::string WideToOemStr(const std::wstring& text)
{
    return WideToAnsi(text);
}
std::string WideToUtf8Str(const std::wstring& text)
{
    return WideToUtf8(text);
}
std::wstring OemToWideStr(const std::string& text)
{
    return AnsiToWide(text);
}
std::wstring Utf8ToWideStr(const std::string& text)
{
    return Utf8ToWide(text);
}
std::string OemToUtf8Str(const std::string& text)
{
    return WideToUtf8Str(OemToWideStr(text));
}
std::string Utf8ToOemStr(const std::string& text)
{
    return WideToOemStr(Utf8ToWideStr(text));
}

char* NewCharText(int c)
{
    // The parentheses zero the array, which ends the text after its single character.
    char* text = new char[4]();
    text[0] = static_cast<char>(c & 0xFF);
    return text;
}

std::string PathExtA(const std::string& path)
{
    const auto dot = path.rfind('.');
    const auto sep = LastSeparator(path);
    // A last dot before the last separator belongs to a folder: "a.b/c" has no extension.
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep))
        return {};
    return path.substr(dot + 1);
}

std::string PathFolderA(const std::string& path)
{
    const auto sep = LastSeparator(path);
    return sep == std::string::npos ? path : path.substr(0, sep);
}

std::string PathTitleA(const std::string& path)
{
    const auto sep = LastSeparator(path);
    // The separator stays in the title: "dir/a.txt" gives "/a.txt", where PathTitleW gives "a".
    const std::size_t start = sep == std::string::npos ? 0 : sep;
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep))
        return path.substr(start);
    return path.substr(start, dot - start);
}

std::wstring PathExtW(const std::wstring& path)
{
    const auto dot = path.rfind(L'.');
    return dot == std::wstring::npos ? std::wstring() : path.substr(dot + 1);
}

std::wstring PathTitleW(const std::wstring& path)
{
    const auto sep = LastSeparator(path);
    std::wstring name = sep == std::wstring::npos ? path : path.substr(sep + 1);
    const auto dot = name.rfind(L'.');
    if (dot != std::wstring::npos)
        name.resize(dot);
    return name;
}

std::wstring PathFolderW(const std::wstring& path)
{
    const auto sep = LastSeparator(path);
    return sep == std::wstring::npos ? std::wstring() : path.substr(0, sep + 1);
}

std::wstring NextSerialText()
{
    // The atomic increment gives threads calling at the same time different numbers.
    static std::atomic<std::int32_t> counter{0};
    return IntToWString(counter.fetch_add(1));
}
