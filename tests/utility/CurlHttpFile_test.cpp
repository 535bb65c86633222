/*
 * Checks downloads into files, first with a single transfer object and then with the manager that
 * runs a queue of them. The test server can slow an answer down, cut it off, or leave out its
 * length or range support, which brings out resuming, cancelling, pausing and the failure paths.
 * Listeners record progress and completion, and the tests compare these with the bytes on disk and
 * with the requests the server counted. The last cases stop the manager at awkward moments and
 * expect no file to stay busy.
 */
#include "utility/CurlHttpFileMgr.h"

#include "tests/support/HttpTestServer.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestEvent.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace std::chrono_literals;
using TestMedia::TestEvent;
using TestMedia::WaitUntil;

namespace
{
// The i / 7 part makes bytes that lie 256 apart differ, so a block written twice or at the wrong
// offset shows up in a comparison. For example, byte 7 is (917 + 1) & 0xFF = 150.
std::string Payload(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    return s;
}

// A file that can't be opened reads as an empty string, so a missing download fails the comparison
// instead of throwing.
std::string ReadAll(const std::wstring& path)
{
    std::ifstream in(WideToUtf8(path), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteAll(const std::wstring& path, const std::string& bytes)
{
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before the next step looks at it. Earlier content is replaced.
    std::ofstream(WideToUtf8(path), std::ios::binary) << bytes;
}

// The chunk size and delay set the duration: 100000 bytes in chunks of 1000 with 20 ms each take
// about two seconds.
HttpTestServer::Answer Slow(const std::string& body, size_t chunk, std::chrono::milliseconds delay)
{
    HttpTestServer::Answer a;
    a.body = body;
    a.chunkBytes = chunk;
    a.chunkDelay = delay;
    return a;
}

// Records every progress report of one file.
struct ProgressLog : CCurlHttpFileInterface
{
    std::mutex mutex;
    std::vector<std::int64_t> reports;
    // Runs on the thread that reports progress. It can run more than once, because the condition
    // below holds for as long as the list has a single entry, also when the same amount is
    // reported again.
    std::function<void()> onFirst;
    int OnProgress(CCurlHttpFile*, std::int64_t downloaded, std::int64_t) override
    {
        std::function<void()> first;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (downloaded > 0)
            {
                // Reports of zero and repeats of the last amount are left out, so the list holds
                // the amounts at which something changed.
                if (reports.empty() || reports.back() != downloaded)
                    reports.push_back(downloaded);
                if (reports.size() == 1)
                    first = onFirst;
            }
        }
        // Called after the lock is released, so the callback may take its time or call back into
        // the file without holding the log's mutex.
        if (first)
            first();
        return 0;
    }
};
} // namespace

TEST(CurlHttpFile, DownloadsIntoTheFileByteForByte)
{
    HttpTestServer server;
    const std::string body = Payload(200000);
    server.Serve("/f.bin", body);
    ScratchDir dir;
    const std::wstring path = dir.File("f.bin");
    ProgressLog progress;
    // While the transfer writes, the file's descriptor is close-on-exec: no child started
    // meanwhile holds the download open.
    int openAsTarget = 0, inheritable = 0;
    progress.onFirst = [&]
    {
        const std::string target = WideToUtf8(path);
        // Starts from zero on each call, since the callback can run again while the first amount
        // is being repeated; otherwise one descriptor would be counted several times.
        openAsTarget = inheritable = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        {
            std::error_code ec;
            // Each entry is a link to what the descriptor refers to. One that vanished meanwhile
            // gives an empty path with an error code and is passed over.
            if (std::filesystem::read_symlink(entry.path(), ec).string() != target)
                continue;
            ++openAsTarget;
            const int flags = ::fcntl(std::stoi(entry.path().filename().string()), F_GETFD);
            // A negative result means the descriptor could not be queried, and it is then not
            // counted as inheritable.
            inheritable += flags >= 0 && !(flags & FD_CLOEXEC);
        }
    };
    CCurlHttpFile file(path, server.Url("/f.bin").c_str(), "", 2000, 10000, false);
    file.SetListener(&progress);
    ASSERT_TRUE(file.Request()) << file.GetErrText();
    // Exactly one: zero would mean the check never saw the open file and the next expectation
    // proved nothing.
    EXPECT_EQ(openAsTarget, 1);
    EXPECT_EQ(inheritable, 0);
    EXPECT_TRUE(file.IsDone());
    EXPECT_EQ(ReadAll(path), body);
    EXPECT_EQ(file.GetDownloaded(), 200000);
    EXPECT_EQ(file.GetRemoteSize(), 200000);
    EXPECT_EQ(file.GetResponseSize(), 0u); // the body went to the file, not into memory
    ASSERT_FALSE(progress.reports.empty());
    // The last report has to be the full size, so a display driven by it ends at 100 percent.
    EXPECT_EQ(progress.reports.back(), 200000);
}

TEST(CurlHttpFile, ResumesAnInterruptedDownload)
{
    HttpTestServer server;
    const std::string body = Payload(100000);
    HttpTestServer::Answer cut;
    cut.body = body;
    // The server breaks the connection off after 40000 of the 100000 bytes, although it announced
    // them all.
    cut.cutAfter = 40000;
    server.Set("/r.bin", cut);
    ScratchDir dir;
    const std::wstring path = dir.File("r.bin");

    CCurlHttpFile first(path, server.Url("/r.bin").c_str(), "", 2000, 10000, false);
    EXPECT_FALSE(first.Request());
    const std::string partial = ReadAll(path);
    // How much reached the file isn't fixed, so the tests ask merely for something between nothing
    // and the whole, and for a correct beginning.
    ASSERT_GT(partial.size(), 0u);
    ASSERT_LT(partial.size(), body.size());
    EXPECT_EQ(partial, body.substr(0, partial.size()));

    // The same address now answers in full, so the second object can continue the first one's
    // file.
    server.Serve("/r.bin", body);
    ProgressLog progress;
    CCurlHttpFile second(path, server.Url("/r.bin").c_str(), "", 2000, 10000, false);
    second.SetResume(true);
    second.SetListener(&progress);
    ASSERT_TRUE(second.Request()) << second.GetErrText();
    EXPECT_EQ(ReadAll(path), body);
    const auto gets = server.RequestsFor("/r.bin");
    // The last request counts, because a size query may come before it. The range starts at the
    // local size: with 40000 bytes on disk it would be "bytes=40000-".
    EXPECT_EQ(gets.back().Header("Range"), "bytes=" + std::to_string(partial.size()) + "-");
    ASSERT_FALSE(progress.reports.empty());
    // Progress includes the bytes already on disk, so a resumed download starts its reports there
    // and not at zero.
    EXPECT_GE(progress.reports.front(), static_cast<std::int64_t>(partial.size()));
    EXPECT_EQ(progress.reports.back(), 100000);
}

TEST(CurlHttpFile, ResumeAgainstAServerWithoutRangesKeepsTheFile)
{
    HttpTestServer server;
    const std::string body = Payload(5000);
    HttpTestServer::Answer whole;
    whole.body = body;
    // This server ignores the range and would send all 5000 bytes. Appended to the 1000 already
    // there, they would make a corrupt file of 6000, so the request has to fail instead.
    whole.ranges = false;
    server.Set("/n.bin", whole);
    ScratchDir dir;
    const std::wstring path = dir.File("n.bin");
    WriteAll(path, body.substr(0, 1000));
    CCurlHttpFile file(path, server.Url("/n.bin").c_str(), "", 2000, 10000, false);
    file.SetResume(true);
    EXPECT_FALSE(file.Request());
    EXPECT_EQ(ReadAll(path), body.substr(0, 1000)); // nothing appended twice
}

TEST(CurlHttpFile, CompleteFileNeedsNoTransfer)
{
    HttpTestServer server;
    const std::string body = Payload(3000);
    server.Serve("/c.bin", body);
    ScratchDir dir;
    const std::wstring path = dir.File("c.bin");
    // The local file already has the remote size, 3000 bytes, which leaves nothing to ask for.
    WriteAll(path, body);
    CCurlHttpFile file(path, server.Url("/c.bin").c_str(), "", 2000, 10000, false);
    file.SetResume(true);
    ASSERT_TRUE(file.Request()) << file.GetErrText();
    EXPECT_TRUE(file.IsDone());
    EXPECT_EQ(server.RequestsFor("/c.bin").size(), 1u); // the size query only
    EXPECT_EQ(ReadAll(path), body);
}

TEST(CurlHttpFile, FailuresKeepTheExistingFileAndSayWhy)
{
    HttpTestServer server;
    server.Serve("/gone", "<html>not found</html>", 404, "text/html");
    HttpTestServer::Answer noLength;
    noLength.body = "abc";
    // A chunked answer carries no length, so the size can't be known before the transfer.
    noLength.chunked = true;
    server.Set("/nolen", noLength);
    HttpTestServer::Answer huge;
    huge.body = "x";
    // The server announces 10^15 bytes, roughly 900 TiB, but has one to send. The announced size
    // alone must stop the download before the disk is touched.
    huge.declaredLength = 1000000000000000LL;
    server.Set("/huge", huge);

    struct Case
    {
        const char* path;
        const wchar_t* error;
    } cases[] = {
        {"/gone", L"remote file size can't get,"},
        {"/nolen", L"remote file size can't get,"},
        {"/huge", L"disk not enough space,"},
    };
    ScratchDir dir;
    for (const auto& c : cases)
    {
        const std::wstring path = dir.File("keep.bin");
        // No resume is set here, so a successful start would overwrite this text. It survives
        // because the size and space checks come before the file is opened for writing.
        WriteAll(path, "precious");
        CCurlHttpFile file(path, server.Url(c.path).c_str(), "", 2000, 10000, false);
        EXPECT_FALSE(file.Request()) << c.path;
        // rfind with position 0 looks just at the beginning, so this tests the prefix; what
        // follows it may vary.
        EXPECT_EQ(std::wstring(file.GetErrText()).rfind(c.error, 0), 0u) << c.path << " " << file.GetErrText();
        EXPECT_EQ(ReadAll(path), "precious") << c.path;
    }
}

TEST(CurlHttpFile, CancelStopsTheTransfer)
{
    HttpTestServer server;
    server.Set("/slow", Slow(Payload(100000), 1000, 20ms));
    ScratchDir dir;
    ProgressLog progress;
    CCurlHttpFile file(dir.File("s.bin"), server.Url("/slow").c_str(), "", 2000, 20000, false);
    // The cancel comes from inside the progress callback, while the transfer is running, and must
    // not lock up against it.
    progress.onFirst = [&] { file.SetCancel(true); };
    file.SetListener(&progress);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(file.Request());
    // The whole body would take about two seconds (100 chunks with 20 ms each), so finishing
    // earlier shows the transfer was broken off.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
    EXPECT_EQ(file.GetLastResult(), CURLE_ABORTED_BY_CALLBACK);
}

TEST(CurlHttpFile, PauseAndResume)
{
    HttpTestServer server;
    const std::string body = Payload(30000);
    // 30 chunks with 10 ms each last about 300 ms, which leaves time to pause after the first one
    // has arrived.
    server.Set("/p", Slow(body, 1000, 10ms));
    ScratchDir dir;
    const std::wstring path = dir.File("p.bin");
    CCurlHttpFile file(path, server.Url("/p").c_str(), "", 2000, 20000, false);
    EXPECT_FALSE(file.Pause()); // nothing runs yet
    TestEvent started;
    ProgressLog progress;
    progress.onFirst = [&] { started.Set(); };
    file.SetListener(&progress);
    bool ok = false;
    std::thread t([&] { ok = file.Request(); });
    ASSERT_TRUE(started.Wait());
    ASSERT_TRUE(file.Pause());
    // Pause just asks for it; the transfer takes it up a little later on its own thread, so the
    // state is polled.
    EXPECT_TRUE(WaitUntil([&] { return file.IsPaused(); }, 5000));
    ASSERT_TRUE(file.Resume());
    // ok is written by the other thread and may be read after the join, not before.
    t.join();
    EXPECT_TRUE(ok) << file.GetErrText();
    EXPECT_EQ(ReadAll(path), body);
}

TEST(CurlHttpFile, RemoteFileNames)
{
    HttpTestServer server;
    struct Case
    {
        const char* path;
        const char* disposition; // nullptr: none
        const wchar_t* name;
    } cases[] = {
        {"/d/plain", "attachment; filename=report.pdf", L"report.pdf"},
        {"/d/quoted", "attachment; filename=\"a b.zip\"", L"a"},
        {"/d/semi", "attachment; filename=setup.exe;", L"setup.exe"},
        {"/d/escape", "attachment; filename=../../x.sh", L"x.sh"},
        {"/d/abs", "attachment; filename=/etc/cron.d/job", L"job"},
        {"/d/dots", "attachment; filename=..", L"dots"},
        {"/d/updir", "attachment; filename=../", L"updir"},
        {"/d/backdir", "attachment; filename=\"..\\\"", L"backdir"},
        {"/d/%E4%B8%AD.txt", nullptr, L"中.txt"},
    };
    for (const auto& c : cases)
    {
        HttpTestServer::Answer a;
        a.body = "x";
        if (c.disposition)
            a.headers.emplace("Content-Disposition", c.disposition);
        server.Set(c.path, a);
        CCurlHttpFile file;
        std::wstring name;
        EXPECT_TRUE(file.GetRemoteFileName(server.Url(c.path), name)) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
    }
    CCurlHttpFile file;
    std::wstring name;
    EXPECT_FALSE(file.GetRemoteFileName("", name));
}

TEST(CurlHttpFile, LocalPathFromTheUrlStaysInTheFolder)
{
    HttpTestServer server;
    server.Serve("/get/n.bin", "n");
    ScratchDir dir;
    const std::string url = server.Url("/get/n.bin");
    // A folder whose full path is too long to be taken must not leave the bare name, which
    // would put the download into the current folder instead.
    const std::string longFolder = WideToUtf8(dir.Wide()) + "/" + std::string(250, 'l');
    struct Case
    {
        std::wstring folder;
        std::wstring path; // empty: no path can be made
    } cases[] = {
        {dir.File("sub"), dir.File("sub/n.bin")},
        {Utf8ToWide(longFolder), L""},
    };
    for (const auto& c : cases)
    {
        CCurlHttpFile file;
        EXPECT_EQ(file.BuildLocalPath(url, c.folder), c.path) << WideToUtf8(c.folder);
        EXPECT_EQ(file.SetLocalPathFromUrl(url, c.folder), !c.path.empty()) << WideToUtf8(c.folder);
        // After a refusal the object's path is empty, not a bare file name.
        EXPECT_EQ(file.GetLocalPath(), c.path) << WideToUtf8(c.folder);
    }
}

namespace
{
// Collects what the manager reports, stored under the ids given when the downloads were added. The
// callbacks come from the manager's threads, so they and the tests go through one mutex, and the
// condition variable wakes the waiting test at each finished download.
struct Client : CCurlHttpFileMgrInterface2
{
    std::mutex mutex;
    std::condition_variable cv;
    std::map<int, bool> finished;
    std::map<int, std::int64_t> last;
    int retries = 0;
    bool giveUp = false;
    int OnProgress(CCurlHttpFileMgr*, CCurlHttpFile* f, std::int64_t d, std::int64_t) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        last[f->GetId()] = d;
        return 0;
    }
    void OnFinished(CCurlHttpFileMgr*, CCurlHttpFile* f, bool ok) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        finished[f->GetId()] = ok;
        cv.notify_all();
    }
    bool OnRetry(CCurlHttpFileMgr*, CCurlHttpFile*, int) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++retries;
        // True tells the manager to give the file up; false lets it try again.
        return giveUp;
    }
    bool WaitFinished(size_t n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Counts the distinct ids that have finished, whether well or badly. It returns false
        // after ten seconds, so a download that never ends fails the test instead of blocking it.
        return cv.wait_for(lock, 10s, [&] { return finished.size() >= n; });
    }
};
} // namespace

