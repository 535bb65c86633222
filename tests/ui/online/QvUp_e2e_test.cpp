// The real updater stand-in started by the real update check: it receives each option exactly,
// hostile values and blanks included, and our process id; a missing updater shows the box.
#include "ui/online/BLLUpdateCheck.h"

#include "tests/support/TempHome.h"
#include "tests/ui/online/FakeProductService.h"
#include "utility/TextConv.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Runs the real update check with its three outside contacts replaced: boxes are recorded instead
// of shown, and the program's path and folder come from the test.
class CheckFrom : public CBLLUpdateCheck
{
public:
    CheckFrom(std::wstring dir, std::wstring app) : m_dir(std::move(dir)), m_app(std::move(app)) {}
    std::vector<Box> boxes;

protected:
    int ShowBox(const Box& box) override
    {
        boxes.push_back(box);
        // Answers 1 to each box, which lets the check go on from its first box to starting the
        // updater.
        return 1;
    }
    bool ModuleFilePath(std::wstring& path) override
    {
        path = m_app;
        return true;
    }
    bool ModuleDir(std::wstring& folder) override
    {
        // Both tests pass a folder that ends in a slash.
        folder = m_dir;
        return true;
    }

private:
    std::wstring m_dir, m_app;
};

// Collects text until the writer closes its end or 20 seconds pass without any data.
std::string ReadFifo(int fd)
{
    std::string got;
    for (;;)
    {
        pollfd p{fd, POLLIN, 0};
        // Polling comes first because a read on a FIFO that has no writer yet returns 0 at once,
        // which would look like the end of the output.
        if (poll(&p, 1, 20000) <= 0)
            break;
        char buf[512];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}
} // namespace

TEST(QvUp, TheUpdaterGetsEveryOptionExactly)
{
    TempHome home;
    const std::string fifo = home.Path("qvup.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The updater that writes to the FIFO starts later, so a blocking open would wait here for
    // good. O_NONBLOCK lets the reading end exist before there is a writer.
    const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    home.SetEnv("VNSM_QVUP_LOG", fifo);

    // A version text that tries to add an option of its own.
    class HostileService : public FakeProductService
    {
    public:
        // If the value were pasted into a quoted command line, its quote would end the option and
        // a second /appfile would follow. It has to arrive whole, as the last expected line shows.
        std::wstring GetUpdateVersionInfo() const override { return L"2.4.2\" /appfile=\"x"; }
    } service;
    service.remoteVersion = L"2.4.10";
    service.config[L"ForceUpdate"] = L"1";
    service.iniPath = L"/home/u/a b/config.ini";
    ServiceScope scope(&service);
    CheckFrom check(Utf8ToWide(VNSM_BIN_DIR) + L"/", L"/opt/my apps/VN Screen/VNScreenMirroring");
    ASSERT_TRUE(check.CheckUpdate(nullptr, L"http://up.example/b?x=1&y=\"2\"", false));
    const std::string got = ReadFifo(fd);
    close(fd);
    // One line stands for one option received, so spaces and quotes inside a value must not split
    // it. The parent id is this test's own process, which runs the check.
    EXPECT_EQ(got, "/appfile=/opt/my apps/VN Screen/VNScreenMirroring\n"
                   "/inipath=/home/u/a b/config.ini\n"
                   "/oversea=1\n"
                   "/ppid=" +
                       std::to_string(getpid()) +
                       "\n"
                       "/urlbasemain=http://up.example/b?x=1&y=\"2\"\n"
                       "/verinfo=2.4.2\" /appfile=\"x\n");
}

TEST(QvUp, AMissingUpdaterShowsTheBox)
{
    // An updater that cannot run as a program is never handed to the desktop's opener, which
    // would report it started and close the program for nothing.
    enum Missing
    {
        NoFile,
        NoExecBit,
        // Folders normally carry the execute bit too, so testing that bit alone would take this
        // one for a program.
        AFolder
    };
    const struct
    {
        const char* what;
        Missing missing;
        bool opener;
    } rows[] = {
        {"no file", NoFile, false},          {"no file, opener", NoFile, true},
        {"no exec bit", NoExecBit, false},   {"no exec bit, opener", NoExecBit, true},
        {"a folder", AFolder, false},        {"a folder, opener", AFolder, true},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.what);
        TempHome home;
        home.MakeDir("app");
        if (r.missing == NoExecBit)
        {
            // A valid script, so the missing execute bit is the only obstacle. The temporary
            // stream closes at the end of the statement, and the chmod after it fixes the mode
            // whatever the umask.
            std::ofstream(home.Path("app/QvUp")) << "#!/bin/sh\nexit 0\n";
            ::chmod(home.Path("app/QvUp").c_str(), 0644);
        }
        else if (r.missing == AFolder)
            home.MakeDir("app/QvUp");
        // An opener that would say it opened anything.
        home.SetEnv("VNSM_SHELL_OPEN", r.opener ? std::optional<std::string>("/bin/true")
                                                : std::optional<std::string>(home.Path("no-opener")));
        FakeProductService service;
        service.remoteVersion = L"2.4.10";
        ServiceScope scope(&service);
        CheckFrom check(home.WPath("app") + L"/", L"/opt/x/VNScreenMirroring");
        // The result must be false even when the opener would report success, because nothing was
        // started.
        EXPECT_FALSE(check.CheckUpdate(nullptr, L"", true));
        EXPECT_EQ(check.boxes.size(), 2u);
        // EXPECT_EQ does not stop the test, so the index is guarded. The second box is the error,
        // shown after the first was answered with 1.
        if (check.boxes.size() == 2)
            EXPECT_EQ(check.boxes[1].text, L"Error:无法启动更新器,2");
    }
}
