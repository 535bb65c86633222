// What reaches the user's terminal from a process that captures its standard streams, for each
// way it can end: nothing of a healthy run's chatter, the last piece of a normal exit with
// VNSM_DEBUG=1, and a crash's last words with its reason, the crash catcher still called.
#include "tests/support/OutputFile.h"
#include "tests/support/ScratchDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

#if defined(__SANITIZE_ADDRESS__)
#define VNSM_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VNSM_TEST_ASAN 1
#endif
#endif

namespace
{
const std::string kChild = std::string(VNSM_BIN_DIR) + "/debug_output_child";

struct Ended
{
    int status = -1;
    std::string terminal;
};

// Runs the child with both its streams on a file that stands for the terminal.
Ended RunChild(const ScratchDir& dir, const std::string& end, bool debug, const std::string& asanOptions = "")
{
    const std::filesystem::path terminal = dir.Path() / "terminal.txt";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("VNSM_DEBUG=", 0) != 0 && std::string(*e).rfind("VNSM_CRASH_DIR=", 0) != 0)
            env.emplace_back(*e);
    if (debug)
        env.emplace_back("VNSM_DEBUG=1");
    if (!asanOptions.empty())
    {
        for (std::string& e : env)
            if (e.rfind("ASAN_OPTIONS=", 0) == 0)
                e += ":" + asanOptions;
        if (std::none_of(env.begin(), env.end(), [](const std::string& e) { return e.rfind("ASAN_OPTIONS=", 0) == 0; }))
            env.push_back("ASAN_OPTIONS=" + asanOptions);
    }
    env.push_back("VNSM_CRASH_DIR=" + (dir.Path() / "crash").string());
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, terminal.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
    std::string program = kChild;
    char* const argv[] = {program.data(), const_cast<char*>(end.c_str()), nullptr};
    pid_t pid = -1;
    Ended ended;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) == 0)
        ::waitpid(pid, &ended.status, 0);
    posix_spawn_file_actions_destroy(&actions);
    ended.terminal = OutputFile::Read(terminal);
    return ended;
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}
} // namespace

TEST(DebugOutput, TheTerminalHoldsAnEndsLastWordsAndNoHealthyChatter)
{
    struct Case
    {
        const char* name;
        const char* end;
        bool debug;
        int signal; // 0: exits with 0
        // Each once on the terminal; none at all: the terminal stays empty.
        std::vector<std::string> holds;
    };
    const Case cases[] = {
        {"a healthy run", "healthy", false, 0, {}},
        {"a healthy run with VNSM_DEBUG=1", "healthy", true, 0, {"chatter on stdout\n", "chatter on stderr\n"}},
        {"a last piece, then exit", "last-piece", false, 0, {}},
        {"a last piece, then exit, with VNSM_DEBUG=1",
         "last-piece",
         true,
         0,
         {"chatter on stdout\n", "a last piece on stderr, a last piece on stdout\n"}},
        {"a thread's exception nobody catches",
         "thread-throws",
         false,
         SIGABRT,
         {"terminate called after throwing an instance of 'std::runtime_error'\n",
          "what():  the settings file is not what it should be\n", "debug_output_child: ended by SIGABRT"}},
        {"a library's line, then abort",
         "abort",
         false,
         SIGABRT,
         {"libexample: cannot go on\n", "debug_output_child: ended by SIGABRT"}},
        // The lines already shown are not shown twice.
        {"a library's line, then abort, with VNSM_DEBUG=1",
         "abort",
         true,
         SIGABRT,
         {"chatter on stderr\n", "libexample: cannot go on\n", "debug_output_child: ended by SIGABRT"}},
        {"a library's line, then a fault",
         "fault",
         false,
         SIGSEGV,
         {"libexample: cannot go on\n", "debug_output_child: ended by SIGSEGV"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const Ended ended = RunChild(dir, c.end, c.debug);
        if (c.signal)
        {
            EXPECT_TRUE(WIFSIGNALED(ended.status) && WTERMSIG(ended.status) == c.signal) << ended.status;
            // The crash catcher set before still wrote its dump.
            bool dumped = false;
            for (const auto& entry : std::filesystem::directory_iterator(dir.Path() / "crash"))
                dumped |= entry.path().extension() == ".dmp";
            EXPECT_TRUE(dumped);
        }
        else
            EXPECT_TRUE(WIFEXITED(ended.status) && WEXITSTATUS(ended.status) == 0) << ended.status;
        if (c.holds.empty())
            EXPECT_EQ(ended.terminal, "");
        for (const std::string& part : c.holds)
            EXPECT_EQ(Count(ended.terminal, part), 1u) << part << "\nin:\n" << ended.terminal;
    }
}

// A sanitised build's report goes to the file log_path names, else to the terminal; the capture
// once sent it to the terminal whatever the options said.
TEST(DebugOutput, ASanitizerReportGoesWhereItsOptionsSay)
{
#ifndef VNSM_TEST_ASAN
    GTEST_SKIP() << "a build without the leak scan";
#endif
    for (const bool toFile : {false, true})
    {
        SCOPED_TRACE(toFile ? "log_path set" : "no log_path");
        ScratchDir dir;
        const Ended ended =
            RunChild(dir, "leak", false, toFile ? "detect_leaks=1:log_path=" + (dir.Path() / "report").string() : "detect_leaks=1");
        std::string filed;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            if (entry.path().filename().string().rfind("report", 0) == 0)
                filed += OutputFile::Read(entry.path());
        const std::string leak = "ERROR: LeakSanitizer: detected memory leaks";
        EXPECT_EQ(Count(filed, leak), toFile ? 1u : 0u) << filed;
        EXPECT_EQ(Count(ended.terminal, leak), toFile ? 0u : 1u) << ended.terminal;
    }
}