TEST(CurlHttpFileMgr, RunsDownloadsAndReportsProgressToTheEnd)
{
    HttpTestServer server;
    const std::string a = Payload(50000), b = Payload(70000);
    server.Serve("/a.bin", a);
    server.Serve("/b.bin", b);
    ScratchDir dir;
    // Declared before the manager so that it is destroyed after it: the manager holds a plain
    // pointer to it.
    Client client;
    CCurlHttpFileMgr mgr;
    mgr.SetCallback(&client);
    mgr.SetConnectTimeout(2000);
    mgr.SetTotalTimeout(10000);
    auto fa = mgr.AddDownload(server.Url("/a.bin"), dir.File("a.bin"), 1);
    // Here the file name comes from the address, and the folders "sub" and "deeper" are created on
    // the way.
    auto fb = mgr.AddDownloadToDir(server.Url("/b.bin"), dir.File("sub/deeper"), 2);
    ASSERT_TRUE(fa && fb);
    ASSERT_TRUE(mgr.Start());
    ASSERT_TRUE(client.WaitFinished(2));
    EXPECT_TRUE(client.finished[1]);
    EXPECT_TRUE(client.finished[2]);
    EXPECT_EQ(client.last[1], 50000);
    EXPECT_EQ(client.last[2], 70000);
    EXPECT_EQ(ReadAll(dir.File("a.bin")), a);
    EXPECT_EQ(ReadAll(dir.File("sub/deeper/b.bin")), b);
    EXPECT_TRUE(mgr.Stop());
}

