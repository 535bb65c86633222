/*
 * Checks that command lines are split by the Windows rules, and that the two quoting functions
 * produce text which is read back as exactly one word. Quoted arguments go back through the
 * splitter, alone and among neighbours. Quoted shell words are written into a script and judged by
 * the system's real shell.
 */
#include "utility/CommandLineArgs.h"

#include "tests/support/ScratchDir.h"
#include "utility/TextConv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

using Args = std::vector<std::wstring>;

TEST(SplitCommandLine, WindowsRules)
{
    struct Case
    {
        const wchar_t* line;
        bool programFirst;
        Args want;
    };
    // Backslashes count only in front of a quote. Three and a quote give one backslash and a
    // literal quote; four and a quote give two backslashes, and the quote opens a quoted part.
    // Elsewhere they stay as they are. In a"b"" c d the doubled quote adds one quote and ends the
    // quoted part, so c is an argument of its own. A line break doesn't separate arguments. With
    // the program first, even an empty line gives one, empty, argument.
    const Case cases[] = {
        {L"", false, {}},
        {L"   \t ", false, {}},
        {L"a b\tc", false, {L"a", L"b", L"c"}},
        {L"\"a b c\"  d  e", false, {L"a b c", L"d", L"e"}},
        {L"\"ab\\\"c\"  \"\\\\\"  d", false, {L"ab\"c", L"\\", L"d"}},
        {L"a\\\\\\b d\"e f\"g h", false, {L"a\\\\\\b", L"de fg", L"h"}},
        {L"a\\\\\\\"b c d", false, {L"a\\\"b", L"c", L"d"}},
        {L"a\\\\\\\\\"b c\" d e", false, {L"a\\\\b c", L"d", L"e"}},
        {L"a\"b\"\" c d", false, {L"ab\"", L"c", L"d"}},
        {L"\"\" x \"\"", false, {L"", L"x", L""}},
        {L"\"unclosed arg", false, {L"unclosed arg"}},
        {L"a\nb", false, {L"a\nb"}},
        // The program path takes no escapes and ends at its closing quote.
        {L"\"C:\\dir with\\prog.exe\" x", true, {L"C:\\dir with\\prog.exe", L"x"}},
        {L"C:\\a\\\"b c", true, {L"C:\\a\\\"b", L"c"}},
        {L"\"prog\"rest x", true, {L"prog", L"rest", L"x"}},
        {L"prog", true, {L"prog"}},
        {L"", true, {L""}},
        // The phone's address query travels as one argument with plain quotes in it.
        {L"adb shell \"ip addr show wlan0 | grep -e wlan0$ | cut -d\\\" \\\" -f 6 | cut -d/ -f 1\"",
         true,
         {L"adb", L"shell", L"ip addr show wlan0 | grep -e wlan0$ | cut -d\" \" -f 6 | cut -d/ -f 1"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitCommandLine(c.line, c.programFirst), c.want) << "line: " << c.line;
}

TEST(QuoteCommandLineArg, EveryValueComesBackAsOneArgument)
{
    // Values ending in a backslash matter most: once quoted, that backslash stands before the
    // closing quote and would escape it unless doubled.
    const Args values = {
        L"plain",
        L"",
        L"with blank",
        L"tab\there",
        L"new\nline",
        L"quote\"inside",
        L"\"",
        L"\\",
        L"trailing\\",
        L"dir with blank\\",
        L"\\\\server\\share\\x y\\",
        L"a\\\"b",
        L"x\" --evil \"y",
        L"/path=\"/tmp/a b\" /other",
        L"中文 路径\\",
        L"\"\"\"",
    };
    for (const auto& v : values)
    {
        const std::wstring q = QuoteCommandLineArg(v);
        EXPECT_EQ(SplitCommandLine(q, false), Args{v}) << "quoted: " << q;
        // Next to other values it still stays one argument.
        const std::wstring line = L"prog " + q + L" " + QuoteCommandLineArg(L"next one") + L" " + q;
        // The quoted value stands both in the middle and at the end, so a quote left open would
        // swallow its neighbour and change the count.
        EXPECT_EQ(SplitCommandLine(line, true), (Args{L"prog", v, L"next one", v})) << line;
    }
    // A value that needs no quotes is left as it is.
    EXPECT_EQ(QuoteCommandLineArg(L"C:\\x\\y"), L"C:\\x\\y");
    EXPECT_EQ(QuoteCommandLineArg(L"a b"), L"\"a b\"");
}

// The system's own sh reads each quoted value back as one word, unchanged, next to others.
TEST(QuoteShellWord, TheShellReadsEveryValueBackAsOneWord)
{
    const Args values = {
        L"plain",
        L"",
        L"with blank",
        L"tab\there",
        L"new\nline",
        L"back\\slash\\",
        L"it's",
        L"'",
        L"''",
        L"\"double\"",
        L"$HOME ${x} $(id) `id`",
        L"a;b&c|d>e<f",
        L"* ? [a]",
        L"~",
        L"#not a comment",
        L"profile=1,vendor.x:string=a\\,b c",
        L"中文 名字",
    };
    ScratchDir dir;
    const std::string script = (dir.Path() / "words.sh").string();
    {
        std::ofstream out(script, std::ios::binary);
        // The shell's printf repeats its format for each further word, so a value split in two
        // prints an extra line, and an empty value still prints "<>".
        out << "printf '<%s>\\n'";
        for (const auto& v : values)
            out << ' ' << WideToUtf8(QuoteShellWord(v));
        out << '\n';
    }
    // With / as the current folder, an unquoted * would expand to real names there and show up in
    // the output.
    FILE* sh = ::popen(("cd / && /bin/sh " + script).c_str(), "r");
    ASSERT_NE(sh, nullptr);
    std::string output;
    char chunk[4096];
    // The output is read to its end before pclose, so the shell isn't cut off while it is still
    // writing.
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, sh)) > 0;)
        output.append(chunk, n);
    EXPECT_EQ(::pclose(sh), 0);
    std::string want;
    for (const auto& v : values)
        want += "<" + WideToUtf8(v) + ">\n";
    EXPECT_EQ(output, want);
    // A value of plain characters is left as it is.
    EXPECT_EQ(QuoteShellWord(L"video_bit_rate=8000000"), L"video_bit_rate=8000000");
    // Characters such as "=", "/", "." and "-" mean nothing special inside a shell word and bring
    // no quotes.
    EXPECT_EQ(QuoteShellWord(L"CLASSPATH=/data/local/tmp/scrcpy-server.jar"),
              L"CLASSPATH=/data/local/tmp/scrcpy-server.jar");
}
