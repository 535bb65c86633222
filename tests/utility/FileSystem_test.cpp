/*
 * Exercises the file helpers against a real temporary tree: kind tests, lock-aware opening,
 * decoding, writing, copying, moving, deleting and the system folders. Each test builds its own
 * TempHome, whose narrow paths go to the system calls and whose wide paths go to the helpers.
 * Results are mostly confirmed with std::filesystem or a plain stream rather than with the helper
 * that made them. Refused input matters as much as success, since several of these calls replace
 * or remove data.
 */
#include "tests/support/TempHome.h"
#include "utility/FileSystem.h"
#include "utility/TextConv.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
} // namespace

TEST(FileSystem, KindTests)
{
    TempHome home;
    const std::string file = home.WriteFile("f.txt", "abc");
    const std::string ro = home.WriteFile("ro.txt", "abc");
    chmod(ro.c_str(), 0444);
    home.MakeDir("dir");
    const std::string fifo = home.Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Links are followed by the kind tests. "link" therefore reports the 3 bytes of f.txt, while
    // "dangling" looks the same as a missing file.
    ASSERT_EQ(symlink(file.c_str(), home.Path("link").c_str()), 0);
    ASSERT_EQ(symlink(home.Path("gone").c_str(), home.Path("dangling").c_str()), 0);
    struct Case
    {
        std::string rel;
        bool exists, dir, plain, readOnly;
        // Folders and missing files report -1, so 0 remains a real length; the fifo exists and
        // reports 0 although it is not a plain file.
        int64_t length;
    };
    const Case cases[] = {
        {"f.txt", true, false, true, false, 3},      {"ro.txt", true, false, true, true, 3},
        {"dir", true, true, false, false, -1},       {"fifo", true, false, false, false, 0},
        {"link", true, false, true, false, 3},       {"dangling", false, false, false, false, -1},
        {"missing", false, false, false, false, -1},
    };
    for (const Case& c : cases)
    {
        const std::wstring p = home.WPath(c.rel);
        EXPECT_EQ(FileExists(p), c.exists) << c.rel;
        EXPECT_EQ(IsDirectory(p), c.dir) << c.rel;
        EXPECT_EQ(IsPlainFile(p), c.plain) << c.rel;
        EXPECT_EQ(IsReadOnlyFile(p), c.readOnly) << c.rel;
        EXPECT_EQ(GetFileLength(p.c_str()), c.length) << c.rel;
    }
    EXPECT_EQ(GetFileLength(nullptr), -1);
    EXPECT_FALSE(FileExists(L""));
}

TEST(FileSystem, ExclusiveOpenSeesOtherHolders)
{
    TempHome home;
    const std::string file = home.WriteFile("f.bin", "x");
    const std::wstring p = home.WPath("f.bin");
    EXPECT_TRUE(CanOpenForRead(p));
    // Passing right after the first probe also shows that the first one kept no lock behind.
    EXPECT_TRUE(CanOpenForReadWrite(p));
    const int holder = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    // A flock belongs to the open file description, so a second open conflicts even within the
    // same process. A shared lock is enough to make both probes fail, because they ask for
    // exclusive access.
    ASSERT_EQ(flock(holder, LOCK_SH), 0);
    EXPECT_FALSE(CanOpenForRead(p));
    EXPECT_FALSE(CanOpenForReadWrite(p));
    close(holder);
    EXPECT_TRUE(CanOpenForRead(p));
    EXPECT_FALSE(CanOpenForRead(home.WPath("missing")));
    // An empty relative path names the folder itself, which cannot be opened as a file.
    EXPECT_FALSE(CanOpenForRead(home.WPath("")));
}

