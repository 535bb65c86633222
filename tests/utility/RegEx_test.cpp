/*
 * Runs CRegExW and CRegExA on small texts to pin down how a search reports its outcome. Matches
 * come back through an output argument and success through the return value, while a bad or
 * runaway expression leaves its reason in the object's error text instead of throwing. fetchAll
 * collects a row for each match, fetch gives the parts of one match, and fetchGroup reduces a
 * match to a single string.
 */
#include "utility/RegEx.h"

#include <gtest/gtest.h>

using Matches = std::vector<std::vector<std::wstring>>;

TEST(CRegEx, FetchAllGivesEveryMatchWithItsGroups)
{
    struct Case
    {
        const wchar_t* expression;
        const wchar_t* text;
        Matches want;
    };
    // Each row holds the whole match first and then its groups. A group that took no part still
    // gets an empty entry: "a" against (a)(b)? gives a, a and "", so the columns keep their
    // positions.
    const Case cases[] = {
        {L"(a)(b)?", L"a ab", {{L"a", L"a", L""}, {L"ab", L"a", L"b"}}},
        {L"(\\d+)-(\\w+)", L"1-x, 22-中文", {{L"1-x", L"1", L"x"}, {L"22-中文", L"22", L"中文"}}},
        // Empty matches move on by one character instead of looping at one place.
        {L"x*", L"abx", {{L""}, {L""}, {L"x"}, {L""}}},
        {L"^", L"abc", {{L""}}},
    };
    for (const auto& c : cases)
    {
        CRegExW re;
        Matches got;
        EXPECT_TRUE(re.fetchAll(got, c.expression, c.text)) << c.expression;
        EXPECT_EQ(got, c.want) << c.expression;
        EXPECT_STREQ(re.GetErrText(), L"");
    }
}

TEST(CRegEx, NothingToSearchLeavesTheOutputAlone)
{
    CRegExW re;
    const Matches before = {{L"kept"}};
    struct Case
    {
        const wchar_t* expression;
        const wchar_t* text;
    };
    for (const Case c : {Case{L"a", L""}, Case{L"", L"abc"}})
    {
        Matches out = before;
        EXPECT_FALSE(re.fetchAll(out, c.expression, c.text));
        EXPECT_EQ(out, before);
    }
    // Unlike empty input, which is turned away before the output is touched, a search that finds
    // nothing has already dropped the old rows.
    Matches out = before;
    EXPECT_FALSE(re.fetchAll(out, L"z", L"abc"));
    EXPECT_TRUE(out.empty()) << "a search that ran clears the output";
}

TEST(CRegEx, BadExpressionsBecomeErrorTexts)
{
    for (const wchar_t* bad : {L"(a", L"a)", L"[z-a]", L"a{2,1}", L"*"})
    {
        CRegExW wide;
        Matches out;
        EXPECT_FALSE(wide.fetchAll(out, bad, L"aaa")) << bad;
        // rfind with position 0 is a prefix test. The prefix is 28 characters long, so the size
        // check below proves that more text comes after it.
        EXPECT_EQ(std::wstring(wide.GetErrText()).rfind(L"fetch boost::bad_expression ", 0), 0u)
            << bad << " gave " << wide.GetErrText();
        EXPECT_GT(std::wstring(wide.GetErrText()).size(), 28u) << "Boost's own text follows";
    }
    CRegExA narrow;
    std::vector<std::string> parts{"kept"};
    EXPECT_FALSE(narrow.fetch(parts, "(x", "x"));
    EXPECT_EQ(std::wstring(narrow.LastErrText()).rfind(L"fetch boost::bad_expression ", 0), 0u);
    EXPECT_EQ(narrow.fetchGroup("(x", "x", 0, ","), "");
}

TEST(CRegEx, RunawayBacktrackingIsAnErrorNotAHang)
{
    // Boost gives up with a runtime error that is no regex_error: it names the function.
    CRegExA narrow;
    std::vector<std::string> parts;
    // Forty a's without a b make the nested stars try a huge number of splits before they could
    // fail.
    EXPECT_FALSE(narrow.fetch(parts, "(a*)*b", std::string(40, 'a')));
    std::wstring text = narrow.GetErrText();
    EXPECT_EQ(text.rfind(L"boost::exception ", 0), 0u) << text;
    EXPECT_NE(text.find(L"CRegEx<"), std::wstring::npos) << text;
    EXPECT_NE(text.find(L"fetch"), std::wstring::npos) << text;

    CRegExW wide;
    Matches out;
    EXPECT_FALSE(wide.fetchAll(out, L"(x+x+)+y", std::wstring(40, L'x')));
    text = wide.GetErrText();
    EXPECT_EQ(text.rfind(L"boost::exception ", 0), 0u) << text;
    EXPECT_NE(text.find(L"fetchAll"), std::wstring::npos) << text;
}

TEST(CRegEx, FetchAndFetchGroupOnNarrowText)
{
    CRegExA re;
    std::vector<std::string> parts;
    const std::string header = "attachment; filename=\"报告 1.pdf\"; size=10";
    ASSERT_TRUE(re.fetch(parts, "filename=\"([^\"]+)\"", header));
    EXPECT_EQ(parts, (std::vector<std::string>{"filename=\"报告 1.pdf\"", "报告 1.pdf"}));

    struct Case
    {
        int index;
        std::string want;
    };
    // Index -1 joins the whole match and its groups with the separator, and 0 is the whole match
    // alone. This expression has two groups, so 3 is past the end and gives an empty string, as
    // does -2.
    const Case cases[] = {{-1, "x-y,x,y"}, {0, "x-y"}, {2, "y"}, {3, ""}, {-2, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(re.fetchGroup("(\\w)-(\\w)", "  x-y ", c.index, ","), c.want) << c.index;
    EXPECT_EQ(re.fetchGroup("q", "abc", -1, ","), "");
}
