// Crash reports: a process that dies by a fault leaves its dump; the next start posts one
// encoded form to {log}/DoLoadLog.php from a worker, shows the answer (or why there is none) and
// the dump is gone.
#include "utility/DumpCatchUpload.h"

#include "platform/win/MessageBox.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/TempHome.h"
#include "utility/ProductService.h"
#include "utility/TextConv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace
{
const std::string kChild = std::string(VNSM_BIN_DIR) + "/crash_report_child";

// Gives the signal number if the child was killed by one, otherwise its exit code negated, so the
// two can't be mixed up: a fault gives 11, a failed exec -127, a normal end 0. The program is the
// direct child here, with no shell between, so waitpid sees the signal itself.
int RunCrashingChild()
{
    const pid_t pid = ::fork();
    // After a failed exec this is still a copy of the test process. _exit ends it without running
    // exit handlers or flushing stdio buffers a second time.
    if (pid == 0)
    {
        ::execl(kChild.c_str(), kChild.c_str(), "crash", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : -WEXITSTATUS(status);
}

// Returns all that the child prints to stdout. The loop ends at end of file, so the child's output
// is complete before it is compared.
std::string RunStartingChild()
{
    std::string out;
    if (FILE* p = ::popen((kChild + " start").c_str(), "r"))
    {
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// Has to run before a test sets its own addresses, because it resets every one of them.
void ClearServices(TempHome& home)
{
    for (const char* v :
         {"VNSM_APP_SERVER", "VNSM_SECOND_SERVER", "VNSM_PRODUCT_PAGE", "VNSM_LOG_SERVER", "VNSM_STAT_SERVER",
          "VNSM_AD_SERVER", "VNSM_ABOUT_PAGE", "VNSM_FEEDBACK_PAGE", "VNSM_ONLINE"})
        home.SetEnv(v, std::nullopt);
}
} // namespace

TEST(DumpCatchUpload, TheNextStartReportsACrashOnce)
{
    struct Case
    {
        const char* name;
        int status; // 0: no server at all
        // The whole expected output of the starting child: one line with the box title and text,
        // split by "|".
        std::string box;
    };
    // Only a 200 answer has its text shown. The body of the 500 page is replaced by a fixed
    // message, and the last text is libcurl's own wording for a refused connection.
    const Case cases[] = {
        {"answered", 200, "BOX 提示|已收到 received\n"},
        {"error page", 500, "BOX 错误|The crash report could not be delivered.\n"},
        {"server down", 0, "BOX 错误|Couldn't connect to server\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempHome home;
        ClearServices(home);
        home.SetEnv("VNSM_CRASH_DIR", home.MakeDir("crash"));
        // Held by pointer so that the case without a server can destroy it halfway, after its
        // address has been stored.
        auto server = std::make_unique<HttpTestServer>();
        server->Serve("/log/DoLoadLog.php", c.status == 200 ? "已收到 received" : "<html>500</html>",
                      c.status ? c.status : 200, "text/plain; charset=utf-8");
        home.SetEnv("VNSM_LOG_SERVER", server->Url("/log"));
        if (c.status == 0)
            server.reset(); // the port is closed now

        ASSERT_EQ(RunCrashingChild(), SIGSEGV);
        ASSERT_FALSE(std::filesystem::is_empty(home.Path("crash"))) << "the crash left its dump";
        EXPECT_EQ(RunStartingChild(), c.box);
        // Holds for all three cases: a failed delivery also uses up the dump, so it isn't tried
        // again at the next start.
        EXPECT_TRUE(std::filesystem::is_empty(home.Path("crash"))) << "the dump is gone after one try";
        if (!server)
            continue;
        const auto requests = server->RequestsFor("/log/DoLoadLog.php");
        ASSERT_EQ(requests.size(), 1u);
        const std::string& body = requests[0].body;
        EXPECT_EQ(requests[0].method, "POST");
        // rfind with position 0 is a prefix test. Decoded, the body starts with "exception=signal
        // 11", a line break and "code ".
        EXPECT_EQ(body.rfind("exception=signal%2011%0Acode%20", 0), 0u) << body.substr(0, 80);
        // 0x0000000b is 11 again, the number of SIGSEGV; %3A and %2C are the colon and the comma
        // around it.
        EXPECT_NE(body.find("ExceptionCode%3A0x0000000b%2C"), std::string::npos) << "the summary line";
        EXPECT_NE(body.find("&uid=&vform=2.4.2"), std::string::npos);
        EXPECT_NE(body.find("&mcode="), std::string::npos);
        EXPECT_EQ(body.find('\n'), std::string::npos) << "every value is encoded";

        // A second start finds nothing to report.
        EXPECT_EQ(RunStartingChild(), "");
        // The count includes the first start, so 1 means the second one posted nothing.
        EXPECT_EQ(server->RequestsFor("/log/DoLoadLog.php").size(), 1u);
    }
}

TEST(DumpCatchUpload, OneReportPerProcessAndNothingWithoutAServer)
{
    TempHome home;
    ClearServices(home);
    HttpTestServer server;
    server.Serve("/DoLoadLog.php", "ok");
    std::vector<std::wstring> boxes;
    auto old = MessageBoxService::SetHandler(
        [&](const MessageBoxService::Call& c)
        {
            boxes.push_back(c.text);
            return IDOK;
        });
    {
        auto service = CreateLocalProductService();
        service->SetProductInfo({});
        SetProductService(service.get());
        CBLLDumpCatchUpload upload;
        EXPECT_EQ(upload.OnException(nullptr, "a&b=c"), 1);
        // Encoding "&" as %26 and "=" as %3D keeps the exception text from opening a form field of
        // its own. The body can be built even with no server to take it.
        EXPECT_EQ(upload.BuildBody().rfind("exception=a%26b%3Dc&mcode=", 0), 0u);
        // Cleared while the service still exists, so the global pointer is never left pointing at
        // a destroyed object.
        SetProductService(nullptr);
    }
    EXPECT_TRUE(boxes.empty()) << "no log server: nothing contacted, nothing shown";

    home.SetEnv("VNSM_LOG_SERVER", server.Url(""));
    {
        auto service = CreateLocalProductService();
        service->SetProductInfo({});
        SetProductService(service.get());
        CBLLDumpCatchUpload upload;
        EXPECT_EQ(upload.OnException(nullptr, "first"), 1);
        // The second call also returns 1, so the return value doesn't tell whether a report was
        // sent; the request and box counts below do.
        EXPECT_EQ(upload.OnException(nullptr, "second"), 1);
        SetProductService(nullptr);
    }
    // The handler refers to the local boxes and must not outlive this test.
    MessageBoxService::SetHandler(old);
    EXPECT_EQ(server.RequestsFor("/DoLoadLog.php").size(), 1u);
    EXPECT_EQ(boxes, std::vector<std::wstring>{L"ok"});
}
