#include "tests/support/Grandchildren.h"
#include "tests/support/SoundServer.h"
#include "tests/support/TestProcessGroup.h"
#include "tests/support/XvfbServer.h"
#include "utility/AnonymousPipe.h"
#include "utility/CommandLineArgs.h"
#include "utility/ProcessEx.h"
#include "utility/TextConv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

extern char** environ;

namespace
{
std::wstring Probe()
{
    const char* dir = std::getenv("VNSM_BIN_DIR");
    return Utf8ToWide(std::string(dir ? dir : VNSM_BIN_DIR) + "/child_probe");
}

// Runs a started child to its end while draining its output pipe, the way a caller must so a
// child with much output never blocks on a full pipe.
std::string DrainUntilExit(CProcessEx& proc, HANDLE readEnd, DWORD& code)
{
    std::string out;
    auto drain = [&]
    {
        DWORD avail = 0;
        while (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &avail, nullptr) && avail > 0)
        {
            std::string buf(avail, '\0');
            DWORD got = 0;
            if (!ReadFile(readEnd, buf.data(), avail, &got, nullptr))
                break;
            out.append(buf, 0, got);
        }
    };
    while (!proc.WaitTimeout(5, &code))
        drain();
    drain();
    return out;
}

// Starts the probe with stdout and stderr into a fresh pipe; returns everything it wrote.
std::string RunProbe(const std::vector<std::wstring>& args, DWORD& code, int* startResult = nullptr)
{
    CAnonymousPipe pipe;
    CProcessEx proc;
    proc.SetStdOutput(pipe.GetWriteHandle());
    int rc = proc.Start(Probe(), args, true);
    if (startResult)
        *startResult = rc;
    std::string out = rc == 0 ? DrainUntilExit(proc, pipe.GetReadHandle(), code) : std::string();
    pipe.Close();
    return out;
}

std::vector<std::string> SplitNul(const std::string& s)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == '\0')
        {
            parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    return parts;
}

struct TempDir
{
    fs::path path;
    TempDir()
    {
        char tmpl[] = "/tmp/vnsm_proc_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
};
} // namespace

TEST(ProcessEx, ExitCodesReachTheCaller)
{
    for (int want : {0, 1, 7, 200, 255})
    {
        CProcessEx proc;
        ASSERT_EQ(proc.Start(Probe(), {L"exit", std::to_wstring(want)}, true), 0);
        DWORD code = 12345;
        EXPECT_TRUE(proc.Wait(true, &code));
        EXPECT_EQ(code, static_cast<DWORD>(want));
        // The ended child keeps answering with its code.
        code = 12345;
        EXPECT_TRUE(proc.Wait(false, &code));
        EXPECT_EQ(code, static_cast<DWORD>(want));
    }
}

TEST(ProcessEx, CommandLineIsTheJoinedText)
{
    CProcessEx alone;
    ASSERT_EQ(alone.Start(Probe(), {}, true), 0);
    EXPECT_EQ(alone.GetCmdLine(), Probe());
    DWORD code = 0;
    EXPECT_TRUE(alone.Wait(true, &code));
    EXPECT_EQ(code, 2u); // the probe without a mode

    CProcessEx two;
    ASSERT_EQ(two.Start(Probe(), {L"exit", L"4"}, false), 0);
    EXPECT_EQ(two.GetCmdLine(), Probe() + L" exit 4");
    EXPECT_TRUE(two.Wait(true, &code));
    EXPECT_EQ(code, 4u);
}

