// The simulated adb keeps its tunnels as adb does, so a client that removes them wrongly leaves
// them in the table, as it would on a real phone.
#include "mirror/android/AdbClient.h"
#include "tests/support/SimDevices.h"
#include "utility/AnonymousPipe.h"
#include "utility/CommandLineArgs.h"
#include "tools/fake-adb/PhoneShell.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using vnsm_test::SimDevices;

namespace
{
int RunAdbCode(const std::vector<std::wstring>& args, const wchar_t* serial = L"R58")
{
    auto process = Android::RunAdb(serial, args, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE);
    DWORD code = 99;
    if (!process || !process->Wait(true, &code))
        return -1;
    return static_cast<int>(code);
}

TEST(FakeAdb, TunnelsAreKeyedAsAdbKeysThem)
{
    struct Step
    {
        std::vector<std::wstring> args;
        int code;
        const char* table; // reverse.txt afterwards, or forward.txt for forward steps
    };
    SimDevices sim;
    const std::vector<Step> steps = {
        {{L"reverse", L"localabstract:a", L"tcp:1000"}, 0, "R58 localabstract:a tcp:1000\n"},
        // The same device socket again: rebound to the new port.
        {{L"reverse", L"localabstract:a", L"tcp:1001"}, 0, "R58 localabstract:a tcp:1001\n"},
        {{L"reverse", L"localabstract:b", L"tcp:1001"},
         0,
         "R58 localabstract:a tcp:1001\nR58 localabstract:b tcp:1001\n"},
        // A reverse tunnel is named by its device side; the PC port names none.
        {{L"reverse", L"--remove", L"tcp:1001"},
         1,
         "R58 localabstract:a tcp:1001\nR58 localabstract:b tcp:1001\n"},
        {{L"reverse", L"--remove", L"localabstract:a"}, 0, "R58 localabstract:b tcp:1001\n"},
        {{L"reverse", L"--remove", L"localabstract:a"}, 1, "R58 localabstract:b tcp:1001\n"},
        {{L"reverse", L"--remove-all"}, 0, ""},
        {{L"reverse", L"--remove"}, 1, ""},
    };
    for (const Step& s : steps)
    {
        std::string line;
        for (const auto& a : s.args)
            line += " " + std::string(a.begin(), a.end());
        SCOPED_TRACE(line);
        EXPECT_EQ(RunAdbCode(s.args), s.code);
        EXPECT_EQ(sim.Read("reverse.txt"), s.table);
    }
    // A forward is named by its PC side.
    EXPECT_EQ(RunAdbCode({L"forward", L"tcp:2000", L"localabstract:a"}), 0);
    EXPECT_EQ(RunAdbCode({L"forward", L"--remove", L"localabstract:a"}), 1);
    EXPECT_EQ(RunAdbCode({L"forward", L"--remove", L"tcp:2000"}), 0);
    EXPECT_EQ(sim.Read("forward.txt"), "");
}

TEST(FakeAdb, ServerCommandsAnswer)
{
    SimDevices sim;
    EXPECT_EQ(RunAdbCode({L"start-server"}, nullptr), 0);
    EXPECT_EQ(RunAdbCode({L"kill-server"}, nullptr), 0);
    sim.Write("fail.start-server", "");
    EXPECT_EQ(RunAdbCode({L"start-server"}, nullptr), 1);
    EXPECT_EQ(sim.AdbCalls(), (std::vector<std::string>{"start-server", "kill-server", "start-server"}));
}
// adb joins the words after "shell" with blanks, unescaped, and the phone's sh splits the line
// again: quotes and backslashes are sh's, a blank inside an argument splits it, and what sh would
// do beyond splitting (expansions, lists, redirections) is refused rather than guessed.
TEST(FakeAdb, ShellArgumentsAreJoinedAndSplitAsThePhonesShDoes)
{
    struct Row
    {
        std::vector<std::string> args; // after "shell", each reaching adb as it stands
        const char* output;            // standard output and error
        int code;
    };
    const std::vector<Row> rows = {
        {{"getprop", "ro.product.model"}, "Sim Phone\n", 0},
        {{"getprop ro.product.model"}, "Sim Phone\n", 0},
        {{"getprop", "'ro.product.model'"}, "Sim Phone\n", 0},
        {{"getprop", "\"ro.product.model\""}, "Sim Phone\n", 0},
        {{"getprop", "ro.product\\.model"}, "Sim Phone\n", 0},
        {{"getprop", "ro.product.model", "#", "a", "comment"}, "Sim Phone\n", 0},
        // A blank inside an argument splits it: "getprop my prop" asks for "my", default "prop".
        {{"getprop", "my prop"}, "prop\n", 0},
        {{"getprop", "'my prop'"}, "spaced\n", 0},
        {{"getprop", "my\\ prop"}, "spaced\n", 0},
        {{"getprop", "\"my prop\""}, "spaced\n", 0},
        {{"getprop", "unset", "a\\\\b"}, "a\\b\n", 0},
        {{"getprop", "unset", "'a\\\\b'"}, "a\\\\b\n", 0},
        {{"getprop", "unset", "\"a\\\\b\\c\""}, "a\\b\\c\n", 0},
        {{"getprop", "unset", "'it'\\''s'"}, "it's\n", 0},
        {{"getprop", "''", "empty"}, "empty\n", 0},
        {{"getprop", "'unterminated"}, "/system/bin/sh: no closing quote\n", 1},
        {{"getprop", "\"unterminated"}, "/system/bin/sh: no closing quote\n", 1},
        {{"getprop", "$HOME"}, "/system/bin/sh: expansion by '$' is not simulated\n", 127},
        {{"getprop", "\"$(id)\""}, "/system/bin/sh: expansion by '$' is not simulated\n", 127},
        {{"getprop", "`id`"}, "/system/bin/sh: expansion by '`' is not simulated\n", 127},
        {{"getprop", "~"}, "/system/bin/sh: expansion by '~' is not simulated\n", 127},
        {{"getprop", "a;", "reboot"}, "/system/bin/sh: operator ';' is not simulated\n", 127},
        {{"getprop", "a", ">", "/sdcard/x"}, "/system/bin/sh: operator '>' is not simulated\n", 127},
        {{"getprop", "a", "|", "cat"}, "/system/bin/sh: this pipeline is not simulated\n", 127},
        {{"getprop", "a", "|"}, "/system/bin/sh: syntax error: unexpected EOF\n", 1},
        // The address query the program sends, one argument with plain quotes in it.
        {{"ip addr show wlan0 | grep -e wlan0$ | cut -d\" \" -f 6 | cut -d/ -f 1"}, "192.168.1.5\n", 0},
        {{"ip addr show wlan0 | grep -e wlan0$ | cut -d -f 6 | cut -d/ -f 1"},
         "/system/bin/sh: this pipeline is not simulated\n",
         127},
        {{"'getprop ro.product.model'"},
         "/system/bin/sh: getprop ro.product.model: inaccessible or not found\n",
         127},
        // The server's start with its class path quoted: a command of that name, which the phone
        // does not have, not the variable for app_process.
        {{"'CLASSPATH=/data/local/tmp/scrcpy-server.jar'", "app_process", "/", "com.genymobile.scrcpy.Server", "2.7"},
         "/system/bin/sh: CLASSPATH=/data/local/tmp/scrcpy-server.jar: inaccessible or not found\n",
         127},
        {{"CLASSPATH=/data/local/tmp/x.jar"}, "", 0},
    };
    SimDevices sim;
    sim.Write("prop.my prop", "spaced");
    sim.Write("wlan0", "192.168.1.5");
    CAnonymousPipe pipe;
    for (const Row& row : rows)
    {
        std::vector<std::wstring> args{L"shell"};
        std::string line = "shell";
        for (const auto& a : row.args)
        {
            args.push_back(QuoteCommandLineArg(std::wstring(a.begin(), a.end())));
            line += " [" + a + "]";
        }
        SCOPED_TRACE(line);
        std::string output;
        EXPECT_EQ(Android::RunAdbCollect(L"R58", args, pipe.GetReadHandle(), pipe.GetWriteHandle(), output),
                  row.code);
        EXPECT_EQ(output, row.output);
    }
}
// What a line does on the phone, told apart as far as the table below needs: the words a command
// `args` gets (after the value of CLASSPATH, "unset" without one), each ended by a NUL, and the
// exit status.
struct Outcome
{
    std::string words;
    int status = -1;
    bool operator==(const Outcome& other) const { return words == other.words && status == other.status; }
};

std::ostream& operator<<(std::ostream& out, const Outcome& o)
{
    std::string shown = o.words;
    for (char& c : shown)
        c = c == '\0' ? '|' : c;
    return out << "[" << shown << "] status " << o.status;
}

// The line run by mksh -c, as the phone runs an adb shell command: from the root folder, where
// `args` is a function that prints what it got.
Outcome RunOnMksh(const std::string& line)
{
    const std::string script = "args() { printf '%s\\0' \"${CLASSPATH-unset}\" \"$@\"; }\n" + line;
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::dup2(fds[1], 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        if (::chdir("/") != 0)
            ::_exit(126);
        char* const argv[] = {const_cast<char*>("mksh"), const_cast<char*>("-c"), const_cast<char*>(script.c_str()),
                              nullptr};
        char* const env[] = {const_cast<char*>("HOME=/data"), const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
        ::execve("/usr/bin/mksh", argv, env);
        ::_exit(125);
    }
    ::close(fds[1]);
    Outcome out;
    char buf[4096];
    ssize_t got;
    while ((got = ::read(fds[0], buf, sizeof buf)) > 0)
        out.words.append(buf, static_cast<size_t>(got));
    ::close(fds[0]);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return {};
    out.status = WEXITSTATUS(status);
    return out;
}

// The same line through the simulated adb's splitter; `refused` when it refused the line as not
// simulated.
Outcome RunOnFake(const std::string& line, bool& refused)
{
    const PhoneShell::Line parsed = PhoneShell::Parse(line);
    refused = parsed.code == 127 && parsed.error.find(" is not simulated\n") != std::string::npos;
    if (!parsed.error.empty())
        return {"", parsed.code};
    if (parsed.commands.size() != 1)
        return {"a pipeline", -1};
    const auto& words = parsed.commands[0];
    const std::size_t assigned = parsed.assignments[0];
    std::string classPath = "unset";
    for (std::size_t i = 0; i < assigned; ++i)
        if (words[i].rfind("CLASSPATH=", 0) == 0)
            classPath = words[i].substr(10);
    if (words.size() == assigned)
        return {"", 0};
    if (words[assigned] != "args")
        return {"", 127};
    Outcome out{classPath + '\0', 0};
    for (std::size_t i = assigned + 1; i < words.size(); ++i)
        out.words += words[i] + '\0';
    return out;
}

// The simulated adb splits a shell line as the phone's sh (mksh) does: the same words, the same
// assignments and the same failures; what it does not simulate it refuses rather than splitting it
// otherwise.
TEST(FakeAdb, ShellLinesSplitAsMkshSplitsThem)
{
    struct Row
    {
        const char* line;
        bool simulated; // false: the fake refuses it as not simulated
    };
    const std::vector<Row> rows = {
        {"args a b", true},
        {"args  a\tb ", true},
        {"args 'a b' \"c d\" e\\ f", true},
        {"args a\\\\b 'a\\\\b' \"a\\\\b\\c\"", true},
        {"args \"a\\$b\" \"a\\\"b\" \"a'b\" 'a\"b'", true},
        {"args 'it'\\''s'", true},
        {"args '' \"\" x", true},
        {"args a#b \\#c", true},
        {"args a #b c", true},
        {"args #", true},
        {"args a\\", true},
        {"args a \\", true},
        {"args a\\\nb \"c\\\nd\"", true},
        {"args a \\\n#b c", true},
        {"args a\\\n#b", true},
        {"args a #c\\", true},
        {"args '$\\\nHOME' a\\\\", true},
        {"args \\#a\\\nb", true},
        {"args [ a ] x[ a ]", true},
        {"'x'[ args b\"", true},
        {"1[ args b\"", true},
        {"args a=b a=b=~ a:~ x=a:~ a~ a=\\~ a='~' \"~\" \\~ a=\"\"b", true},
        {"args \"$\" a$ $ \"$'x'\" $\\x", true},
        {"args a,b} {a} {a,b '{a,b}' \\{a,b}", true},
        {"args '*' \"?\" a\\* a] \\[b]in [abc [", true},
        {"args %^ !x ! if then", true},
        {"CLASSPATH=/data/local/tmp/x.jar args a", true},
        {"CLASSPATH= args", true},
        {"X=1 CLASSPATH=x args", true},
        {"_X=a args", true},
        {"X+=a args", true},
        {"CLASSPATH=\"x y\" args", true},
        {"CLASSPATH=a\\ b args", true},
        {"CLASSPATH='a'=~ args", true},
        {"CLASSPATH=x", true},
        {"'CLASSPATH=x' args y", true},
        {"\"CLASSPATH\"=x args", true},
        {"CLASS\\PATH=x args", true},
        {"CLASSPATH\\=x args", true},
        {"1X=a args", true},
        {"'!' args a", true},
        {"args 'a", true},
        {"args \"a", true},
        {"args \"a\\", true},
        {"args a |", true},
        {"| args", true},
        {"args a{b,c}d", false},
        {"args x={a,b}", false},
        {"args {a,{b,c}}", false},
        {"args ~", false},
        {"args ~/x", false},
        {"args a=~", false},
        {"args --opt=~/x", false},
        {"args 'a'=~", false},
        {"args =~", false},
        {"CLASSPATH=a:~ args", false},
        {"args $'x'", false},
        {"args $\"x\"", false},
        {"args $'a", false},
        {"args $HOME", false},
        {"args \"$(id)\"", false},
        {"args `id`", false},
        {"args *", false},
        {"args b?n", false},
        {"args [b]in", false},
        {"args a;b", false},
        {"args a>b", false},
        {"args a&", false},
        {"args a||b", false},
        {"args a #c\nargs b", false},
        {"args a #c\\\nargs b", false},
        {"args $\\\nHOME", false},
        {"args \"$\\\nHOME\"", false},
        {"args $\\\n'x'", false},
        {"x[ args b\"", false},
        {"x[ args b", false},
        {"x[ a ] args", false},
        {"x[a]=1 args b", false},
        {"X=1 x[ args b\"", false},
        {"args a | x[ b", false},
        {"! args a", false},
        {"time args a", false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.line);
        const Outcome phone = RunOnMksh(row.line);
        ASSERT_NE(phone.status, -1) << "mksh did not run";
        bool refused = false;
        const Outcome fake = RunOnFake(row.line, refused);
        if (row.simulated)
        {
            EXPECT_FALSE(refused);
            EXPECT_EQ(fake, phone);
        }
        else
            EXPECT_TRUE(refused) << fake << "; mksh: " << phone;
    }
}
} // namespace