TEST(CurlHttpFileMgr, RetriesStopAtTheirLimitOrWhenTheClientGivesUp)
{
    HttpTestServer server;
    server.Serve("/bad", "no", 500, "text/plain");
    ScratchDir dir;
    for (bool giveUp : {false, true})
    {
        Client client;
        client.giveUp = giveUp;
        CCurlHttpFileMgr mgr;
        mgr.SetCallback(&client);
        mgr.SetRetryCount(3);
        // The server is shared by both rounds and keeps counting, so each round is measured from
        // its own start.
        const size_t before = server.RequestsFor("/bad").size();
        mgr.AddDownload(server.Url("/bad"), dir.File("bad.bin"), 7);
        ASSERT_TRUE(mgr.Start());
        ASSERT_TRUE(client.WaitFinished(1));
        EXPECT_FALSE(client.finished[7]);
        EXPECT_EQ(client.retries, giveUp ? 1 : 3);
        // Three retries after the first attempt make four requests, as each attempt ends at its
        // first answer, the 500. A client that gives up is asked once, and nothing follows the
        // first request.
        EXPECT_EQ(server.RequestsFor("/bad").size() - before, giveUp ? 1u : 4u);
    }
}

TEST(CurlHttpFileMgr, StopEndsARunningDownloadPromptly)
{
    HttpTestServer server;
    // Left alone, this would run for about 20 seconds: 1000 chunks with 20 ms each.
    server.Set("/slow", Slow(Payload(1000000), 1000, 20ms));
    ScratchDir dir;
    Client client;
    CCurlHttpFileMgr mgr;
    mgr.SetCallback(&client);
    mgr.AddDownload(server.Url("/slow"), dir.File("slow.bin"), 1);
    ASSERT_TRUE(mgr.Start());
    // Waits for real bytes, so that Stop meets a transfer in progress and not one still in the
    // queue. The lock is needed because the download's thread writes the same map.
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> lock(client.mutex);
        return client.last[1] > 0;
    }));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(mgr.Stop());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    // The stopped download reports itself finished, and not as a success.
    std::lock_guard<std::mutex> lock(client.mutex);
    // Asserted first, since at() would throw if the download had never reported.
    ASSERT_EQ(client.finished.count(1), 1u);
    EXPECT_FALSE(client.finished.at(1));
}