TEST(ProcessEx, ArgumentsArriveAsTheLineMeansThem)
{
    struct Case
    {
        std::vector<std::wstring> args; // as the caller writes them
        std::vector<std::string> want;  // as the child receives them
    };
    const Case cases[] = {
        {{L"a", L"b"}, {"a", "b"}},
        {{L"\"two words\"", L"x"}, {"two words", "x"}},
        {{L"\"C:\\dir\\sub dir\\\\\""}, {"C:\\dir\\sub dir\\"}},
        {{L"a\\\\b", L"c\\\"d"}, {"a\\\\b", "c\"d"}},
        {{L"\"\"", L"end"}, {"", "end"}},
        {{L"shell", L"\"ip addr show wlan0 | grep -e wlan0$ | cut -d\\\" \\\" -f 6 | cut -d/ -f 1\""},
         {"shell", "ip addr show wlan0 | grep -e wlan0$ | cut -d\" \" -f 6 | cut -d/ -f 1"}},
        // Values quoted with the quoting function come through whole, whatever they hold.
        {{QuoteCommandLineArg(L"x\" --evil \"y"), QuoteCommandLineArg(L"/tmp/a b\\")},
         {"x\" --evil \"y", "/tmp/a b\\"}},
        {{QuoteCommandLineArg(L"文件 名"), QuoteCommandLineArg(L"")}, {"文件 名", ""}},
    };
    for (const auto& c : cases)
    {
        std::vector<std::wstring> args{L"args"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        DWORD code = 99;
        std::string out = RunProbe(args, code);
        EXPECT_EQ(code, 0u);
        EXPECT_EQ(SplitNul(out), c.want) << WideToUtf8(args[1]);
    }
}

TEST(ProcessEx, ProgramPathWithBlanksIsQuoted)
{
    TempDir tmp;
    fs::path dir = tmp.path / "dir with blank";
    fs::create_directories(dir);
    fs::path copy = dir / "child probe";
    fs::copy_file(WideToUtf8(Probe()), copy);

    CProcessEx proc;
    ASSERT_EQ(proc.Start(L"\"" + Utf8ToWide(copy.string()) + L"\"", {L"exit", L"9"}, true), 0);
    DWORD code = 0;
    EXPECT_TRUE(proc.Wait(true, &code));
    EXPECT_EQ(code, 9u);
}

TEST(ProcessEx, StartFailures)
{
    TempDir tmp;
    fs::path plain = tmp.path / "not_executable";
    std::ofstream(plain) << "data";

    struct Case
    {
        std::wstring program;
        int want;
    };
    const Case cases[] = {
        {Utf8ToWide((tmp.path / "missing").string()), CProcessEx::kErrNotFound},
        {L"vnsm-no-such-program-anywhere", CProcessEx::kErrNotFound},
        {Utf8ToWide(plain.string()), CProcessEx::kErrFailed},
        {Utf8ToWide(tmp.path.string()), CProcessEx::kErrFailed},
    };
    for (const auto& c : cases)
    {
        CProcessEx proc;
        EXPECT_EQ(proc.Start(c.program, {L"x"}, true), c.want) << WideToUtf8(c.program);
        DWORD code = 77;
        EXPECT_TRUE(proc.Wait(false, &code));
        EXPECT_EQ(code, 77u);
    }
}

TEST(ProcessEx, CommandLineLengthLimit)
{
    // program + " exit 0 " + padding: 32766 characters start, one more is refused.
    const std::wstring head = Probe() + L" exit 0 ";
    const std::wstring pad(32766 - head.size(), L'x');
    CProcessEx fits;
    ASSERT_EQ(fits.Start(Probe(), {L"exit", L"0", pad}, true), 0);
    EXPECT_EQ(fits.GetCmdLine().size(), 32766u);
    DWORD code = 5;
    EXPECT_TRUE(fits.Wait(true, &code));
    EXPECT_EQ(code, 0u);

    CProcessEx tooLong;
    EXPECT_EQ(tooLong.Start(Probe(), {L"exit", L"0", pad + L"x"}, true), CProcessEx::kErrFailed);
    code = 5;
    EXPECT_TRUE(tooLong.Wait(true, &code));
    EXPECT_EQ(code, 5u);
}

TEST(ProcessEx, MissingStandardHandlesAreTheNullDevice)
{
    // Input ends at once and output is swallowed; a closed descriptor would make the probe fail.
    for (const std::vector<std::wstring>& args :
         {std::vector<std::wstring>{L"echo"}, std::vector<std::wstring>{L"spew", L"100000"}})
    {
        CProcessEx proc;
        ASSERT_EQ(proc.Start(Probe(), args, true), 0);
        DWORD code = 99;
        EXPECT_TRUE(proc.WaitTimeout(30000, &code)) << WideToUtf8(args[0]);
        EXPECT_EQ(code, 0u) << WideToUtf8(args[0]);
    }
}

TEST(ProcessEx, NoChildMeansNothingToDo)
{
    CProcessEx proc;
    DWORD code = 42;
    EXPECT_TRUE(proc.Wait(false, &code));
    EXPECT_TRUE(proc.Wait(true, &code));
    EXPECT_TRUE(proc.WaitTimeout(10, &code));
    EXPECT_TRUE(proc.Terminate());
    EXPECT_EQ(code, 42u);
    proc.CloseProcess();
}

TEST(ProcessEx, PollWhileRunningThenExitCode)
{
    CAnonymousPipe in, out;
    CProcessEx proc;
    proc.SetStdInput(in.GetReadHandle());
    proc.SetStdOutput(out.GetWriteHandle());
    ASSERT_EQ(proc.Start(Probe(), {L"echo"}, true), 0);

    DWORD code = 42;
    EXPECT_FALSE(proc.Wait(false, &code));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(proc.WaitTimeout(150, &code));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(140));
    EXPECT_EQ(code, 42u);

    // Input given through the pipe comes back through the other one.
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(in.GetWriteHandle(), "ping", 4, &n, nullptr));
    char buf[4] = {};
    DWORD got = 0, total = 0;
    while (total < 4 && ReadFile(out.GetReadHandle(), buf + total, 4 - total, &got, nullptr))
        total += got;
    EXPECT_EQ(std::string(buf, total), "ping");

    CloseHandle(in.GetWriteHandle()); // the child sees the end of its input and exits
    EXPECT_TRUE(proc.Wait(true, &code));
    EXPECT_EQ(code, 0u);
    CloseHandle(in.GetReadHandle());
    out.Close();
}

