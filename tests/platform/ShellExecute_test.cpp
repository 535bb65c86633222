/*
 * Checks how shell "open", "runas" and other calls become Unix argument vectors, and how the
 * outcome is turned back into a Win32 result. Translate is tested alone on a table. ShellExecuteW
 * is then driven with a replaced handler and lastly with the default runner, which starts a real
 * helper program that reports through a FIFO. Results above 32 mean success, as in Win32.
 */
#include "platform/win/ShellExecute.h"
#include "tests/support/TempHome.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

using Args = std::vector<std::string>;

TEST(ShellExecute, CallsBecomeArgumentVectors)
{
    TempHome home;
    home.SetEnv("VNSM_SHELL_OPEN", "opener");
    home.SetEnv("VNSM_ELEVATE", "elevate");
    struct Case
    {
        const wchar_t *verb, *file, *params;
        Args want;
    };
    // An empty want means there is nothing to start. With /select, only the folder of the named
    // file is opened, so "/v/out dir/VID1.mp4" gives "/v/out dir", and a bare file name gives ".".
    const Case cases[] = {
        {L"open", L"explorer.exe", L"/select,\"/v/out dir/VID1.mp4\"", {"opener", "/v/out dir"}},
        {L"open", L"EXPLORER.EXE", L"/home/u/录像", {"opener", "/home/u/录像"}},
        {L"open", L"explorer.exe", L"\"/a b\"", {"opener", "/a b"}},
        {L"open", L"explorer.exe", L"/select,\"file-without-folder\"", {"opener", "."}},
        {L"open", L"explorer.exe", L"", {}},
        {nullptr, L"https://example.invalid/x?a=1;b", nullptr, {"opener", "https://example.invalid/x?a=1;b"}},
        {L"runas", L"/opt/p/prog", L"", {"elevate", "/opt/p/prog"}},
        {L"runas", L"/opt/p/prog", L"-x \"a b\"", {"elevate", "/opt/p/prog", "-x", "a b"}},
        {L"print", L"/tmp/x", nullptr, {}},
        // A program is started with its parameters split by the Windows rules.
        {L"open", L"/bin/true", L"/a=\"x y\" /b=\"q\\\"r\" c\\d \"e\\\\\"", {"/bin/true", "/a=x y", "/b=q\"r", "c\\d", "e\\"}},
        {L"open", L"/bin/true", L"/v=\"2\\\" /appfile=\\\"x\"", {"/bin/true", "/v=2\" /appfile=\"x"}},
        {L"open", L"/etc/passwd", L"/a", {"opener", "/etc/passwd"}},
        {L"open", L"", nullptr, {}},
    };
    for (const Case& c : cases)
    {
        // Call takes strings rather than null pointers, so null becomes empty here. The https row
        // has a null verb and still expects the opener, so an empty verb must behave like "open".
        const ShellExecuteService::Call call{
            nullptr, c.verb ? c.verb : L"", c.file, c.params ? c.params : L"", L"", SW_SHOWNORMAL};
        EXPECT_EQ(ShellExecuteService::Translate(call), c.want) << (c.params ? c.params : L"");
    }
}

TEST(ShellExecute, HandlerSeesTheCallAndDecidesTheResult)
{
    std::vector<Args> seen;
    auto old = ShellExecuteService::SetHandler(
        [&](const ShellExecuteService::Call&, const Args& args)
        {
            seen.push_back(args);
            // Accepts the first call and rejects the second, which gives one result on each side
            // of 32.
            return seen.size() == 1;
        });
    EXPECT_GT(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", L"/x", nullptr, nullptr, SW_SHOW)),
              32);
    EXPECT_LE(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", L"/y", nullptr, nullptr, SW_SHOW)),
              32);
    // Nothing to start: the handler is not asked.
    EXPECT_LE(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"print", L"/z", nullptr, nullptr, SW_SHOW)),
              32);
    // Put back before the assertion, which may leave the test early, because the handler refers to
    // the local vector.
    ShellExecuteService::SetHandler(old);
    ASSERT_EQ(seen.size(), 2u);
}

TEST(ShellExecute, DefaultRunnerStartsTheToolInTheGivenFolder)
{
    TempHome home;
    const std::string fifo = home.Path("args.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The reading end must be open before the tool starts, or the tool's open for writing would
    // block. O_NONBLOCK lets this open return without a writer.
    const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    home.SetEnv("VNSM_RECORD_ARGS_FILE", fifo);
    home.SetEnv("VNSM_SHELL_OPEN", std::string(VNSM_BIN_DIR) + "/vnsm_record_args");
    home.MakeDir("work");
    const std::wstring dir = home.WPath("work");
    ASSERT_GT(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", L"explorer.exe",
                                                      L"/select,\"/srv/a b/c.mp4\"", dir.c_str(), 1)),
              32);

    std::string got;
    for (;;)
    {
        pollfd p{fd, POLLIN, 0};
        ASSERT_GT(poll(&p, 1, 20000), 0) << "the tool never wrote";
        char buf[256];
        const ssize_t n = read(fd, buf, sizeof buf);
        // Zero means the writer has closed its end, so the text is complete.
        if (n <= 0)
            break;
        got.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    EXPECT_EQ(got, "cwd=" + home.Path("work") + "\n/srv/a b\n");

    // A tool that cannot be started must show up as a failure of the call itself.
    home.SetEnv("VNSM_SHELL_OPEN", home.Path("no-such-tool"));
    EXPECT_LE(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", L"/x", nullptr, nullptr, 1)), 32);
}