TEST(CurlHttpFileMgr, FolderThatCannotBeMadeQueuesNothing)
{
    HttpTestServer server;
    server.Serve("/x.bin", "x");
    ScratchDir dir;
    // A plain file stands where the parent folder would have to be, so "plain/sub" can't be
    // created.
    WriteAll(dir.File("plain"), "a file, not a folder");
    CCurlHttpFileMgr mgr;
    // The failure shows at once as a null result, and the queue stays empty, so a later Start has
    // nothing to run into.
    EXPECT_EQ(mgr.AddDownloadToDir(server.Url("/x.bin"), dir.File("plain/sub"), 1), nullptr);
    EXPECT_EQ(mgr.PendingCount(), 0u);
}

TEST(CurlHttpFileMgr, StopRightAfterADownloadWasTakenLeavesNoFileBusy)
{
    // Stop lands between the work loop taking a file and its thread starting the request;
    // the file must not stay marked as requesting, or destroying it would wait for ever.
    HttpTestServer server;
    server.Serve("/t.bin", "t");
    ScratchDir dir;
    // Whether Stop hits the gap is a matter of timing, so one pass proves little; twenty rounds
    // make a hit likely.
    for (int round = 0; round < 20; ++round)
    {
        CCurlHttpFileMgr mgr;
        auto file = mgr.AddDownload(server.Url("/t.bin"), dir.File("t.bin"), round);
        ASSERT_TRUE(mgr.Start());
        // Spun on, not polled with pauses: the stop has to come within microseconds of the take.
        const auto end = std::chrono::steady_clock::now() + 5s;
        // The pending count falls to zero when the work loop takes the file, which is the moment
        // to stop. The deadline keeps a stuck loop from hanging the test.
        while (mgr.PendingCount() != 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
        ASSERT_EQ(mgr.PendingCount(), 0u);
        EXPECT_TRUE(mgr.Stop());
        // Read once and kept, so that the check and the clean-up below act on the same answer.
        const bool busy = file->IsBusy();
        EXPECT_FALSE(busy) << "round " << round;
        if (busy)
            file->SetRequesting(false); // lets the test end instead of hanging
    }
}
