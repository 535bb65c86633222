/*
 * Checks how CCmdArgParser sorts a command line into options with values, bare flags and
 * positionals. Each table row is parsed by a parser that has already handled another command line,
 * then compared as a whole and name by name. Values are read both through Get, whose stream is
 * failed when there is no value, and through ReadOptionText, so the two must agree. The second
 * test covers the token rules that the sorting rests on.
 */
#include "prepagent/CmdArgParser.h"

#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace
{
struct Lookup
{
    std::wstring name;
    std::optional<std::wstring> value; // nullopt: the stream is failed
};

struct Case
{
    const char* what;
    std::vector<std::wstring> argv;
    // Names to ask for, with or without dashes; these need not cover all the options in argv.
    std::vector<Lookup> lookups;
    // Options that got no value, without their leading dashes.
    std::set<std::wstring> flags;
    std::vector<std::wstring> positionals;
};
} // namespace

TEST(CmdArgParser, ArgumentVectors)
{
    // An option takes the next token as its value unless that token is an option too: "--type
    // --name x" gives the flag type and name = x. Tokens starting with a number are not options,
    // so "--serial -5" stores -5. With "-0.5 -5abc --x -5abc", the first -5abc follows no option
    // and is positional, while the second belongs to x. A repeated option still uses up its token:
    // b in "--name a --name b" is neither stored nor positional.
    const Case cases[] = {
        {"two tokens", {L"agent", L"--type", L"createrule"},
         {{L"type", L"createrule"}, {L"--type", L"createrule"}, {L"-type", L"createrule"}}, {}, {L"agent"}},
        {"one dash", {L"agent", L"-type", L"createrule"}, {{L"type", L"createrule"}, {L"--type", L"createrule"}},
         {}, {L"agent"}},
        {"equals sign", {L"agent", L"--type=createrule"}, {{L"type", L"createrule"}, {L"--type", L"createrule"}},
         {}, {L"agent"}},
        {"a value with blanks arrives whole",
         {L"agent", L"--type", L"stopserver", L"--name", L"Apple Mobile Device Service"},
         {{L"name", L"Apple Mobile Device Service"}, {L"type", L"stopserver"}}, {}, {L"agent"}},
        {"a number is never an option", {L"agent", L"--serial", L"-5"}, {{L"serial", L"-5"}}, {}, {L"agent"}},
        {"numbers with tails are plain tokens", {L"agent", L"-0.5", L"-5abc", L"--x", L"-5abc"},
         {{L"x", L"-5abc"}, {L"5abc", std::nullopt}}, {}, {L"agent", L"-0.5", L"-5abc"}},
        {"leading blanks before a number", {L"agent", L" -5", L"--t"}, {{L"t", std::nullopt}}, {L"t"},
         {L"agent", L" -5"}},
        {"an option before an option is a flag", {L"agent", L"--type", L"--name", L"x"},
         {{L"type", std::nullopt}, {L"name", L"x"}}, {L"type"}, {L"agent"}},
        {"the first value wins", {L"agent", L"--name", L"a", L"--name", L"b", L"--name=c"}, {{L"name", L"a"}}, {},
         {L"agent"}},
        {"names are case-sensitive", {L"agent", L"--Type", L"x"}, {{L"type", std::nullopt}, {L"Type", L"x"}}, {},
         {L"agent"}},
        {"an empty value counts as given", {L"agent", L"--path="}, {{L"path", L""}}, {}, {L"agent"}},
        {"a trailing option is a flag", {L"agent", L"--name", L"x", L"--type"},
         {{L"type", std::nullopt}, {L"name", L"x"}}, {L"type"}, {L"agent"}},
        {"the program path is positional", {L"/opt/vnsm/PrepAgent"}, {{L"type", std::nullopt}}, {},
         {L"/opt/vnsm/PrepAgent"}},
        {"only the first equals sign splits", {L"agent", L"--a=b=c", L"--d==e"}, {{L"a", L"b=c"}, {L"d", L"=e"}},
         {}, {L"agent"}},
        {"a value token is used up", {L"agent", L"--name", L"x", L"y"}, {{L"name", L"x"}}, {}, {L"agent", L"y"}},
        {"dashes only keep their dashes", {L"agent", L"--", L"x", L"-"}, {{L"--", L"x"}}, {L"-"}, {L"agent"}},
        {"an empty token is positional and may be a value", {L"agent", L"", L"--name", L""},
         {{L"name", L""}}, {}, {L"agent", L""}},
        {"no infinity or nan in the C library's stream", {L"agent", L"-inf", L"-nan"}, {{L"inf", std::nullopt}},
         {L"inf", L"nan"}, {L"agent"}},
        {"values keep any text", {L"agent", L"--name", L"a\"b \\ 中文\n"}, {{L"name", L"a\"b \\ 中文\n"}}, {},
         {L"agent"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // These pointers reach into the strings of c.argv, so the loop above the parse must take
        // them by reference, not from copies.
        std::vector<const wchar_t*> argv;
        for (const auto& a : c.argv)
            argv.push_back(a.c_str());
        CCmdArgParser parser;
        // A parse starts afresh: what an earlier one found is gone.
        const wchar_t* earlier[] = {L"x", L"--stale", L"v", L"--flag"};
        // Leaves behind a positional x, a value for stale and a flag, so anything carried over
        // would break the exact comparisons below.
        parser.Parse(4, earlier);
        parser.Parse(static_cast<int>(argv.size()), argv.data());

        EXPECT_EQ(parser.Arguments(), c.argv);
        EXPECT_EQ(parser.Flags(), c.flags);
        EXPECT_EQ(parser.Positionals(), c.positionals);
        EXPECT_TRUE(parser.Get(L"stale").fail());
        for (const Lookup& l : c.lookups)
        {
            SCOPED_TRACE(std::string(l.name.begin(), l.name.end()));
            std::wistringstream stream = parser.Get(l.name);
            std::wstring value;
            // Presence is what counts, not length: "--path=" gives an empty text and still returns
            // true.
            EXPECT_EQ(ReadOptionText(parser, l.name, value), l.value.has_value());
            if (l.value)
            {
                EXPECT_FALSE(stream.fail() || stream.bad());
                // Compares the whole text, because extracting with >> would stop at the first
                // blank and give "Apple" for "Apple Mobile Device Service".
                EXPECT_EQ(stream.str(), *l.value);
                EXPECT_EQ(value, *l.value);
            }
            else
            {
                EXPECT_TRUE(stream.fail());
            }
        }
    }
}

TEST(CmdArgParser, TokenRules)
{
    // A leading dash makes an option unless a number can be read from the start of the token. So
    // -5abc and -.5 are not options, but -e5 is, and so is -1e999, which is beyond the range of a
    // double. A blank before the dashes also rules an option out. TrimDashes removes leading
    // dashes only, leaves a token of nothing but dashes whole, and does not split at an equals
    // sign: "---x=1" becomes "x=1".
    const struct
    {
        std::wstring token;
        bool option;
        std::wstring name;
    } cases[] = {
        {L"--type", true, L"type"}, {L"-type", true, L"type"},   {L"---x=1", true, L"x=1"},
        {L"-5", false, L"5"},       {L"-0.5", false, L"0.5"},    {L"-5abc", false, L"5abc"},
        {L"5", false, L"5"},        {L"", false, L""},           {L"-", true, L"-"},
        {L"---", true, L"---"},     {L"-.5", false, L".5"},      {L"-e5", true, L"e5"},
        {L"x-", false, L"x-"},      {L" --a", false, L" --a"},   {L"-1e999", true, L"1e999"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.token.begin(), c.token.end()));
        EXPECT_EQ(CCmdArgParser::IsOption(c.token), c.option);
        EXPECT_EQ(CCmdArgParser::TrimDashes(c.token), c.name);
    }
    std::wistringstream failed = CCmdArgParser::MakeFailedStream();
    EXPECT_TRUE(failed.fail());
    // The failed stream carries no text either, so a caller that reads str() without checking gets
    // an empty string.
    EXPECT_TRUE(failed.str().empty());
}