TEST(FileSystem, ReadFileAsWideDecodesTheWholeFile)
{
    TempHome home;
    struct Case
    {
        std::string bytes;
        std::wstring want;
    };
    // Bytes are read as 16-bit units, low byte first. 3D D8 00 DE gives D83D and DE00, which join
    // to 0x1F600. In the lone surrogate row the literals are split because a hex escape would
    // otherwise swallow the letter a that follows.
    const Case cases[] = {
        {std::string("a\0b\0", 4), L"ab"},
        {std::string("\x3D\xD8\x00\xDE", 4), L"\U0001F600"},      // a surrogate pair is one character
        {std::string("a\0\0\0b\0", 6), std::wstring(L"a\0b", 3)}, // text after a zero unit stays
        {std::string("a\0b", 3), L"ab"},                          // odd tail: low byte of a last unit
        {std::string("\x00\xD8"
                     "a\0",
                     4),
         L"\xFFFD"
         L"a"}, // lone surrogate
        {"", L""},
    };
    for (const Case& c : cases)
    {
        home.WriteFile("w.txt", c.bytes);
        std::wstring text = L"junk";
        EXPECT_TRUE(ReadFileAsWide(home.WPath("w.txt"), text));
        EXPECT_EQ(text, c.want);
    }
    // Past the old 518-byte blocks nothing shifts.
    std::string big;
    std::wstring bigWant;
    // 700 characters of one unit each make 1400 bytes, enough to cross several blocks of that
    // size. The values differ from one another, so a lost or repeated byte changes the text.
    for (int i = 0; i < 700; ++i)
    {
        const wchar_t ch = static_cast<wchar_t>(0x4E00 + i);
        big += static_cast<char>(ch & 0xFF);
        big += static_cast<char>(ch >> 8);
        bigWant += ch;
    }
    home.WriteFile("big.txt", big);
    std::wstring text;
    EXPECT_TRUE(ReadFileAsWide(home.WPath("big.txt"), text));
    EXPECT_EQ(text, bigWant);
    EXPECT_FALSE(ReadFileAsWide(home.WPath("missing"), text));
    // The long text from the read before must be gone after a failure.
    EXPECT_EQ(text, L"");
}

TEST(FileSystem, ReadTextFileDecodesGbk)
{
    TempHome home;
    // The first four bytes are two GBK characters. The final FF is not valid GBK and must turn
    // into one replacement character instead of failing the read. The line ending stays as it is.
    home.WriteFile("gbk.txt", "\xD6\xD0\xCE\xC4\r\nA\xFF");
    std::wstring text;
    ASSERT_TRUE(ReadTextFile(home.WPath("gbk.txt"), text));
    EXPECT_EQ(text, L"中文\r\nA\xFFFD");
    EXPECT_FALSE(ReadTextFile(L"", text));
    EXPECT_FALSE(ReadTextFile(home.WPath("missing"), text));

    char buf[16] = {};
    EXPECT_TRUE(ReadTextFileToBuffer(home.WPath("gbk.txt"), buf, 16));
    // The buffer receives 16-bit units, low byte first: 0x4E2D is stored as 2D 4E. Six characters
    // make 12 bytes.
    const char want[] = {'\x2D', '\x4E', '\x87', '\x65', '\r', 0, '\n', 0, 'A', 0, '\xFD', '\xFF'};
    EXPECT_EQ(std::string(buf, 12), std::string(want, 12));
    // The file's 8 bytes must be below the buffer size, and the 12 text bytes must fit.
    EXPECT_FALSE(ReadTextFileToBuffer(home.WPath("gbk.txt"), buf, 8));
    // Size 8 already fails the first limit, since 8 is not below 8. Size 11 passes it but is one
    // short of the 12 text bytes.
    EXPECT_FALSE(ReadTextFileToBuffer(home.WPath("gbk.txt"), buf, 11));
}

TEST(FileSystem, WriteWholeFile)
{
    TempHome home;
    const std::wstring p = home.WPath("out.bin");
    home.WriteFile("out.bin", "old and longer content");
    EXPECT_TRUE(WriteWholeFile(p, "new", 3));
    EXPECT_EQ(Slurp(home.Path("out.bin")), "new");
    // A zero length is refused here, whereas CFileReadWriteBytes::Write accepts an empty write.
    EXPECT_FALSE(WriteWholeFile(p, "x", 0));
    EXPECT_FALSE(WriteWholeFile(p, nullptr, 3));
    EXPECT_FALSE(WriteWholeFile(L"", "x", 1));
    home.WriteFile("plain", "");
    // "plain" is a regular file, so nothing can be created below it.
    EXPECT_FALSE(WriteWholeFile(home.WPath("plain/below"), "x", 1));
}

