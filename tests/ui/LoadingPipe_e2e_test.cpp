/*
 * Drives the loading pipe against a fake splash program whose behaviour is chosen by an
 * environment variable. A launch starts the splash and waits for its ready word; state and
 * progress lines follow, and the exit request waits for the process to end. The splash leaves its
 * arguments and the lines it received in files beside the log path, which the tests compare with
 * elapsed times and with whether its process still lives.
 */
#include "ui/LoadingPipe.h"

#include "platform/win/DebugOutput.h"
#include "tests/support/ScratchDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A file that is missing or cannot be opened gives an empty string, not an error.
std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Waits (bounded) for the splash to have written its arguments; returns them, first its pid.
std::vector<std::string> SplashArgs(const std::filesystem::path& log)
{
    const auto args = log.string() + ".args";
    // At most 3000 waits of 10 ms, about 30 s. After that the list is empty, and the callers fail
    // on its size or on at(0).
    for (int i = 0; i < 3000 && !std::filesystem::exists(args); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<std::string> lines;
    std::istringstream in(ReadAll(args));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Whether the process ends within `ms`, seen through a process descriptor (a zombie counts).
bool EndsWithin(pid_t pid, int ms)
{
    // The descriptor becomes readable when the process ends, which works for processes that are
    // not children of this one. ESRCH means it is already gone and counts as ended; any other
    // failure does not. With `ms` 0 this is an instant check.
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return errno == ESRCH;
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, ms);
    ::close(fd);
    return n == 1;
}

class LoadingPipeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test process has a pipe namespace of its own, and its splash inherits it.
        ::setenv("VNSM_PIPE_NAMESPACE", ("vnsm-splash-test-" + std::to_string(::getpid())).c_str(), 1);
        ::setenv("VNSM_FAKE_SPLASH_LOG", m_log.string().c_str(), 1);
        ::setenv("VNSM_FAKE_SPLASH_MODE", "hello", 1);
        m_oldSink = DebugOutput::SetSink([this](const std::wstring& l) { m_debug.push_back(l); });
    }
    // The sink set above captures `this`, so it must be replaced before the fixture is destroyed.
    void TearDown() override { DebugOutput::SetSink(m_oldSink); }

    // Declared before `m_log`, whose initializer uses it.
    ScratchDir m_dir;
    std::filesystem::path m_log = m_dir.Path() / "splash.log";
    std::vector<std::wstring> m_debug;
    DebugOutput::Sink m_oldSink;
};

TEST_F(LoadingPipeTest, ReadySplashGetsItsCommandLineAndByteExactLines)
{
    CLoadingPipe pipe(L"fake_splash");
    const auto start = Clock::now();
    ASSERT_EQ(pipe.LaunchSplash(L"loading_uires"), 0);
    // Below the 5 s limit for getting ready: the ready word ends the wait early.
    EXPECT_LT(MsSince(start), 4000);

    auto args = SplashArgs(m_log);
    // The pid, then three options with one value each.
    ASSERT_EQ(args.size(), 7u);
    EXPECT_EQ(args[1], "--pipename");
    EXPECT_EQ(args[2], "\\\\.\\pipe\\VNScreenMirroring");
    EXPECT_EQ(args[3], "--pid");
    EXPECT_EQ(args[4], std::to_string(::getpid()));
    EXPECT_EQ(args[5], "--resoure_dir");
    EXPECT_EQ(args[6], "loading_uires");

    pipe.SetState("The program is launching...");
    pipe.SetProgress(30);
    // Values are clamped to 0..100: 150 arrives as 100 and -5 as 0. Going backwards is allowed,
    // and the second 100 is sent again.
    pipe.SetProgress(150);
    pipe.SetProgress(-5);
    pipe.SetProgress(100);
    pipe.SendExit();
    // No time is allowed here, since SendExit returns only after the splash has ended. That also
    // makes the log complete for the comparison below.
    EXPECT_TRUE(EndsWithin(std::stoi(args[0]), 0));
    EXPECT_EQ(
        ReadAll(m_log),
        "state:The program is launching...\nprogress:30\nprogress:100\nprogress:0\nprogress:100\nexit:\n");
    EXPECT_EQ(m_debug, (std::vector<std::wstring>{L"等待启动动画退出\n", L"动画退出成功\n"}));
    // A second end finds the splash gone and returns at once.
    const auto again = Clock::now();
    pipe.SendExit();
    EXPECT_LT(MsSince(again), 1000);
}

struct ReadyCase
{
    const char* mode;
    bool ready;
};

void PrintTo(const ReadyCase& c, std::ostream* os)
{
    *os << c.mode;
}

// The fixture is a plain one, so the parameter comes in through WithParamInterface.
class LoadingPipeReadyTest : public LoadingPipeTest, public ::testing::WithParamInterface<ReadyCase>
{
};

