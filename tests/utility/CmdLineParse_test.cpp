/*
 * Checks how switches of the form /name=value are parsed, looked up and written back. Lines are
 * parsed directly, or built by one object and read by another, or first split into arguments the
 * way a started program receives them. Values full of quotes, backslashes and switch-like text
 * have to survive both routes unchanged.
 */
#include "utility/CmdLineParse.h"
#include "utility/CommandLineArgs.h"

#include <gtest/gtest.h>

#include <map>

TEST(CCmdLineParse, ParsesSwitchesAndLooksThemUp)
{
    CCmdLineParse cmd;
    // A bare switch ends at the blank and is divided at its last "=": /a=b=c is the name "/a=b"
    // with the value "c", and "/type2 = spaced" leaves /type2 empty. The slash is part of the
    // name, while upper and lower case don't matter for a lookup.
    ASSERT_TRUE(cmd.Parse(L"/Type=install /path=\"C:\\Program Files\\x\" /flag= /a=b=c /type2 = spaced"));
    struct Case
    {
        const wchar_t* name;
        bool found;
        const wchar_t* value;
    };
    const Case cases[] = {
        {L"/type", true, L"install"}, {L"/TYPE", true, L"install"}, {L"/PATH", true, L"C:\\Program Files\\x"},
        {L"path", false, L""},        {L"/flag", true, L""},        {L"/a=b", true, L"c"},
        {L"/a", false, L""},          {L"/type2", true, L""},       {L"", false, L""},
    };
    for (const auto& c : cases)
    {
        std::wstring value = L"untouched";
        EXPECT_EQ(cmd.Get(c.name, value), c.found) << c.name;
        // On a miss the output is not compared, so callers can't take from here what it holds
        // then.
        if (c.found)
        {
            EXPECT_EQ(value, c.value) << c.name;
        }
    }
}

TEST(CCmdLineParse, LaterSwitchWinsAndBareValuesAreTidied)
{
    CCmdLineParse cmd;
    // Here /x and /X are one switch and the later value stays. A quoted value ends at its closing
    // quote: /q is closed by its second quote and the rest, "odd, is dropped; /r gives a and loses
    // b".
    ASSERT_TRUE(cmd.Parse(L"/x=1 /X=2 /q=\"\"\"odd /r=\"a\"b\""));
    std::wstring value;
    ASSERT_TRUE(cmd.Get(L"/x", value));
    EXPECT_EQ(value, L"2");
    ASSERT_TRUE(cmd.Get(L"/q", value));
    EXPECT_EQ(value, L"");
    ASSERT_TRUE(cmd.Get(L"/r", value));
    EXPECT_EQ(value, L"a");
}

TEST(CCmdLineParse, TextWithoutSwitchesIsAnError)
{
    CCmdLineParse cmd;
    EXPECT_FALSE(cmd.Parse(L"install now"));
    EXPECT_STREQ(cmd.GetErrText(), L"Err:无法解析命令行参数\r\ninstall now");
    EXPECT_FALSE(cmd.Parse(L""));
    EXPECT_STREQ(cmd.GetErrText(), L"Err:无法解析命令行参数\r\n");
    std::wstring value;
    EXPECT_FALSE(cmd.Get(L"/type", value));
}

TEST(CCmdLineParse, BuildWritesQuotedValuesInNameOrder)
{
    CCmdLineParse cmd;
    cmd.Set(L"/b", L"2");
    // The value already has its own pair of quotes, and Build writes it with that one pair, not
    // with two.
    cmd.Set(L"/a", L"\"1\"");
    cmd.Set(L"/Path", L"C:\\Program Files\\x");
    std::wstring line;
    cmd.Build(line);
    // "/Path" comes before "/a" because a capital P sorts before a small a: the written order
    // respects case, although lookups don't.
    EXPECT_EQ(line, L"/Path=\"C:\\Program Files\\x\" /a=\"1\" /b=\"2\"");
}