TEST(ProcessEx, TerminateEndsWithCodeOne)
{
    CProcessEx proc;
    ASSERT_EQ(proc.Start(Probe(), {L"hang"}, true), 0);
    DWORD code = 42;
    EXPECT_FALSE(proc.Wait(false, &code));
    EXPECT_TRUE(proc.Terminate());
    EXPECT_TRUE(proc.Wait(true, &code));
    EXPECT_EQ(code, 1u);
    // Ending an ended child changes nothing.
    EXPECT_TRUE(proc.Terminate());
    EXPECT_TRUE(proc.Wait(false, &code));
    EXPECT_EQ(code, 1u);
}

TEST(ProcessEx, LargeOutputAndStderrThroughOnePipe)
{
    const size_t size = 3 * 1024 * 1024; // far beyond what a pipe holds
    DWORD code = 99;
    std::string out = RunProbe({L"spew", std::to_wstring(size)}, code);
    EXPECT_EQ(code, 0u);
    ASSERT_EQ(out.size(), size + 5);
    EXPECT_EQ(out.find_first_not_of('x'), size);
    EXPECT_EQ(out.substr(size), "done\n");
}

TEST(ProcessEx, ChildInheritsOnlyItsStandardHandles)
{
    // Descriptors of every kind the program holds, one of them opened the way a library might,
    // without close-on-exec.
    CAnonymousPipe other;
    int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int careless = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(sock, 0);
    ASSERT_GE(careless, 0);

    DWORD code = 99;
    std::string out = RunProbe({L"fds"}, code);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(out, "0\n1\n2\n");

    ::close(careless);
    ::close(sock);
    other.Close();
}

