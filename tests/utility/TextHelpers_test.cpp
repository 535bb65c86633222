/*
 * Exercises the text helpers: trimming, replacing, splitting, changing case and random text. The
 * tables concentrate on inputs where a simpler implementation would differ or loop forever, such
 * as empty patterns, a zero length and replacements that contain the pattern. Replacing and
 * splitting write into an argument of the caller, so those loops prepare fresh variables for each
 * row.
 */
#include "utility/TextHelpers.h"

#include <gtest/gtest.h>

#include <set>

// Trimming runs as separate passes over both ends, consistent with the order space, tab, CR, LF,
// and does not start again. In "\t x\t" the space pass finds nothing at the ends, the tab pass
// then uncovers a space, and that space stays. "a\r\n" keeps its CR for the same reason: LF is
// removed last.
TEST(TrimText, PassesInOrder)
{
    struct Case
    {
        std::wstring text, want;
    };
    const Case cases[] = {
        {L"  a b ", L"a b"}, {L"\t x\t", L" x"}, {L"a\r\n", L"a\r"},       {L"x \n", L"x "},
        {L"", L""},          {L" \t\r\n", L""},  {L"\n\r\t a", L"\r\t a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrimText(c.text), c.want) << c.text;
    EXPECT_EQ(TrimTextAnsi("  名字 "), "名字");
}

// The second argument is a set of characters whose order does not matter, so "yx" eats all of
// "xyx". An empty set trims nothing.
TEST(TrimChars, Table)
{
    EXPECT_EQ(TrimChars(L"xxaxx", L"x"), L"a");
    EXPECT_EQ(TrimChars(L"xxaxx", L""), L"xxaxx");
    EXPECT_EQ(TrimChars(L"xyx", L"yx"), L"");
    EXPECT_EQ(TrimChars(L"", L"x"), L"");
    EXPECT_EQ(TrimCharsAnsi("页a页", "页"), "a");
}

TEST(Replace, FirstAllAndRepeated)
{
    EXPECT_EQ(ReplaceFirst(L"a.b.c", L".", L"::"), L"a::b.c");
    EXPECT_EQ(ReplaceFirst(L"abc", L"x", L"y"), L"abc");
    EXPECT_EQ(ReplaceFirst(L"abc", L"", L"y"), L"abc");

    struct Case
    {
        std::wstring text, pattern, replacement, all, repeated;
    };
    // ReplaceAll does not look again at what it has written: "///" becomes "//", one pair replaced
    // and one slash left over. ReplaceAllRepeated starts over until no pattern remains, so the
    // same part ends as "/". An empty pattern changes nothing in either.
    const Case cases[] = {
        {L"aaa", L"a", L"aa", L"aaaaaa", L"aaa"}, // repeated would never end: left alone
        {L"a//b///c", L"//", L"/", L"a/b//c", L"a/b/c"},
        {L"abc", L"", L"x", L"abc", L"abc"},
        {L"xyz", L"q", L"r", L"xyz", L"xyz"},
        {L"abab", L"ab", L"", L"", L""},
    };
    for (const auto& c : cases)
    {
        // Both functions change their first argument in place, so each gets its own copy.
        std::wstring all = c.text, repeated = c.text;
        ReplaceAll(all, c.pattern, c.replacement);
        ReplaceAllRepeated(repeated, c.pattern, c.replacement);
        EXPECT_EQ(all, c.all) << c.text;
        EXPECT_EQ(repeated, c.repeated) << c.text;
    }
}

// Each character of separators ends an item, but the jump after it is as long as the whole
// separators string. With ";|" the text "a;xb|yc" therefore loses "x" and "y" as well. Leading and
// doubled separators give empty items, one at the very end does not.
TEST(SplitText, KeepsEmptyItemsButATrailingOne)
{
    struct Case
    {
        std::wstring text, separators;
        BYTE trim;
        std::vector<std::wstring> want;
    };
    const Case cases[] = {
        {L",a,,b,", L",", 0, {L"", L"a", L"", L"b"}},
        {L"a, b ,c", L",", 1, {L"a", L"b", L"c"}},
        {L"a, b ,c", L",", 0, {L"a", L" b ", L"c"}},
        {L"", L",", 0, {}},
        {L"abc", L"", 0, {L"abc"}},
        {L"a;xb|yc", L";|", 0, {L"a", L"b", L"c"}}, // the whole separator length is skipped
        {L"ab;", L";|", 0, {L"ab"}},                // and never past the end
    };
    for (const auto& c : cases)
    {
        // The item put in beforehand shows that SplitText appends and leaves clearing to the
        // caller.
        std::vector<std::wstring> items{L"kept"};
        SplitText(c.text, c.separators, c.trim, items);
        std::vector<std::wstring> want{L"kept"};
        want.insert(want.end(), c.want.begin(), c.want.end());
        EXPECT_EQ(items, want) << c.text;
    }
}

TEST(SplitByLength, Table)
{
    struct Case
    {
        std::wstring text;
        std::size_t length;
        std::vector<std::wstring> want;
    };
    // An exact multiple of the length gives no empty item at the end, while an empty text still
    // gives one empty item. Length 0 returns the text whole, as steps of zero would not advance.
    const Case cases[] = {
        {L"0123456789", 4, {L"0123", L"4567", L"89"}},
        {L"0123", 4, {L"0123"}},
        {L"ab", 4, {L"ab"}},
        {L"", 3, {L""}},
        {L"abc", 0, {L"abc"}},
    };
    for (const auto& c : cases)
    {
        std::vector<std::wstring> items;
        SplitByLength(c.text, c.length, items);
        EXPECT_EQ(items, c.want) << c.text;
    }
}

TEST(HasWhitespace, Table)
{
    EXPECT_FALSE(HasWhitespace(L""));
    EXPECT_FALSE(HasWhitespace(L"a_b"));
    for (const wchar_t* t : {L"a b", L"a\tb", L"\r", L"x\n"})
        EXPECT_TRUE(HasWhitespace(t)) << t;
}

// Letters outside ASCII change too, in the narrow form as UTF-8 characters and not byte by byte.
// The "ß" is already lower case and stays.
TEST(ChangeCase, BeyondAscii)
{
    EXPECT_EQ(ChangeCase(L"Straße É", 1), L"straße é");
    EXPECT_EQ(ChangeCase(L"abc é ж", 0), L"ABC É Ж");
    EXPECT_EQ(ChangeCase(L"abc", 2), L"ABC"); // only 1 lowers
    EXPECT_EQ(ChangeCaseAnsi("Éa", 1), "éa");
}

TEST(RandomText, AlphabetAndLength)
{
    // 2000 characters make it practically impossible that digits, capitals or small letters are
    // missing by chance.
    const std::wstring t = RandomText(2000);
    ASSERT_EQ(t.size(), 2000u);
    std::set<int> classes;
    for (wchar_t c : t)
    {
        const bool upper = c >= L'A' && c <= L'Z', lower = c >= L'a' && c <= L'z',
                   digit = c >= L'0' && c <= L'9';
        ASSERT_TRUE(upper || lower || digit) << int(c);
        classes.insert(upper ? 0 : lower ? 1 : 2);
    }
    EXPECT_EQ(classes.size(), 3u);
    EXPECT_EQ(RandomText(0), L"");
    EXPECT_EQ(RandomTextAnsi(8).size(), 8u);
    // A generator that started from the same seed on each call would return equal texts here.
    EXPECT_NE(RandomText(32), RandomText(32));
    // The argument is an exclusive upper bound, so 7 allows 0 to 6.
    for (int i = 0; i < 200; ++i)
        ASSERT_LT(RandomNumber(7), 7u);
}