// Only the five bytes "hello", however they arrive, count as ready; anything else is ended
// after the 5 s of polling.
TEST_P(LoadingPipeReadyTest, ReadyWordDecidesTheWait)
{
    ::setenv("VNSM_FAKE_SPLASH_MODE", GetParam().mode, 1);
    CLoadingPipe pipe(L"fake_splash");
    const auto start = Clock::now();
    // The result tells only whether the process was started; a splash that never gets ready gives
    // 0 as well.
    ASSERT_EQ(pipe.LaunchSplash(L"loading_uires"), 0);
    const auto elapsed = MsSince(start);
    const pid_t splash = std::stoi(SplashArgs(m_log).at(0));
    if (GetParam().ready)
    {
        EXPECT_LT(elapsed, 4500);
        EXPECT_FALSE(EndsWithin(splash, 0));
        pipe.SetProgress(60);
        pipe.SendExit();
        EXPECT_EQ(ReadAll(m_log), "progress:60\nexit:\n");
    }
    else
    {
        // A little under the full 5 s, to leave room for timer rounding.
        EXPECT_GE(elapsed, 4900);
        EXPECT_LT(elapsed, 30000);
        EXPECT_TRUE(EndsWithin(splash, 10000));
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, LoadingPipeReadyTest,
                         ::testing::Values(ReadyCase{"hello", true}, ReadyCase{"split", true},
                                           ReadyCase{"hello_nl", false}, ReadyCase{"silent", false}),
                         [](const auto& info) { return std::string(info.param.mode); });

TEST_F(LoadingPipeTest, SplashThatEndsEarlyEndsTheWaitAtTheNextPoll)
{
    ::setenv("VNSM_FAKE_SPLASH_MODE", "die", 1);
    CLoadingPipe pipe(L"fake_splash");
    EXPECT_EQ(pipe.LaunchSplash(L"loading_uires"), 0);
    // Measured from the splash's end, not from the launch: on a busy machine starting it may
    // take most of the ready wait by itself.
    const auto returned = Clock::now();
    const std::string died = ReadAll(m_log.string() + ".died");
    ASSERT_FALSE(died.empty()) << "the splash did not record its end";
    // The splash writes its time of death as steady-clock milliseconds. On Linux that clock is
    // shared by all processes, so the two times can be subtracted. A launch that sat out the full
    // wait would exceed the bound of half of it.
    const Clock::time_point diedAt{std::chrono::milliseconds(std::stoll(died))};
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(returned - diedAt).count(),
              CLoadingPipe::kReadyWaitMs / 2);
    pipe.SetProgress(30); // no client: the write fails quietly
    pipe.SendExit();
}

TEST_F(LoadingPipeTest, MissingSplashProgramIsReportedAndNothingWaits)
{
    CLoadingPipe pipe(L"no_such_splash_program.exe");
    // The error of the process start is passed on to the caller. The calls after it must still be
    // harmless and quick, with no splash to talk to or wait for.
    EXPECT_EQ(pipe.LaunchSplash(L"loading_uires"), CProcessEx::kErrNotFound);
    const auto start = Clock::now();
    pipe.SetState("x");
    pipe.SetProgress(80);
    pipe.SendExit();
    EXPECT_LT(MsSince(start), 1000);
}

TEST_F(LoadingPipeTest, DeafSplashIsEndedAtTheExitBound)
{
    ::setenv("VNSM_FAKE_SPLASH_MODE", "deaf", 1);
    CLoadingPipe pipe(L"fake_splash");
    ASSERT_EQ(pipe.LaunchSplash(L"loading_uires"), 0);
    const pid_t splash = std::stoi(SplashArgs(m_log).at(0));
    const auto start = Clock::now();
    pipe.SendExit();
    const auto elapsed = MsSince(start);
    EXPECT_GE(elapsed, static_cast<long long>(CLoadingPipe::kExitWaitMs) - 100);
    EXPECT_LT(elapsed, 30000);
    // The splash ignores the request, so SendExit itself has to end it before returning; the
    // message of a successful exit is then absent from the debug output.
    EXPECT_TRUE(EndsWithin(splash, 0));
    EXPECT_EQ(m_debug, std::vector<std::wstring>{L"等待启动动画退出\n"});
}

TEST_F(LoadingPipeTest, KilledProgramTakesItsSplashAlong)
{
    // Carries one byte from the forked host, which plays the program, to the test: the launch has
    // returned, and how.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t host = ::fork();
    ASSERT_GE(host, 0);
    if (host == 0)
    {
        ::close(ready[0]);
        CLoadingPipe pipe(L"fake_splash");
        char ok = pipe.LaunchSplash(L"loading_uires") == 0 ? 'y' : 'n';
        if (::write(ready[1], &ok, 1) != 1)
            ::_exit(1);
        // Stays here with `pipe` alive, so its destructor cannot be what ends the splash.
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(ok, 'y');
    const pid_t splash = std::stoi(SplashArgs(m_log).at(0));
    EXPECT_FALSE(EndsWithin(splash, 0));

    ::kill(host, SIGKILL);
    int status = 0;
    // SIGKILL leaves the host no chance to clean up. Waiting for it makes sure it is gone before
    // the splash's 10 s begin.
    ASSERT_EQ(::waitpid(host, &status, 0), host);
    EXPECT_TRUE(EndsWithin(splash, 10000));
}
} // namespace