TEST(CCmdLineParse, HostileValuesComeBackExactly)
{
    // The values try to break out of their quotes: /inject closes its quote and opens a switch of
    // its own, /trail ends in a backslash that would escape the closing quote, and /slashes holds
    // text that looks like further switches.
    const std::map<std::wstring, std::wstring> values = {
        {L"/appfile", L"C:\\Program Files\\产品\\app.exe"},
        {L"/blank", L""},
        {L"/blanks", L"  padded  "},
        {L"/inject", L"x\" /evil=\"1"},
        {L"/eq", L"a=b = c"},
        {L"/slashes", L"/not=a switch/ //x=y"},
        {L"/trail", L"C:\\dir\\"},
        {L"/trail2", L"ends with \\\\"},
        {L"/bsquote", L"a\\\"b\\\\\"c"},
        {L"/quotes", L"\"\"\""},
        {L"/lead", L"\"starts only"},
        {L"/end", L"ends only\""},
        {L"/lines", L"one\r\ntwo\ttab\\\nthree"},
        {L"/emoji", L"😀 \"中\""},
        {L"/url", L"https://h/?a=1&b=\"2\"%41"},
    };
    CCmdLineParse writer;
    for (const auto& [name, value] : values)
        writer.Set(name, value);
    std::wstring line;
    writer.Build(line);

    CCmdLineParse reader;
    ASSERT_TRUE(reader.Parse(line)) << reader.GetErrText();
    for (const auto& [name, value] : values)
    {
        std::wstring got;
        ASSERT_TRUE(reader.Get(name, got)) << name << " in " << line;
        EXPECT_EQ(got, value) << name << " in " << line;
    }
    std::wstring evil;
    // If a quote inside a value ended it early, /evil or /not would turn up here as switches of
    // their own.
    EXPECT_FALSE(reader.Get(L"/evil", evil)) << line;
    EXPECT_FALSE(reader.Get(L"/not", evil)) << line;

    // The same line handed to a started program, which receives it split into arguments.
    std::vector<std::wstring> args = SplitCommandLine(L"updater " + line, true);
    // One argument for each value, plus the program name in front.
    ASSERT_EQ(args.size(), values.size() + 1);
    // The pointers lead into the strings of args, which must therefore stay unchanged while they
    // are in use.
    std::vector<wchar_t*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    CCmdLineParse started(static_cast<int>(argv.size()), argv.data());
    ASSERT_TRUE(started.Parse()) << started.GetErrText();
    for (const auto& [name, value] : values)
    {
        std::wstring got;
        ASSERT_TRUE(started.Get(name, got)) << name;
        EXPECT_EQ(got, value) << name;
    }
    EXPECT_FALSE(started.Get(L"/evil", evil));
}

TEST(CCmdLineParse, ArgumentsStrippedOfQuotesByTheProcessStartAreQuotedAgain)
{
    // What a started program receives for /appfile="C:\Program Files\a.exe" /ppid="42" /x="a\"b"
    // once its command line has been split into arguments.
    std::wstring args[] = {L"updater", L"/appfile=C:\\Program Files\\a.exe", L"/ppid=42", L"/x=a\"b",
                           L"/pre=\"quoted already\""};
    wchar_t* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), args[4].data()};
    // The same switches in UTF-8, as a narrow argv brings them. Only /appfile has another value,
    // so it is checked apart from the shared list.
    std::string narrow[] = {"updater", "/appfile=/opt/产品 x/a", "/ppid=42", "/x=a\"b",
                            "/pre=\"quoted already\""};
    char* argvUtf8[] = {narrow[0].data(), narrow[1].data(), narrow[2].data(), narrow[3].data(),
                        narrow[4].data()};
    CCmdLineParse wide(5, argv);
    CCmdLineParse utf8(5, argvUtf8);
    for (CCmdLineParse* cmd : {&wide, &utf8})
    {
        ASSERT_TRUE(cmd->Parse()) << cmd->GetErrText();
        // The quote in the middle of /x belongs to the value and stays; the outer pair around /pre
        // is taken off and not doubled.
        const std::pair<const wchar_t*, const wchar_t*> want[] = {
            {L"/ppid", L"42"}, {L"/x", L"a\"b"}, {L"/pre", L"quoted already"}};
        for (const auto& [name, value] : want)
        {
            std::wstring got;
            ASSERT_TRUE(cmd->Get(name, got)) << name;
            EXPECT_EQ(got, value) << name;
        }
    }
    std::wstring got;
    ASSERT_TRUE(wide.Get(L"/appfile", got));
    EXPECT_EQ(got, L"C:\\Program Files\\a.exe");
    ASSERT_TRUE(utf8.Get(L"/appfile", got));
    EXPECT_EQ(got, L"/opt/产品 x/a");
}