TEST(ProcessEx, DestructorWaitsForTheChild)
{
    CAnonymousPipe in, out;
    auto* proc = new CProcessEx;
    proc->SetStdInput(in.GetReadHandle());
    proc->SetStdOutput(out.GetWriteHandle());
    ASSERT_EQ(proc->Start(Probe(), {L"pid-then-echo"}, true), 0);

    std::string line;
    char c = 0;
    DWORD got = 0;
    while (ReadFile(out.GetReadHandle(), &c, 1, &got, nullptr) && c != '\n')
        line += c;
    const pid_t pid = std::stoi(line);

    std::atomic<bool> deleted{false};
    std::thread deleter(
        [&]
        {
            delete proc;
            deleted = true;
        });
    // While the child runs (it still echoes), the destructor has not returned.
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(in.GetWriteHandle(), "z", 1, &n, nullptr));
    ASSERT_TRUE(ReadFile(out.GetReadHandle(), &c, 1, &got, nullptr));
    EXPECT_EQ(c, 'z');
    EXPECT_FALSE(deleted);

    CloseHandle(in.GetWriteHandle());
    deleter.join();
    EXPECT_TRUE(deleted);
    // The child was waited for and reaped, not left behind.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    CloseHandle(in.GetReadHandle());
    out.Close();
}

// Waits for `fd` to be readable, at most a minute (a bound for a failure, never the expected
// case); true when it is.
bool Readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    int rc;
    while ((rc = ::poll(&p, 1, 60000)) < 0 && errno == EINTR)
    {
    }
    return rc == 1;
}

