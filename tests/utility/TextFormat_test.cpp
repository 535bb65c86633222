/*
 * Checks printf-style formatting that follows MSVC rules on a platform whose C library has other
 * ones, together with the small helpers around it: integers to text, cutting UTF-8 by characters,
 * a formatted message box and a bounded path copy. Most tests hold inputs and expected texts side
 * by side in a local table and compare them in a loop. The message box test installs its own
 * handler through a static call and has to clear it again, because that handler refers to a list
 * on the test's stack.
 */
#include "platform/win/MessageBox.h"
#include "utility/TextFormat.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <limits>
#include <vector>

// In the wide form %s stands for wide text and %S for narrow text, as MSVC has it, while glibc's
// own wide printf reads %s as narrow. Values may be C strings or string objects.
TEST(StrFormat, MsvcConventionsReachGlibc)
{
    struct Case
    {
        std::wstring got, want;
    };
    const std::wstring path = L"/tmp/文件.txt";
    // Precision cuts before width pads: [%5.2s] takes "ab" from "abcdef" and then puts three
    // spaces before it. A negative or '-' width pads on the right. "%5%" uses up no value and
    // prints one percent sign. For %d the value 0x100000005 is cut to its low 32 bits, which gives
    // 5.
    const Case cases[] = {
        {StrFormat(L"Err:FileRead,%s", path.c_str()), L"Err:FileRead,/tmp/文件.txt"},
        {StrFormat(L"Err:FileRead,%s", path), L"Err:FileRead,/tmp/文件.txt"},
        {StrFormat(L"%S|%hs", "ab", "c"), L"ab|c"},
        {StrFormat(L"%S", std::string("中")), L"中"},
        {StrFormat(L"%I64i,%I64u", static_cast<long long>(-5), 7ULL), L"-5,7"},
        {StrFormat(L"%I64d", INT64_MIN), L"-9223372036854775808"},
        {StrFormat(L"[%5.2s]", L"abcdef"), L"[   ab]"},
        {StrFormat(L"[%-5s]", L"ab"), L"[ab   ]"},
        {StrFormat(L"[%*d|%-*d]", 4, 7, 3, 8), L"[   7|8  ]"},
        {StrFormat(L"[%.*s]", 3, L"abcdef"), L"[abc]"},
        {StrFormat(L"[%05d|%+d|%.3d]", 42, 5, 7), L"[00042|+5|007]"},
        {StrFormat(L"%c%C", L'é', 'x'), L"éx"},
        {StrFormat(L"100%% %d", 3), L"100% 3"},
        {StrFormat(L"%d%5%", 3), L"3%"},
        {StrFormat(L"Err:%d,%s,%s", 5, L"键", L"值"), L"Err:5,键,值"},
        {StrFormat(L"%.2f %s", 1.5, L"KB"), L"1.50 KB"},
        {StrFormat(L"%.4d%.2d%.2d", 2024, 3, 9), L"20240309"},
        // MSVC's long is 32 bits: a DWORD or HRESULT under %lx reads 32 bits.
        {StrFormat(L"0x%08lx", static_cast<std::uint32_t>(0x80004005u)), L"0x80004005"},
        {StrFormat(L"%ld", -1), L"-1"},
        {StrFormat(L"%lx", -1), L"ffffffff"},
        {StrFormat(L"%lu", 1UL << 40), L"1099511627776"}, // a long of this platform keeps its width
        {StrFormat(L"%d", 0x100000005LL), L"5"},          // read at the size the conversion names
        {StrFormat(L"%08x", -1), L"ffffffff"},
        {StrFormat(L"%u", 4294967295u), L"4294967295"},
        {StrFormat(L"%Iu", static_cast<std::size_t>(1) << 40), L"1099511627776"},
        {StrFormat(L"%p", reinterpret_cast<void*>(0xABCDEF)), L"0000000000ABCDEF"},
        {StrFormat(L"%2$s-%1$s", L"a", L"b"), L"b-a"},
        // A value of the wrong width is converted, not misread.
        {StrFormat(L"%I64d", 12), L"12"},
        {StrFormat(L"%s", "narrow"), L"narrow"},
        {StrFormat(L"%s", static_cast<const wchar_t*>(nullptr)), L"(null)"},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports each failing row.
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want);
}

