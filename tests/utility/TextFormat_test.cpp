#include "utility/TextConv.h"
#include "utility/TextFormat.h"

#include <gtest/gtest.h>

TEST(StrFormat, MsvcConventionsReachGlibc)
{
    struct Case
    {
        std::wstring got, want;
    };
    const std::wstring path = L"/tmp/文件.txt";
    const Case cases[] = {
        {StrFormat(L"Err:FileRead,%s", path.c_str()), L"Err:FileRead,/tmp/文件.txt"},
        {StrFormat(L"%S|%hs", "ab", "c"), L"ab|c"},
        {StrFormat(L"%I64i,%I64u", static_cast<long long>(-5), 7ULL), L"-5,7"},
        {StrFormat(L"[%5.2s]", L"abcdef"), L"[   ab]"},
        {StrFormat(L"%c%C", L'é', 'x'), L"éx"},
        {StrFormat(L"100%% %d", 3), L"100% 3"},
        {StrFormat(L"%%s stays"), L"%%s stays"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want);
    EXPECT_EQ(StrFormat("%s=%S", "k", L"值"), "k=值");
}

TEST(TextConv, RoundTripAndIllFormed)
{
    EXPECT_EQ(WideToUtf8(L"a中😀"), "a中😀");
    EXPECT_EQ(Utf8ToWide("a中😀"), L"a中😀");
    EXPECT_EQ(Utf8ToWide("a\xC3"), L"a\xFFFD");
    EXPECT_EQ(Utf8ToWide("\xFF" "b"), L"\xFFFD" L"b");
    EXPECT_EQ(Utf8ToWide("\xED\xA0\x80"), L"\xFFFD");
}
