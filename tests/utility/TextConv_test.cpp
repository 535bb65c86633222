/*
 * Checks the conversions between UTF-8, wide and narrow strings, from exact results for
 * well-formed text to the replacement of ill-formed input by U+FFFD. The bool-returning functions
 * write through an output argument and take an error string; the others return the converted text.
 */
#include "utility/TextConv.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(TextConv, RoundTripAndIllFormed)
{
    EXPECT_EQ(WideToUtf8(L"a中😀"), "a中😀");
    EXPECT_EQ(Utf8ToWide("a中😀"), L"a中😀");
    struct Case
    {
        std::string utf8;
        std::wstring want;
    };
    // A cut-off but so far valid prefix becomes one U+FFFD, so F0 9F 98 gives one. Bytes that
    // can't start or continue a sequence count singly: A0 may not follow ED, so ED A0 80 gives
    // three. Literals are split before b and A because a hex escape would swallow those letters as
    // digits.
    const Case cases[] = {
        {"a\xC3", L"a\xFFFD"}, // truncated at the end
        {"\xFF"
         "b",
         L"\xFFFD"
         L"b"}, // never a lead byte
        {"\xE4\xBD"
         "A",
         L"\xFFFD"
         L"A"},                                            // interrupted: the A survives
        {"\xED\xA0\x80", L"\xFFFD\xFFFD\xFFFD"},           // encoded surrogate
        {"\xC0\xAF", L"\xFFFD\xFFFD"},                     // overlong
        {"\xF4\x90\x80\x80", L"\xFFFD\xFFFD\xFFFD\xFFFD"}, // beyond U+10FFFF
        {"\x80\x80", L"\xFFFD\xFFFD"},                     // stray continuation bytes
        {"\xF0\x9F\x98", L"\xFFFD"},                       // truncated 4-byte sequence
        {std::string("ab\0cd", 5), L"ab"},                 // stops at the first NUL
        {"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8ToWide(c.utf8), c.want) << c.utf8;
}

TEST(TextConv, WideOutsideUnicodeBecomesReplacement)
{
    // The value 0x110000 needs a wchar_t wider than 16 bits. Each bad unit becomes EF BF BD, the
    // UTF-8 form of U+FFFD.
    const std::wstring bad{L'a', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000), L'b'};
    EXPECT_EQ(WideToUtf8(bad), "a\xEF\xBF\xBD\xEF\xBF\xBD"
                               "b");
    EXPECT_EQ(WideToUtf8(std::wstring(L"ab\0cd", 5)), "ab");
}

TEST(TextConv, CoreConversionsSucceedInEveryDirection)
{
    // The starting values are markers: empty input must still overwrite the old output, and no
    // successful call may touch err.
    std::wstring err = L"untouched";
    std::string narrow = "old";
    std::wstring wide = L"old";
    EXPECT_TRUE(Unicode2Utf8(L"", narrow, &err));
    EXPECT_EQ(narrow, "");
    EXPECT_TRUE(Utf82Unicode("", wide, &err));
    EXPECT_EQ(wide, L"");
    EXPECT_TRUE(Acsi2WideByte("é", wide, &err));
    EXPECT_EQ(wide, L"é");
    EXPECT_TRUE(WideByte2Acsi(L"é", narrow, &err));
    EXPECT_EQ(narrow, "é");
    // Ill-formed input still counts as success; the stray byte is replaced.
    EXPECT_TRUE(Acsi2Utf8("a\xFF", narrow, &err));
    EXPECT_EQ(narrow, "a\xEF\xBF\xBD");
    EXPECT_TRUE(Utf82Acsi("你好", narrow, &err));
    EXPECT_EQ(narrow, "你好");
    EXPECT_EQ(err, L"untouched");
}

TEST(TextConv, ValueConversions)
{
    EXPECT_EQ(UnicodeToUtf8String(L"€"), "€");
    EXPECT_EQ(Utf8ToUnicodeString("€"), L"€");
    EXPECT_EQ(AnsiToUtf8("naïve"), "naïve");
    EXPECT_EQ(Utf8ToAnsi("naïve"), "naïve");
    EXPECT_EQ(AnsiToWide("naïve"), L"naïve");
    EXPECT_EQ(WideToAnsi(L"naïve"), "naïve");
    EXPECT_EQ(ToWString(std::string("x€")), L"x€");
    EXPECT_EQ(ToWString(std::wstring(L"x€")), L"x€");
    EXPECT_EQ(ExceptionText(std::runtime_error("失败")), L"失败");
    EXPECT_EQ(ExceptionTextUtf8(std::runtime_error("bad \xFF")), L"bad \xFFFD");
}
