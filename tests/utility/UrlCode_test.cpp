/*
 * Checks percent-encoding in both directions and what is built from it: normalising a URL,
 * decoding to UTF-8 and joining a query string. Decoding deliberately leaves some escapes alone,
 * and encoding with the keep flag leaves complete escapes alone, so the two can run one after the
 * other without changing a URL's meaning.
 */
#include "utility/UrlCode.h"

#include <gtest/gtest.h>

TEST(UrlEncode, UnderBothFlags)
{
    struct Case
    {
        std::string text;
        BYTE keep;
        std::string want;
    };
    // With keep set to 1 the characters / ? = & and complete escapes pass through. "%41" then
    // stays, while "a%4" and "%zz" are no escapes and get their percent sign encoded as %25. A
    // space becomes %20, not a plus.
    const Case cases[] = {
        {"a b+c", 0, "a%20b%2Bc"},
        {"a b+c", 1, "a%20b%2Bc"},
        {"~", 1, "%7E"},
        {"\xC3\xA9", 0, "%C3%A9"},
        {"/p?x=1&y=%41", 1, "/p?x=1&y=%41"},
        {"/p?x=1&y=%41", 0, "%2Fp%3Fx%3D1%26y%3D%2541"},
        {"/p", 2, "%2Fp"}, // only 1 sets the flag
        {"100%", 0, "100%25"},
        {"100%", 1, "100%25"},
        {"a%4", 1, "a%254"},
        {"%zz", 1, "%25zz"},
        {"%4g", 1, "%254g"},
        {"._-*AZaz09", 0, "._-*AZaz09"},
        {std::string("a\0b", 3), 0, "a%00b"},
        {"", 1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UrlEncode(c.text, c.keep), c.want) << c.text << " keep=" << int(c.keep);
}

// A plus becomes a space, so %2B must stay escaped or it could no longer be told apart. %3d, %26
// and %2F stay as well, in the letter case they came in, and so does %41, while %7e is decoded.
// Broken escapes are copied as they are.
TEST(UrlDecode, KeepsMeaningfulEscapes)
{
    struct Case
    {
        std::string text, want;
    };
    const Case cases[] = {
        {"a+b%20c%41", "a b c%41"},
        {"x%2By", "x%2By"}, // an escaped plus stays a plus
        {"%3d%26%2F%7e", "%3d%26%2F~"},
        {"%e4%bd%a0", "\xE4\xBD\xA0"},
        {"50%", "50%"},
        {"%4", "%4"},
        {"%g1", "%g1"},
        {"%00x", std::string("\0x", 2)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UrlDecode(c.text), c.want) << c.text;
}

TEST(NormalizeUrl, DecodesThenEncodesWithTheFlag)
{
    struct Case
    {
        std::string url;
        BYTE keep;
        std::string want;
    };
    // Decoding turns "x+y" into "x y", and encoding writes the space as %20. Escapes that are
    // decoded come back with capital digits: %e4 returns as %E4.
    const Case cases[] = {
        {"/a b?q=x+y", 1, "/a%20b?q=x%20y"},
        {"/a b?q=x%2By", 1, "/a%20b?q=x%2By"},
        {"/%e4%bd%a0", 1, "/%E4%BD%A0"},
        {"/p?x=%41&y=%3D", 1, "/p?x=%41&y=%3D"},
        {"http://h/%C3%A9?v=1", 1, "http://h/%C3%A9?v=1"},
        // Bytes that are no UTF-8 are read in the ANSI page, which is UTF-8 here.
        {"/\xC4\xE3", 1, "/%EF%BF%BD%EF%BF%BD"},
        {"/a", 0, "%2Fa"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormalizeUrl(c.url, c.keep), c.want) << c.url;
}

// %ff decodes to a byte that cannot stand in UTF-8, so the conversion puts U+FFFD in its place,
// the bytes EF BF BD.
TEST(UrlDecodeToUtf8, ConvertsOnlyWhatIsNotUtf8)
{
    EXPECT_EQ(UrlDecodeToUtf8("%e4%bd%a0+x"), "你 x");
    EXPECT_EQ(UrlDecodeToUtf8("%ff"), "\xEF\xBF\xBD");
    EXPECT_EQ(UrlDecodeToUtf8("plain"), "plain");
}

// The map sorts by key, so "a" comes before "b" whatever the order of insertion. The flag 1
// encodes the values, including slashes. Without any pairs the URL still gets its question mark.
TEST(BuildQueryString, InKeyOrder)
{
    const std::map<std::string, std::string> query{{"b", "2"}, {"a", "x y"}};
    EXPECT_EQ(BuildQueryString(query, 1), "a=x%20y&b=2");
    EXPECT_EQ(BuildQueryString(query, 0), "a=x y&b=2");
    EXPECT_EQ(BuildQueryString({}, 1), "");
    EXPECT_EQ(BuildQueryString({{"", ""}, {"k", "a/b"}}, 1), "=&k=a%2Fb");
    EXPECT_EQ(BuildUrlWithQuery("http://h/p", query, 1), "http://h/p?a=x%20y&b=2");
    EXPECT_EQ(BuildUrlWithQuery("http://h/p", {}, 1), "http://h/p?");
}

TEST(IsUtf8Text, Table)
{
    struct Case
    {
        std::string text;
        bool want;
    };
    // Plain ASCII gives false: at least one multi-byte sequence is required. Only the pattern of
    // lead and following bytes is checked, so the overlong C0 AF and the surrogate ED A0 80 pass,
    // though strict UTF-8 excludes both.
    const Case cases[] = {
        {"abc", false},
        {"", false},
        {"\xC3\xA9", true},
        {"\xC3", false},
        {"\x80", false},
        {"\xE4\xBD\xA0"
         "A",
         true},
        {"\xC3"
         "A",
         false},
        {"\xC0\xAF", true},
        {"\xED\xA0\x80", true},
        {"\xF8\x80\x80\x80\x80", true},
        {"\xFE\x80\x80\x80\x80", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsUtf8Text(c.text), c.want) << c.text;
}
