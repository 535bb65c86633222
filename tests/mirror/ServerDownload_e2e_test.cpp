// The phone-side server's download against answers served on 127.0.0.1: only a file of the
// release's size and SHA-256 is placed, by a rename; any other answer (another checksum, short,
// longer, without a length, an error page, no server at all) places nothing, leaves a file
// already there as it was, takes no more than the release's size plus one byte, leaves no
// temporary file and says why.
#include "mirror/android/ServerDownload.h"

#include "tests/support/HttpTestServer.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ServerFileBytes.h"
#include "tests/support/SmallTmpfs.h"
#include "utility/TextConv.h"

#include <gtest/gtest.h>


#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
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
