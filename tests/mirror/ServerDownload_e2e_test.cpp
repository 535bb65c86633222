// The phone-side server's download against answers served on 127.0.0.1: only a file of the
// release's size and SHA-256 is placed, by a rename; any other answer (another checksum, short,
// longer, without a length, an error page, no server at all) places nothing, leaves a file
// already there as it was, takes no more than the release's size plus one byte, leaves no
// temporary file and says why.
#include "mirror/android/ServerDownload.h"

#include "tests/support/HttpTestServer.h"
#include "tests/support/ProgramUi.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ServerFileBytes.h"
#include "tests/support/SmallTmpfs.h"
#include "utility/TextConv.h"
#include "windows/mirror/ServerFetchText.h"

#include <gtest/gtest.h>


#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Android::ServerDownload;
using Android::ServerRelease;
using Result = ServerDownload::Result;

namespace
{
using namespace ServerFileBytes;
constexpr std::int64_t kSize = kReleaseSize;

// A port bound but not listening: a connection there is refused, as with no network.
class ClosedPort
{
public:
    ClosedPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof at;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&at), &size) == 0)
            m_port = ntohs(at.sin_port);
    }
    ~ClosedPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int Port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// One connection on 127.0.0.1 answered with bytes as they are, for what the HTTP server will not
// write (a status line that is not HTTP/1).
class RawAnswer
{
public:
    explicit RawAnswer(std::string bytes)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof at;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
            ::listen(m_fd, 1) != 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&at), &size) != 0)
            return;
        m_port = ntohs(at.sin_port);
        m_thread = std::thread(
            [this, bytes = std::move(bytes)]
            {
                const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0)
                    return;
                // The whole request first: a close with bytes unread would reset the connection.
                std::string request;
                char buffer[4096];
                for (ssize_t n; request.find("\r\n\r\n") == std::string::npos &&
                                (n = ::recv(client, buffer, sizeof buffer, 0)) > 0;)
                    request.append(buffer, static_cast<size_t>(n));
                (void)!::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                ::close(client);
            });
    }
    ~RawAnswer()
    {
        ::shutdown(m_fd, SHUT_RDWR); // ends an accept that nothing came to
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/raw"; }
    int Port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
};