// A test process that aborts while its X server, sound server and a started program run: they
// end with it, and the output pipe it shares with them (ctest's) reaches its end at once.
TEST(ProcessEx, ChildrenOfATestThatAbortsEndWithIt)
{
    if (std::getenv("VNSM_ABORT_AMID_CHILDREN"))
    {
        // The aborting test process, started by the case below.
        XvfbServer x;
        SoundServer sound;
        CProcessEx program;
        if (!x.Ok() || !sound.Ok() || program.Start(L"sleep", {L"600"}, true) != 0)
            ::_exit(3);
        // The group it leads, then its children, as the kernel lists them.
        std::string pids = "group " + std::to_string(vnsm_test::TestProcessGroup());
        for (const auto& task : fs::directory_iterator("/proc/self/task"))
        {
            std::ifstream children(task.path() / "children");
            for (std::string pid; children >> pid;)
                pids += " " + pid;
        }
        std::printf("%s\n", pids.c_str());
        std::fflush(stdout);
        char go;
        (void)::read(0, &go, 1);
        std::abort();
    }
    int out[2], in[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    // Started as ctest starts a test: with a group of its own to take.
    std::vector<std::string> env{"VNSM_ABORT_AMID_CHILDREN=1"};
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("VNSM_TEST_PROCESS_GROUP=", 0) != 0)
            env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& kv : env)
        envp.push_back(kv.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=ProcessEx.ChildrenOfATestThatAbortsEndWithIt";
    char self[] = "/proc/self/exe";
    char* argv[] = {self, filter.data(), nullptr};
    pid_t test = 0;
    const int spawned = posix_spawn(&test, self, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ASSERT_EQ(spawned, 0);

    // Its line of ids comes after the test framework's own lines.
    std::string text;
    char c = 0;
    while (text.find("group ") == std::string::npos || text.back() != '\n')
    {
        if (!Readable(out[0]) || ::read(out[0], &c, 1) != 1)
            break;
        text += c;
    }
    const auto at = text.find("group ");
    std::istringstream line(at == std::string::npos ? std::string() : text.substr(at + 6));
    pid_t group = 0;
    std::vector<int> children;
    line >> group;
    for (pid_t pid; line >> pid;)
        children.push_back(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    EXPECT_EQ(group, test) << text;
    ASSERT_EQ(children.size(), 3u) << text;
    for (int child : children)
        ASSERT_GE(child, 0) << text;

    ASSERT_EQ(::write(in[1], "g", 1), 1);
    // The pipe ends: no process holds it any more (the X server had it as its output).
    std::string rest;
    char buffer[4096];
    ssize_t n = 0;
    while (Readable(out[0]) && (n = ::read(out[0], buffer, sizeof buffer)) > 0)
        rest.append(buffer, static_cast<std::size_t>(n));
    EXPECT_EQ(n, 0) << rest;
    int status = 0;
    ASSERT_EQ(::waitpid(test, &status, 0), test);
    // Aborted (under AddressSanitizer: reported, then an exit code of 1).
    EXPECT_TRUE(WIFSIGNALED(status) ? WTERMSIG(status) == SIGABRT : WEXITSTATUS(status) == 1) << status;
    for (int child : children)
    {
        EXPECT_TRUE(Readable(child)) << "a child still runs";
        ::close(child);
    }
    ::close(in[1]);
    ::close(out[0]);
}

// Waits for the process behind `pidfd` to end, at most `ms`; true when it did.
bool Ends(int pidfd, int ms)
{
    pollfd p{pidfd, POLLIN, 0};
    int rc;
    while ((rc = ::poll(&p, 1, ms)) < 0 && errno == EINTR)
    {
    }
    return rc == 1;
}

// A run of ctest stopped as a terminal stops it (a signal to ctest's group, which the tests it
// started have each left): the running test and what it started end with ctest, also when the
// test takes no notice of the signal.
TEST(ProcessEx, ASignalToCtestsGroupEndsTheRunningTestAndItsChildren)
{
    if (const char* ids = std::getenv("VNSM_SLEEP_UNDER_CTEST"))
    {
        // The sleeping test, started by ctest for the case below.
        if (std::getenv("VNSM_SLEEP_IGNORING_SIGNALS"))
            for (int sig : {SIGINT, SIGTERM, SIGHUP})
                std::signal(sig, SIG_IGN); // its child too: exec keeps what is ignored
        char program[] = "sleep";
        char forever[] = "600";
        char* argv[] = {program, forever, nullptr};
        pid_t child = 0;
        if (vnsm_test::TestProcessGroup() != ::getpid() ||
            posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ) != 0)
            ::_exit(3);
        const std::string part = std::string(ids) + ".part";
        std::ofstream(part) << ::getpid() << ' ' << child << '\n';
        fs::rename(part, ids);
        for (;;)
            ::pause();
    }
    const fs::path self = fs::read_symlink("/proc/self/exe");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("VNSM_TEST_PROCESS_GROUP=", 0) != 0)
            env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& kv : env)
        envp.push_back(kv.data());
    envp.push_back(nullptr);

    const struct
    {
        const char* name;
        int signal;
        bool ignored;
    } cases[] = {
        {"Ctrl-C", SIGINT, false},
        {"stop", SIGTERM, false},
        {"hang-up", SIGHUP, false},
        {"Ctrl-C, which the test ignores", SIGINT, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const fs::path ids = tmp.path / "ids";
        {
            std::ofstream project(tmp.path / "CTestTestfile.cmake");
            project << "add_test(sleeper \"" << self.string()
                    << "\" \"--gtest_filter=ProcessEx.ASignalToCtestsGroupEndsTheRunningTestAndItsChildren\")\n"
                    << "set_tests_properties(sleeper PROPERTIES ENVIRONMENT \"VNSM_SLEEP_UNDER_CTEST="
                    << ids.string() << (c.ignored ? ";VNSM_SLEEP_IGNORING_SIGNALS=1" : "") << "\")\n";
        }
        const std::string log = (tmp.path / "ctest.log").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // A group of its own, as a shell gives the command it runs.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        std::string dir = tmp.path.string();
        char ctestName[] = "ctest";
        char testDir[] = "--test-dir";
        char* argv[] = {ctestName, testDir, dir.data(), nullptr};
        pid_t ctest = 0;
        const int spawned = posix_spawnp(&ctest, "ctest", &actions, &attr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        ASSERT_EQ(spawned, 0);
        const int ctestFd = static_cast<int>(::syscall(SYS_pidfd_open, ctest, 0));
        ASSERT_GE(ctestFd, 0);
        const auto logText = [&]
        {
            std::ifstream in(log);
            std::stringstream text;
            text << in.rdbuf();
            return text.str();
        };

        // The test runs, with its child, once its ids are there.
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(ids) && !Ends(ctestFd, 0) && std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pid_t test = 0, child = 0;
        std::ifstream(ids) >> test >> child;
        const int testFd = test > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, test, 0)) : -1;
        const int childFd = child > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, child, 0)) : -1;
        EXPECT_GE(testFd, 0) << logText();
        EXPECT_GE(childFd, 0) << logText();

        ASSERT_EQ(::kill(-ctest, c.signal), 0);
        EXPECT_TRUE(Ends(ctestFd, 30000)) << "ctest still runs";
        const bool testEnded = testFd >= 0 && Ends(testFd, 30000);
        EXPECT_TRUE(testEnded) << "the test still runs";
        EXPECT_TRUE(!testEnded || childFd < 0 || Ends(childFd, 30000)) << "the test's child still runs";

        // Whatever is left goes (the test's group with the test, once it is gone).
        for (int fd : {testFd, childFd, ctestFd})
            if (fd >= 0)
            {
                ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
                Ends(fd, 60000);
                ::close(fd);
            }
        int status = 0;
        EXPECT_EQ(::waitpid(ctest, &status, 0), ctest);
    }
}