TEST(FileSystem, CopyAndMove)
{
    TempHome home;
    home.WriteFile("src/a.txt", "A");
    home.WriteFile("src/sub/b.txt", "B");
    home.WriteFile("dst/a.txt", "old");
    home.MakeDir("into");
    const auto W = [&](const char* rel) { return home.WPath(rel); };

    // Onto an existing file: replaced. With the rename flag: both kept.
    EXPECT_TRUE(CopyFileOp(W("src/a.txt"), W("dst/a.txt"), 0));
    EXPECT_EQ(Slurp(home.Path("dst/a.txt")), "A");
    // The copy above replaced this file, so the old content is put back before the rename flag is
    // tried.
    home.WriteFile("dst/a.txt", "old");
    EXPECT_TRUE(CopyFileOp(W("src/a.txt"), W("dst/a.txt"), 1));
    EXPECT_EQ(Slurp(home.Path("dst/a.txt")), "old");
    EXPECT_EQ(Slurp(home.Path("dst/a (2).txt")), "A");
    // "a (2).txt" is taken by now, so the number moves on to 3.
    EXPECT_TRUE(CopyFileOp(W("src/a.txt"), W("dst/a.txt"), 1));
    EXPECT_EQ(Slurp(home.Path("dst/a (3).txt")), "A");

    // Into an existing folder, a whole tree, and missing target folders are made.
    EXPECT_TRUE(CopyFileOp(W("src"), W("into"), 0));
    // An existing target folder receives the source under its own name, hence into/src and not the
    // bare content.
    EXPECT_EQ(Slurp(home.Path("into/src/sub/b.txt")), "B");
    EXPECT_TRUE(CopyFileOp(W("src\\a.txt"), W("new/deep/a.txt"), 0));
    EXPECT_EQ(Slurp(home.Path("new/deep/a.txt")), "A");

    // Failures: missing source, a folder into itself, onto itself, below a regular file.
    EXPECT_FALSE(CopyFileOp(W("nothing"), W("dst/x"), 0));
    EXPECT_FALSE(CopyFileOp(W("src"), W("src/sub"), 0));
    EXPECT_FALSE(CopyFileOp(W("src/a.txt"), W("src/a.txt"), 0));
    EXPECT_FALSE(CopyFileOp(W("src/a.txt"), W("src/a.txt/x"), 0));
    EXPECT_FALSE(CopyFileOp(W(""), W("dst"), 0));

    EXPECT_TRUE(MoveFileOp(W("src/sub"), W("moved"), 0));
    EXPECT_FALSE(fs::exists(home.Path("src/sub")));
    // "moved" did not exist, so it becomes the new name of sub and b.txt lies directly in it.
    EXPECT_EQ(Slurp(home.Path("moved/b.txt")), "B");
    home.WriteFile("m1.txt", "1");
    home.WriteFile("m2.txt", "2");
    EXPECT_TRUE(MoveFileOp(W("m1.txt"), W("m2.txt"), 1));
    EXPECT_EQ(Slurp(home.Path("m2.txt")), "2");
    EXPECT_EQ(Slurp(home.Path("m2 (2).txt")), "1");
    // The previous move took m1.txt away, so this one has no source.
    EXPECT_FALSE(MoveFileOp(W("m1.txt"), W("m3.txt"), 0));
}

TEST(FileSystem, DeleteNeverLeavesTheFolder)
{
    TempHome home;
    home.WriteFile("outside/keep.txt", "k");
    home.WriteFile("victim/f.txt", "f");
    home.WriteFile("victim/sub/g.txt", "g");
    // The link points out of the tree being deleted. Only the link itself may go; following it
    // would destroy keep.txt.
    ASSERT_EQ(symlink(home.Path("outside").c_str(), home.Path("victim/sub/link").c_str()), 0);
    EXPECT_TRUE(DeleteFileOp(home.WPath("victim")));
    EXPECT_FALSE(fs::exists(home.Path("victim")));
    EXPECT_EQ(Slurp(home.Path("outside/keep.txt")), "k");

    home.WriteFile("single.txt", "s");
    EXPECT_TRUE(DeleteFileOp(home.WPath("single.txt")));
    EXPECT_FALSE(fs::exists(home.Path("single.txt")));
    EXPECT_FALSE(DeleteFileOp(home.WPath("single.txt")));
    // The empty path and the spellings of the root are turned down before anything can be deleted.
    for (const wchar_t* refused : {L"", L"/", L"//", L"\\"})
        EXPECT_FALSE(DeleteFileOp(refused)) << WideToUtf8(refused);
}

TEST(FileSystem, SystemFolders)
{
    TempHome home;
    EXPECT_EQ(GetSystemTempPath(), home.WPath("tmp/"));
    home.SetEnv("TMPDIR", home.Path("missing"));
    // A temp folder that does not exist gives an empty string, not an unusable path, so callers
    // have to check for it.
    EXPECT_EQ(GetSystemTempPath(), L"");
    EXPECT_EQ(GetLocalAppDataDir(), home.WPath("home/.local/share/"));
    std::wstring cur;
    ASSERT_TRUE(GetCurrentDir(cur));
    EXPECT_EQ(cur.back(), L'/');
    home.SetEnv("VNSM_SYSTEM_DIR", home.Path("sys"));
    std::wstring sys;
    // The folder must exist already: the call fails instead of creating it, and succeeds once it
    // is there.
    EXPECT_FALSE(GetSystemDir(sys));
    home.MakeDir("sys");
    EXPECT_TRUE(GetSystemDir(sys));
    EXPECT_EQ(sys, home.WPath("sys/"));
}
