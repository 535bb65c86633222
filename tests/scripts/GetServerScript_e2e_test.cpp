// scripts/get-server.sh against downloads served on 127.0.0.1 (and a local file): only the file of
// the expected size and SHA-256 is placed, by a rename; a wrong, short, longer, endless or cut-off
// file, an error page or no server at all places nothing, leaves a file already there untouched
// and leaves no temporary file behind, and no answer makes it take more than the size plus one
// byte. The real release cannot be fetched here, so the test serves bytes of its own and gives
// the script their checksum.
#include "tests/support/HttpTestServer.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ServerFileBytes.h"

#include <gtest/gtest.h>


#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace
{
using namespace ServerFileBytes;

struct ScriptRun
{
    int status = -1;
    std::string said;
};

// Runs the script through sh after `before` (a folder change, variables); its exit status and
// what it wrote.
ScriptRun RunScript(const std::string& before, const std::string& args)
{
    const std::string command =
        before + " " + std::string(VNSM_SOURCE_DIR) + "/scripts/get-server.sh " + args + " 2>&1";
    ScriptRun run;
    FILE* out = ::popen(command.c_str(), "r");
    if (!out)
        return run;
    char buf[512];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;)
        run.said.append(buf, n);
    const int status = ::pclose(out);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
} // namespace

TEST(GetServerScript, OnlyTheFileWithTheExpectedSizeAndChecksumIsPlaced)
{
    ScratchDir dir;
    const std::string right = ServerBytes();
    std::string wrong = right;
    wrong[right.size() / 2] ^= 0x5A;
    WriteAll(dir.Path() / "local-copy", right);

    HttpTestServer http;
    http.Serve("/right", right);
    http.Serve("/wrong", wrong);
    http.Serve("/short", right.substr(0, 1000));
    http.Serve("/missing", "no such release", 404, "text/plain");
    HttpTestServer::Answer cut;
    cut.body = right;
    cut.cutAfter = 1000;
    http.Set("/cut", cut);
    http.Serve("/longer", right + std::string(1000, 'x'));
    HttpTestServer::Answer unsized;
    unsized.body = right + std::string(1000, 'x');
    unsized.chunked = true;
    http.Set("/longer-unsized", unsized);
    HttpTestServer::Answer endless = unsized;
    endless.body = right;
    endless.endless = true;
    http.Set("/endless", endless);
    // A port bound but not listening: a connection there is refused, as with no network.
    const int closed = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(closed, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t atSize = sizeof at;
    ASSERT_EQ(::bind(closed, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::getsockname(closed, reinterpret_cast<sockaddr*>(&at), &atSize), 0);
    struct CloseAtEnd
    {
        int fd;
        ~CloseAtEnd() { ::close(fd); }
    } closeAtEnd{closed};
    const std::string noServer = "http://127.0.0.1:" + std::to_string(ntohs(at.sin_port)) + "/right";

    struct Case
    {
        const char* name;
        std::string url;
        bool placed;
        const char* says; // in what the script wrote
    };
    const Case cases[] = {
        {"the release over http", http.Url("/right"), true, "placed "},
        {"the release from a local file", "file://" + (dir.Path() / "local-copy").string(), true, "placed "},
        {"another checksum", http.Url("/wrong"), false, "SHA-256"},
        {"a short file", http.Url("/short"), false, "gave 1000 bytes"},
        {"a transfer cut short", http.Url("/cut"), false, "could not download"},
        {"a longer file with its length", http.Url("/longer"), false, "could not download"},
        // Without a length the script stops one byte past the release's size.
        {"a longer file without a length", http.Url("/longer-unsized"), false,
         "gave more than 71200 bytes (stopped at 71201)"},
        {"an endless answer without a length", http.Url("/endless"), false,
         "gave more than 71200 bytes (stopped at 71201)"},
        {"an error page", http.Url("/missing"), false, "could not download"},
        {"no server to reach", noServer, false, "could not download"},
    };
    // Where the file goes: named in full, named relative to the caller's folder, or where the
    // program that ./run.sh builds looks (its build folder moved by VNSM_RUN_BUILD_DIR).
    enum class Dest
    {
        Full,
        Relative,
        Default
    };
    const std::string oldFile = "an older server file";
    for (const Case& c : cases)
        for (const bool existing : {false, true})
            for (const Dest to : {Dest::Full, Dest::Relative, Dest::Default})
            {
                SCOPED_TRACE(std::string(c.name) + (existing ? ", a file there before" : ", nothing there") +
                             (to == Dest::Default ? ", default destination"
                                                  : to == Dest::Full ? ", full destination" : ", relative destination"));
                const fs::path build = dir.Path() / "build-run";
                const fs::path dest = to == Dest::Default ? build / "bin" / "scrcpy" / "scrcpy-server-release.apk"
                                                          : dir.Path() / "given" / "server.apk";
                fs::remove_all(dest.parent_path());
                if (existing)
                    WriteAll(dest, oldFile);
                const ino_t before = Inode(dest);
                // A file-size limit far above the release's: a script that takes more than it
                // should is stopped there and fails the row instead of filling the disk.
                const ScriptRun run = RunScript(
                    "ulimit -f 2048 && cd '" + dir.Path().string() + "' && VNSM_SERVER_URL='" + c.url +
                        "' VNSM_SERVER_SHA256=" + Sha256Hex(right) + " VNSM_RUN_BUILD_DIR='" + build.string() + "'",
                    to == Dest::Default ? "" : to == Dest::Full ? "'" + dest.string() + "'" : "given/server.apk");
                EXPECT_EQ(run.status, c.placed ? 0 : 1) << run.said;
                EXPECT_NE(run.said.find(c.says), std::string::npos) << run.said;
                if (c.placed)
                {
                    EXPECT_EQ(ReadAll(dest), right);
                    EXPECT_EQ(fs::status(dest).permissions() & fs::perms::all,
                              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                  fs::perms::others_read);
                }
                else
                {
                    EXPECT_NE(run.said.find("nothing was placed"), std::string::npos) << run.said;
                    EXPECT_EQ(fs::exists(dest), existing);
                    if (existing)
                    {
                        EXPECT_EQ(ReadAll(dest), oldFile);
                        EXPECT_EQ(Inode(dest), before);
                    }
                }
                // Nothing but the destination in its folder: no temporary file stays.
                for (const auto& entry : fs::directory_iterator(dest.parent_path()))
                    EXPECT_EQ(entry.path(), dest);
            }
}

// Without a checksum override the release's own is demanded: the test's bytes are refused.
TEST(GetServerScript, TheReleasesChecksumIsTheDefault)
{
    ScratchDir dir;
    const std::string bytes = ServerBytes();
    WriteAll(dir.Path() / "local-copy", bytes);
    const fs::path dest = dir.Path() / "server.apk";
    const ScriptRun run = RunScript("VNSM_SERVER_URL='file://" + (dir.Path() / "local-copy").string() + "'",
                              "'" + dest.string() + "'");
    EXPECT_EQ(run.status, 1) << run.said;
    EXPECT_NE(run.said.find("a23c5659f36c260f105c022d27bcb3eafffa26070e7baa9eda66d01377a1adba"), std::string::npos)
        << run.said;
    EXPECT_FALSE(fs::exists(dest));
}