class EnvValue
{
public:
    EnvValue(const char* name, std::optional<std::string> value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~EnvValue()
    {
        if (m_old)
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::optional<std::string> m_old;
};
} // namespace

TEST(ServerDownload, OnlyTheReleaseIsPlacedAndNothingPastItsSizeIsTaken)
{
    ScratchDir dir;
    const std::string right = ServerBytes();
    std::string wrong = right;
    wrong[right.size() / 2] ^= 0x5A;

    HttpTestServer http;
    http.Serve("/right", right);
    http.Redirect("/moved", "/right");
    http.Serve("/wrong", wrong);
    http.Serve("/short", right.substr(0, 1000));
    http.Serve("/longer", right + ServerBytes(5000));
    http.Serve("/missing", "no such release", 404, "text/plain");
    HttpTestServer::Answer unmeasured; // the release's bytes, but without a length
    unmeasured.body = right;
    unmeasured.chunked = true;
    http.Set("/unmeasured", unmeasured);
    HttpTestServer::Answer endless; // far more than the release, without a length
    endless.body = ServerBytes(8 * 1024 * 1024);
    endless.chunked = true;
    endless.chunkBytes = 16 * 1024;
    http.Set("/endless", endless);
    HttpTestServer::Answer cut;
    cut.body = right;
    cut.cutAfter = 1000;
    http.Set("/cut", cut);
    const ClosedPort closed;
    ASSERT_NE(closed.Port(), 0);
    const std::string noServer = "http://127.0.0.1:" + std::to_string(closed.Port()) + "/right";

    struct Case
    {
        const char* name;
        std::string url;
        Result result;
    };
    const Case cases[] = {
        {"the release", http.Url("/right"), Result::Placed},
        {"the release behind a redirect", http.Url("/moved"), Result::Placed},
        {"another checksum", http.Url("/wrong"), Result::WrongChecksum},
        {"a short file", http.Url("/short"), Result::WrongSize},
        {"a longer file", http.Url("/longer"), Result::WrongSize},
        {"the release without a length", http.Url("/unmeasured"), Result::WrongSize},
        {"an endless answer without a length", http.Url("/endless"), Result::WrongSize},
        {"a transfer cut short", http.Url("/cut"), Result::BrokeOff},
        {"an error page", http.Url("/missing"), Result::Refused},
        {"no server to reach", noServer, Result::NoNetwork},
    };
    const std::string oldFile = "an older server file";
    for (const Case& c : cases)
        for (const bool existing : {false, true})
        {
            SCOPED_TRACE(std::string(c.name) + (existing ? ", a file there before" : ", nothing there"));
            // The data folder of a fresh home does not exist yet.
            const fs::path folder = dir.Path() / "share" / "VNScreenMirroring";
            const fs::path dest = folder / "scrcpy-server-v2.7";
            fs::remove_all(dir.Path() / "share");
            if (existing)
                WriteAll(dest, oldFile);
            const ino_t before = Inode(dest);

            ServerDownload download({c.url, Sha256Hex(right), kSize}, Utf8ToWide(dest.string()));
            std::int64_t mostReported = 0;
            std::int64_t lastReported = -1;
            download.SetProgress(
                [&](std::int64_t taken, std::int64_t size)
                {
                    EXPECT_EQ(size, kSize);
                    mostReported = std::max(mostReported, taken);
                    lastReported = taken;
                });
            const Result result = download.Run();
            EXPECT_EQ(static_cast<int>(result), static_cast<int>(c.result)) << WideToUtf8(download.Detail());
            EXPECT_LE(download.Taken(), kSize + 1);
            EXPECT_LE(mostReported, kSize + 1);
            if (c.result == Result::Placed)
            {
                EXPECT_EQ(ReadAll(dest), right);
                EXPECT_EQ(fs::status(dest).permissions() & fs::perms::all,
                          fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
                EXPECT_EQ(download.Taken(), kSize);
                EXPECT_EQ(lastReported, kSize) << "the progress never reached the whole file";
            }
            else
            {
                EXPECT_EQ(fs::exists(dest), existing);
                if (existing)
                {
                    EXPECT_EQ(ReadAll(dest), oldFile);
                    EXPECT_EQ(Inode(dest), before);
                }
                EXPECT_FALSE(download.Detail().empty());
            }
            if (c.result == Result::Refused)
                EXPECT_EQ(download.Status(), 404);
            // Nothing but the destination in its folder: no temporary file stays.
            if (fs::exists(folder))
                for (const auto& entry : fs::directory_iterator(folder))
                    EXPECT_EQ(entry.path(), dest);
        }
}

// Each failure says in the program's words what happened: no answer, an answer that broke off
// or stalled, an address that led somewhere not fetched, an answer not understood; libcurl's text
// follows for the curious, and the page goes on saying where the file may be put by hand. A
// server that stops sending ends the download after the stall time, not the total limit.
TEST(ServerDownload, EachFailureSaysWhatHappenedAndWhereTheFileMayGo)
{
    ASSERT_NO_FATAL_FAILURE(LoadProgramUiOnce());
    ScratchDir dir;
    const std::string right = ServerBytes();
    HttpTestServer http;
    HttpTestServer::Answer silent; // connected, but never a word
    silent.body = right;
    silent.headerDelay = std::chrono::minutes(30);
    http.Set("/silent", silent);
    HttpTestServer::Answer stalled; // the first bytes, then nothing
    stalled.body = right;
    stalled.chunkBytes = 1000;
    stalled.chunkDelay = std::chrono::minutes(30);
    http.Set("/stalled", stalled);
    HttpTestServer::Answer cut;
    cut.body = right;
    cut.cutAfter = 1000;
    http.Set("/cut", cut);
    http.Redirect("/to-ftp", "ftp://127.0.0.1:1/scrcpy-server-v2.7");
    http.Redirect("/to-file", "file:///etc/hostname");
    http.Redirect("/loop", "/loop");
    HttpTestServer::Answer longHeader;
    longHeader.body = right;
    longHeader.headers.emplace("X-Padding", std::string(200 * 1024, 'a'));
    http.Set("/long-header", longHeader);
    http.Serve("/missing", "no such release", 404, "text/plain");
    const RawAnswer notHttp("HTTX/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789");
    ASSERT_NE(notHttp.Port(), 0);
    const ClosedPort closed;
    ASSERT_NE(closed.Port(), 0);
    const std::string folder = (dir.Path() / "share" / "VNScreenMirroring").string() + "/";
    const std::string byHand =
        "\nTry again, or put the release file scrcpy-server-v2.7 in " + folder + ", then connect again";
    const std::string noAnswer =
        "The download failed: no answer came from the server. Check the network connection, then try again. "
        "Nothing was saved";
    const std::string brokeOff = "The download failed: the answer broke off before the whole file came. Nothing was saved";
    const std::string notAllowed = "The download failed: the address led somewhere the download may not go. Nothing was saved";
    const std::string notUnderstood = "The download failed: the server's answer was not understood. Nothing was saved";

    struct Case
    {
        const char* name;
        std::string url;
        Result result;
        std::string words;
    };
    const Case cases[] = {
        {"no server to reach", "http://127.0.0.1:" + std::to_string(closed.Port()) + "/right", Result::NoNetwork,
         noAnswer + " (curl: Couldn't connect to server)"},
        {"a server that never answers", http.Url("/silent"), Result::NoNetwork, noAnswer + " (curl: Timeout was reached)"},
        {"a body that stalls", http.Url("/stalled"), Result::BrokeOff, brokeOff + " (curl: Timeout was reached)"},
        {"a body cut short", http.Url("/cut"), Result::BrokeOff, brokeOff + " (curl: Transferred a partial file)"},
        {"a redirect to ftp", http.Url("/to-ftp"), Result::NotAllowed, notAllowed + " (curl: Unsupported protocol)"},
        {"a redirect to a local file", http.Url("/to-file"), Result::NotAllowed,
         notAllowed + " (curl: Unsupported protocol)"},
        {"redirects without end", http.Url("/loop"), Result::NotAllowed,
         notAllowed + " (curl: Number of redirects hit maximum amount)"},
        {"an address of a scheme not fetched", "ftp://127.0.0.1:1/scrcpy-server-v2.7", Result::NotAllowed,
         notAllowed + " (curl: Unsupported protocol)"},
        {"an over-long header line", http.Url("/long-header"), Result::NotUnderstood,
         notUnderstood + " (curl: Out of memory)"},
        {"a status line that is not HTTP", notHttp.Url(), Result::NotUnderstood,
         notUnderstood + " (curl: Unsupported protocol)"},
        {"an error page", http.Url("/missing"), Result::Refused,
         "The download failed: the server refused it (HTTP 404). Nothing was saved"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path dest = dir.Path() / "share" / "VNScreenMirroring" / "scrcpy-server-v2.7";
        ServerDownload download({c.url, Sha256Hex(right), kSize}, Utf8ToWide(dest.string()));
        download.SetStallSeconds(1);
        auto run = std::async(std::launch::async, [&] { return download.Run(); });
        // Far beyond a one-second stall and libcurl's few seconds of rate measuring; the total
        // limit is ten minutes.
        if (run.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
        {
            ADD_FAILURE() << "the download did not end";
            download.Stop();
        }
        const Result result = run.get();
        EXPECT_EQ(static_cast<int>(result), static_cast<int>(c.result)) << WideToUtf8(download.Detail());
        EXPECT_EQ(WideToUtf8(ServerFetchText::Outcome(download, result, Utf8ToWide(folder))), c.words + byHand);
        EXPECT_FALSE(fs::exists(dest));
    }
}

// A full disk is said as such; the file already there stays and no temporary file is left.
TEST(ServerDownload, AFullDiskIsSaidSoAndLeavesTheFileThereAlone)
{
    ScratchDir dir;
    // First, while this process has one thread: the disk's own mount namespace.
    vnsm_test::SmallTmpfs disk(dir.Path() / "disk");
    if (!disk.Ok())
        GTEST_SKIP() << "no small tmpfs: " << disk.Why();
    const fs::path dest = disk.Path() / "VNScreenMirroring" / "scrcpy-server-v2.7";
    WriteAll(dest, "an older server file");
    ASSERT_TRUE(disk.Fill());
    HttpTestServer http;
    http.Serve("/right", ServerBytes());
    ServerDownload download({http.Url("/right"), Sha256Hex(ServerBytes()), kSize}, Utf8ToWide(dest.string()));
    EXPECT_EQ(static_cast<int>(download.Run()), static_cast<int>(Result::DiskFull)) << WideToUtf8(download.Detail());
    EXPECT_EQ(ReadAll(dest), "an older server file");
    for (const auto& entry : fs::directory_iterator(dest.parent_path()))
        EXPECT_EQ(entry.path(), dest);
}

// A server that never answers does not hold the download: a stop ends it at once (the window
// that closes waits for it), and nothing is placed.
TEST(ServerDownload, AStopEndsADownloadThatWaitsForASilentServer)
{
    ScratchDir dir;
    HttpTestServer http;
    HttpTestServer::Answer silent;
    silent.body = ServerBytes();
    silent.headerDelay = std::chrono::minutes(30);
    http.Set("/silent", silent);
    const fs::path dest = dir.Path() / "VNScreenMirroring" / "scrcpy-server-v2.7";
    ServerDownload download({http.Url("/silent"), Sha256Hex(ServerBytes()), kSize}, Utf8ToWide(dest.string()));
    auto run = std::async(std::launch::async, [&] { return download.Run(); });
    ASSERT_TRUE(http.WaitForRequests("/silent", 1, std::chrono::seconds(60)));
    download.Stop();
    ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the stop was not heard";
    EXPECT_EQ(static_cast<int>(run.get()), static_cast<int>(Result::Stopped));
    EXPECT_FALSE(fs::exists(dest));
    for (const auto& entry : fs::directory_iterator(dest.parent_path()))
        ADD_FAILURE() << entry.path() << " was left";
}

// A folder that cannot hold the file (here a file stands where the folder would be) is said so,
// not taken for a network failure, and nothing is fetched into it.
TEST(ServerDownload, AFolderThatCannotBeMadeIsSaidSo)
{
    ScratchDir dir;
    HttpTestServer http;
    http.Serve("/right", ServerBytes());
    WriteAll(dir.Path() / "share", "a file, not a folder");
    ServerDownload download({http.Url("/right"), Sha256Hex(ServerBytes()), kSize},
                            Utf8ToWide((dir.Path() / "share" / "VNScreenMirroring" / "scrcpy-server-v2.7").string()));
    EXPECT_EQ(static_cast<int>(download.Run()), static_cast<int>(Result::NotWritten));
    EXPECT_TRUE(http.RequestsFor("/right").empty());
    EXPECT_EQ(ReadAll(dir.Path() / "share"), "a file, not a folder");
}

// The address, checksum and size come from the same variables as scripts/get-server.sh reads;
// values that cannot be a checksum or a size leave the release's own.
TEST(ServerDownload, TheReleaseCanBePointedElsewhereByTheEnvironment)
{
    const std::string sha(64, 'a');
    struct Case
    {
        const char* name;
        std::optional<std::string> url, sha, size;
        ServerRelease want;
    };
    const ServerRelease official = ServerRelease::Official();
    const Case cases[] = {
        {"nothing set", std::nullopt, std::nullopt, std::nullopt, official},
        {"all set", "http://127.0.0.1:1/x", std::string(64, 'A'), "1234", {"http://127.0.0.1:1/x", sha, 1234}},
        {"empty values", "", "", "", official},
        {"no checksum, no size", "file:///tmp/x", "abc", "12x", {"file:///tmp/x", official.sha256, official.size}},
        {"a size of zero", std::nullopt, std::nullopt, "0", official},
        {"a negative size", std::nullopt, std::nullopt, "-5", official},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EnvValue url("VNSM_SERVER_URL", c.url), checksum("VNSM_SERVER_SHA256", c.sha), size("VNSM_SERVER_SIZE", c.size);
        const ServerRelease got = ServerRelease::FromEnvironment();
        EXPECT_EQ(got.url, c.want.url);
        EXPECT_EQ(got.sha256, c.want.sha256);
        EXPECT_EQ(got.size, c.want.size);
    }
    EXPECT_EQ(official.url, "https://github.com/Genymobile/scrcpy/releases/download/v2.7/scrcpy-server-v2.7");
    EXPECT_EQ(official.sha256, "a23c5659f36c260f105c022d27bcb3eafffa26070e7baa9eda66d01377a1adba");
    EXPECT_EQ(official.size, 71200);
}