TEST(ProcessEx, ShellOpen)
{
    TempDir tmp;
    // A stand-in desktop opener that records what it was asked to open.
    fs::path bin = tmp.path / "bin";
    fs::create_directories(bin);
    fs::path log = tmp.path / "opened.txt";
    {
        std::ofstream s(bin / "xdg-open");
        s << "#!/bin/sh\nprintf '%s' \"$1\" > '" << log.string() << "'\n";
    }
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);

    auto opened = [&]
    {
        std::ifstream s(log);
        std::stringstream ss;
        ss << s.rdbuf();
        return ss.str();
    };

    // A program runs directly with the split parameters.
    {
        CProcessEx proc;
        ASSERT_EQ(proc.ShellOpen(Probe(), {L"exit", L"6"}, false), 0);
        EXPECT_EQ(proc.GetCmdLine(), L"exit 6");
        DWORD code = 0;
        EXPECT_TRUE(proc.Wait(true, &code));
        EXPECT_EQ(code, 6u);
    }
    // Documents and addresses go to the opener, as one argument each.
    fs::path doc = tmp.path / "a note.txt";
    std::ofstream(doc) << "x";
    for (const std::string& target : {doc.string(), std::string("https://example.invalid/a b?c=1")})
    {
        fs::remove(log);
        CProcessEx proc;
        ASSERT_EQ(proc.ShellOpen(Utf8ToWide(target), {}, false), 0);
        DWORD code = 9;
        EXPECT_TRUE(proc.Wait(true, &code));
        EXPECT_EQ(code, 0u);
        EXPECT_EQ(opened(), target);
    }
    {
        CProcessEx proc;
        EXPECT_EQ(proc.ShellOpen(Utf8ToWide((tmp.path / "missing.doc").string()), {}, false),
                  CProcessEx::kErrNotFound);
        EXPECT_EQ(proc.ShellOpen(Probe(), {std::wstring(8193, L'a')}, false), CProcessEx::kErrFailed);
        EXPECT_EQ(proc.ShellOpen(Probe(), {std::wstring(8192, L'a')}, false), 0);
        EXPECT_TRUE(proc.Wait(true, nullptr));
    }
    setenv("PATH", oldPath.c_str(), 1);
}

// The tests' reader of /proc: a process that ends between the open and the read makes the read
// fail (a stream would throw that); the process then reads as gone.
TEST(ProcText, AProcessThatEndsAfterTheOpenReadsAsGone)
{
    pid_t pid = 0;
    char sleepName[] = "sleep", seconds[] = "600";
    char* argv[] = {sleepName, seconds, nullptr};
    ASSERT_EQ(::posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ), 0);
    std::string name;
    char state = 0;
    int parent = 0;
    EXPECT_TRUE(vnsm_test::ReadProcStat(pid, name, state, parent));
    EXPECT_EQ(name, "sleep");
    EXPECT_EQ(parent, ::getpid());

    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(vnsm_test::ReadOpenProcFile(fd), "");
    ::close(fd);
    EXPECT_FALSE(vnsm_test::ReadProcStat(pid, name, state, parent));
    EXPECT_EQ(vnsm_test::ReadProcText(path), "");
}