// The narrow form mirrors the wide one: %S and %C now take the wide value, which comes out as
// UTF-8.
TEST(StrFormat, NarrowForm)
{
    struct Case
    {
        std::string got, want;
    };
    // [%4.1f] rounds 2.26 to "2.3", three characters, and pads it to four.
    const Case cases[] = {
        {StrFormat("%s=%S", "k", L"值"), "k=值"},
        {StrFormat("%s", std::wstring(L"宽")), "宽"},
        {StrFormat("%I64i|%d", -3LL, 9), "-3|9"},
        {StrFormat("%C|%c", L'中', 'a'), "中|a"},
        {StrFormat("[%4.1f]", 2.26), "[ 2.3]"},
        {StrFormat("ExceptionCode:0x%08x,SysName:%s", 0xC0000005u, "Debian"),
         "ExceptionCode:0xc0000005,SysName:Debian"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want);
}

// Without values the format is not interpreted at all, so text that merely contains percent signs,
// such as a URL, passes through whole. "%%s stays" keeps both signs here, whereas "100%% %d" with
// a value turns them into one.
TEST(StrFormat, FormatAloneIsReturnedUnchanged)
{
    const wchar_t* wide[] = {L"%%s stays", L"%s", L"100%", L"http://h/a%41b%2", L""};
    for (const wchar_t* f : wide)
        EXPECT_EQ(StrFormat(f), f);
    EXPECT_EQ(StrFormat("%d%%"), "%d%%");
    // The cast gives the null a character type and so picks the wide form; a null format yields
    // empty text.
    EXPECT_EQ(StrFormat(static_cast<const wchar_t*>(nullptr)), L"");
}

// A format that cannot be carried out yields empty text as a whole, not the part before the
// failing conversion: "abc%" does not give "abc". A caller cannot tell this from a format that
// rightly produces nothing, such as %s with an empty string.
TEST(StrFormat, UnformattableOrEmptyGivesEmptyText)
{
    int written = 0;
    // The escape \x164 is a single wide character whose low byte 0x64 is 'd', so a parser that
    // narrows characters would take it for %d. A negative '*' width means left alignment by its
    // absolute value, and INT_MIN has no positive counterpart in an int.
    const std::wstring cases[] = {
        StrFormat(L"%s %s", L"only one"), // fewer values than conversions
        StrFormat(L"abc%", 1),            // a format that ends inside a conversion
        StrFormat(L"%y", 1),              // no such conversion
        StrFormat(L"%\x164", 1),          // not %d by its low byte
        StrFormat(L"%*d", INT_MIN, 1),
        StrFormat(L"%n", &written), // writes memory: refused
        StrFormat(L"%s", 5),        // a number is no text
        StrFormat(L"%s", L""),      // produces nothing
        StrFormat(L"%d", 1e300),    // a real with no 64-bit integer value
        StrFormat(L"%x", std::numeric_limits<double>::quiet_NaN()),
    };
    for (const auto& got : cases)
        EXPECT_EQ(got, L"");
    // Had %n been carried out, it would have stored a character count here.
    EXPECT_EQ(written, 0);
}

// Lengths well beyond usual fixed buffers show that the result grows with the text. The last line
// gets its 10000 characters from the width alone: 9999 spaces and one digit.
TEST(StrFormat, LongTextIsNotCut)
{
    const std::wstring big(10000, L'字');
    EXPECT_EQ(StrFormat(L"<%s>", big), L"<" + big + L">");
    const std::string bigNarrow(10000, 'n');
    EXPECT_EQ(StrFormat("%s", bigNarrow), bigNarrow);
    EXPECT_EQ(StrFormat(L"%10000d", 1).size(), 10000u);
}

// %c with 0 puts a NUL in the middle of the text, and the result is cut there. The comparison
// would notice a longer string, since std::string compares its full size with the literal's length
// of 1.
TEST(StrFormat, ResultEndsAtFirstNul)
{
    EXPECT_EQ(StrFormat(L"a%cb", 0), L"a");
    EXPECT_EQ(StrFormat("a%cb", 0), "a");
}

// The smallest values matter most: their magnitude does not fit the same signed type, so a
// conversion that negates first would overflow.
TEST(IntToWString, Decimal)
{
    EXPECT_EQ(IntToWString(INT32_MIN), L"-2147483648");
    EXPECT_EQ(IntToWString(1234567), L"1234567");
    EXPECT_EQ(Int64ToWString(0), L"0");
    EXPECT_EQ(Int64ToWString(INT64_MIN), L"-9223372036854775808");
    EXPECT_EQ(Int64ToWString(INT64_MAX), L"9223372036854775807");
}

TEST(Utf8Truncate, CountsCharactersByLeadBytes)
{
    const std::string four = "中文名字"; // 12 bytes
    struct Case
    {
        std::string text;
        std::uint32_t count;
        std::string want;
    };
    // Two characters of the Chinese text are two leads with two following bytes each, hence 6 of
    // the 12 bytes. The four bytes from F0 count as one character, so a count of 2 keeps "a" and
    // all of them but drops "b". That literal is split because "\x80b" would be read as one longer
    // hex escape.
    const Case cases[] = {
        {"", 5, ""},
        {"abc", 0, ""},
        {"abc", 20, "abc"},
        {"abc", 2, "ab"},
        {four, 2, four.substr(0, 6)},
        {four, 4, four},
        {"a\xF0\x9F\x98\x80"
         "b",
         2, "a\xF0\x9F\x98\x80"},
        {"ab\xE4\xB8", 3, "ab\xE4\xB8"}, // last lead announces more bytes than remain
        {"\xC3\xA9x", 1, "\xC3\xA9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8Truncate(c.text, c.count), c.want) << c.text << " / " << c.count;
}

TEST(MessageBoxFmt, FormatsAndIsAlwaysSystemModal)
{
    std::vector<MessageBoxService::Call> calls;
    MessageBoxService::SetHandler(
        [&](const MessageBoxService::Call& c)
        {
            calls.push_back(c);
            return IDNO;
        });
    // The requested type gets MB_SYSTEMMODAL added to it. In the second call the flag is already
    // there and the type stays as it is; -1 under %u prints as 4294967295.
    MessageBoxFmt(nullptr, L"ErrorCode:%u", L"GetLocalTimeValue", MB_ICONERROR, 22);
    MessageBoxFmt(nullptr, L"ErrorCode:%u", L"GetLocalTimeValue", MB_SYSTEMMODAL, -1);
    // The handler holds a reference to calls, so it is removed before the list goes out of scope,
    // and also before the ASSERT below, which may leave the test early.
    MessageBoxService::SetHandler({});
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].text, L"ErrorCode:22");
    EXPECT_EQ(calls[0].caption, L"GetLocalTimeValue");
    EXPECT_EQ(calls[0].type, static_cast<UINT>(MB_ICONERROR | MB_SYSTEMMODAL));
    EXPECT_EQ(calls[1].text, L"ErrorCode:4294967295");
    EXPECT_EQ(calls[1].type, MB_SYSTEMMODAL);
}

TEST(CopyToMaxPath, CopiesWhatFitsAndRefusesTheRest)
{
    // Eight characters more than the function may use, filled with '#', make a write beyond
    // MAX_PATH visible without leaving the array.
    wchar_t dest[MAX_PATH + 8];
    std::fill(std::begin(dest), std::end(dest), L'#');
    // The longest text that fits: 259 characters and the terminator fill the 260 places exactly.
    const std::wstring fits(MAX_PATH - 1, L'a');
    EXPECT_TRUE(CopyToMaxPath(dest, fits.c_str()));
    EXPECT_EQ(std::wstring(dest), fits);

    std::fill(std::begin(dest), std::end(dest), L'#');
    // One character more would need 261 places. The text is refused, not shortened, and the
    // destination becomes an empty string.
    const std::wstring tooLong(MAX_PATH, L'b');
    EXPECT_FALSE(CopyToMaxPath(dest, tooLong.c_str()));
    EXPECT_EQ(dest[0], L'\0');
    EXPECT_EQ(dest[MAX_PATH], L'#'); // nothing written past the 260 characters
    EXPECT_FALSE(CopyToMaxPath(dest, nullptr));
}
