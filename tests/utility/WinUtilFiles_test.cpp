/*
 * Checks the WinUtil helpers for path texts, durations, sizes, clock stamps, file copies, embedded
 * resources, file name rules and library versions. The text helpers run through tables of input
 * and expected output, several of which pin down unusual results that callers may depend on. The
 * disk helpers work inside a TempHome folder, and their failure cases also check what is left on
 * disk afterwards. The resource test adds an entry to the process-wide ResourceRegistry and has to
 * take it out again.
 */
#include "platform/win/Resource.h"
#include "tests/support/TempHome.h"
#include "utility/TextConv.h"
#include "utility/winutil/WinUtil.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
// Reads in binary through stream buffer iterators, so whitespace and zero bytes come through
// unchanged. A file that cannot be opened reads as an empty string.
std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
} // namespace

TEST(WinUtilFiles, PathTexts)
{
    struct Case
    {
        std::wstring path, parent, title, ext;
    };
    // The extension is whatever follows the last dot, even when that dot is in a folder name:
    // "C:\x.y\file" gives "y\file" and an empty title. Without a separator the parent is the whole
    // text and the title is empty, as for "b.txt". Both kinds of slash separate, and the parent
    // keeps its last one.
    const Case cases[] = {
        {L"C:\\a\\b.txt", L"C:\\a\\", L"b", L"txt"},
        {L"b.txt", L"b.txt", L"", L"txt"},
        {L"C:\\v\\VID1.mp4", L"C:\\v\\", L"VID1", L"mp4"},
        {L"C:\\v\\file", L"C:\\v\\", L"file", L""},
        {L"C:\\x.y\\file", L"C:\\x.y\\", L"", L"y\\file"},
        {L"/srv/out/PIC20240131_142501(2).png", L"/srv/out/", L"PIC20240131_142501(2)", L"png"},
        {L"/srv/dir/", L"/srv/dir/", L"", L""},
        {L"", L"", L"", L""},
    };
    for (const Case& c : cases)
    {
        const std::string label = WideToUtf8(c.path);
        EXPECT_EQ(WinUtil::GetParentDir(c.path), c.parent) << label;
        EXPECT_EQ(WinUtil::GetFileTitle(c.path), c.title) << label;
        EXPECT_EQ(WinUtil::GetFileExt(c.path), c.ext) << label;
    }
    EXPECT_EQ(WinUtil::GetExtension(L"a.b.c"), L"c");
    EXPECT_EQ(WinUtil::GetExtension(L"abc"), L"");
}

TEST(WinUtilFiles, DurationAndSizeTexts)
{
    struct Time
    {
        int64_t seconds;
        std::wstring minSec, duration;
    };
    // The short form drops whole hours: 3700 s is 1 h 1 min 40 s and gives "01:40". The long form
    // lets the hours grow past two digits, so 360000 s gives "100:00:00". A negative time gives
    // the text for unknown in both.
    const Time times[] = {
        {0, L"00:00", L"00:00:00"},    {59, L"00:59", L"00:00:59"},      {3700, L"01:40", L"01:01:40"},
        {3661, L"01:01", L"01:01:01"}, {360000, L"00:00", L"100:00:00"}, {-1, L"未知", L"未知"},
    };
    for (const Time& t : times)
    {
        EXPECT_EQ(WinUtil::FormatMinSec(static_cast<int>(t.seconds)), t.minSec) << t.seconds;
        EXPECT_EQ(WinUtil::FormatDuration(t.seconds), t.duration) << t.seconds;
    }
    struct Size
    {
        uint64_t bytes;
        std::wstring text;
    };
    // The decimal is cut, not rounded: 2047 is 1 KB and 1023 bytes, and 1023 * 10 / 1024 is 9.99,
    // so the digit is 9. UINT64_MAX needs integer arithmetic, because as a double it rounds up to
    // 2^64 and would show 17179869184.0.
    const Size sizes[] = {
        {0, L"0.0B"},
        {1023, L"1023.0B"},
        {1536, L"1.5KB"},
        {1048576, L"1.0MB"},
        {2047, L"1.9KB"}, // the last 4 bytes below 2 KB do not make "1.10KB"
        {5ULL << 30, L"5.0GB"},
        {1ULL << 40, L"1024.0GB"}, // nothing beyond GB
        {UINT64_MAX, L"17179869183.9GB"},
    };
    for (const Size& s : sizes)
        EXPECT_EQ(WinUtil::FormatSizeText(s.bytes), s.text) << s.bytes;
}

TEST(WinUtilFiles, ClockTexts)
{
    const std::wstring t = WinUtil::GetTimeText();
    ASSERT_EQ(t.size(), 8u);
    EXPECT_EQ(t[2], L':');
    EXPECT_EQ(t[5], L':');
    // Read before the reference clock, so the reference can only be the later of the two.
    const uint64_t stamp = WinUtil::GetUtcStampNumber();
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // YYMMDDhhmmss: compare down to the hour, which cannot roll over between the two reads unnoticed.
    const uint64_t hourNow = static_cast<uint64_t>((utc.tm_year % 100) * 1000000 + (utc.tm_mon + 1) * 10000 +
                                                   utc.tm_mday * 100 + utc.tm_hour);
    // The second form allows the hour to tick between the two reads, as from 14 to 15.
    EXPECT_TRUE(stamp / 10000 == hourNow || stamp / 10000 + 1 == hourNow) << stamp;
    EXPECT_LT(stamp % 100, 60u);
}

TEST(WinUtilFiles, SizesOnDisk)
{
    TempHome home;
    home.WriteFile("a/VID1.mp4", std::string(1234, 'x'));
    home.WriteFile("a/VID2.mp4", "y");
    // The two clip files differ in size on purpose. If brackets were read as a character set,
    // "clip [1].mp4" would find "clip 1.mp4" and give 3 instead of 7.
    home.WriteFile("a/clip [1].mp4", "bracket");
    home.WriteFile("a/clip 1.mp4", "one");
    const struct
    {
        const char* path;
        uint64_t size;
    } cases[] = {
        {"a/VID1.mp4", 1234u},
        // Only "*" and "?" are wildcards: brackets are part of the name.
        {"a/clip [1].mp4", 7u},
        {"a/clip [1]*.mp4", 7u},
        {"a/clip ?1?.mp4", 7u},
        {"a/none*.mp4", 0u},
        {"missing", 0u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WinUtil::GetFileSize(home.WPath(c.path)), c.size) << c.path;
    // Two files match, and the answer is the size of one of them, not the sum 1235. Which one
    // depends on the folder's order.
    const uint64_t wild = WinUtil::GetFileSize(home.WPath("a/VID*.mp4"));
    EXPECT_TRUE(wild == 1234u || wild == 1u);
    EXPECT_GT(WinUtil::GetDiskFreeBytes(home.WPath("a")), 0u);
    EXPECT_EQ(WinUtil::GetDiskFreeBytes(home.WPath("missing")), 0u);
}

TEST(WinUtilFiles, CopyFileOverwriteReportsTheCopy)
{
    TempHome home;
    home.WriteFile("src.bin", "new");
    // Longer than the source, so a copy that did not truncate would leave old bytes at the end.
    home.WriteFile("dst.bin", "older and longer");
    EXPECT_TRUE(WinUtil::CopyFileOverwrite(home.WPath("src.bin"), home.WPath("dst.bin")));
    EXPECT_EQ(Slurp(home.Path("dst.bin")), "new");
    EXPECT_FALSE(WinUtil::CopyFileOverwrite(home.WPath("missing"), home.WPath("dst2.bin")));
    EXPECT_FALSE(fs::exists(home.Path("dst2.bin")));
    // "src.bin" is a regular file, so nothing can be created below it.
    EXPECT_FALSE(WinUtil::CopyFileOverwrite(home.WPath("src.bin"), home.WPath("src.bin/below")));
    // Onto itself (also through a link): the file survives.
    ASSERT_EQ(symlink(home.Path("src.bin").c_str(), home.Path("alias.bin").c_str()), 0);
    // Opening the destination for writing would empty the source when both are the same file. The
    // link shows that comparing the path texts is not enough to notice this.
    EXPECT_TRUE(WinUtil::CopyFileOverwrite(home.WPath("src.bin"), home.WPath("src.bin")));
    EXPECT_TRUE(WinUtil::CopyFileOverwrite(home.WPath("alias.bin"), home.WPath("src.bin")));
    EXPECT_EQ(Slurp(home.Path("src.bin")), "new");
    // A source that cannot be read leaves the old destination in place.
    home.MakeDir("dir.bin");
    EXPECT_FALSE(WinUtil::CopyFileOverwrite(home.WPath("dir.bin"), home.WPath("dst.bin")));
    EXPECT_EQ(Slurp(home.Path("dst.bin")), "new");
    // This test puts four entries here: src.bin, dst.bin, alias.bin and dir.bin. The other two
    // belong to TempHome, so a partial or temporary file left by a copy would raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(home.Root()), fs::directory_iterator()), 6);
}

TEST(WinUtilFiles, SaveResourceToFile)
{
    TempHome home;
    // The file embedded into this program at build time.
    const std::wstring out = home.WPath("res.bin");
    home.WriteFile("res.bin", "previous content that is longer");
    ASSERT_TRUE(WinUtil::SaveResourceToFile(L"BIN", MAKEINTRESOURCEW(7), out));
    // The length is given because the text holds a zero byte, where a plain literal would end. It
    // is 19 bytes up to the Chinese character, 3 for that, then the newline, the zero and "tail":
    // 28.
    EXPECT_EQ(Slurp(home.Path("res.bin")), std::string("embedded resource: 中\n\0tail", 28));
    // "#7" names the same resource as the integer id 7, and the type is matched without regard to
    // case.
    ASSERT_TRUE(WinUtil::SaveResourceToFile(L"bin", L"#7", home.WPath("res2.bin")));
    EXPECT_EQ(Slurp(home.Path("res2.bin")), Slurp(home.Path("res.bin")));

    // A missing resource is an error and leaves no file behind.
    EXPECT_FALSE(WinUtil::SaveResourceToFile(L"BIN", MAKEINTRESOURCEW(8), home.WPath("none.bin")));
    EXPECT_FALSE(fs::exists(home.Path("none.bin")));
    EXPECT_FALSE(WinUtil::SaveResourceToFile(L"APK", MAKEINTRESOURCEW(7), home.WPath("none.bin")));
    // A target that cannot be created.
    EXPECT_FALSE(WinUtil::SaveResourceToFile(L"BIN", MAKEINTRESOURCEW(7), home.WPath("res.bin/x")));

    // Static, so the bytes stay valid however long the registry holds the pointer.
    static const unsigned char kBytes[] = {1, 2, 3};
    ResourceRegistry::Add(L"Test", L"Name", kBytes, sizeof kBytes);
    EXPECT_TRUE(WinUtil::SaveResourceToFile(L"TEST", L"name", home.WPath("reg.bin")));
    EXPECT_EQ(Slurp(home.Path("reg.bin")), std::string("\1\2\3"));
    // The registry outlives this test, so the entry is taken out. Type and name are given in
    // another case than when they were added.
    ResourceRegistry::Remove(L"TEST", L"NAME");
    EXPECT_FALSE(WinUtil::SaveResourceToFile(L"TEST", L"name", home.WPath("reg2.bin")));
}

TEST(WinUtilFiles, ValidFileNames)
{
    struct Case
    {
        std::wstring name;
        bool valid;
    };
    // The length limit is 259 characters for the name alone: with "/tmp/" in front, the accepted
    // name already makes a path of 264. Control characters such as the tab are refused like the
    // reserved signs.
    const Case cases[] = {
        {L"录像 1.mp4", true},
        {L"a:b", false},
        {L"a/b", false},
        {L"a\\b", false},
        {L"a*", false},
        {L"q?", false},
        {L"\"x\"", false},
        {L"<x>", false},
        {L"a|b", false},
        {L"tab\t", false},
        {L"", false},
        {L"..", false},
        {std::wstring(259, L'x'), true},
        {std::wstring(260, L'x'), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WinUtil::IsValidFileName(L"/tmp", c.name), c.valid) << WideToUtf8(c.name);
}

TEST(WinUtilFiles, FileVersionFromLibraryName)
{
    TempHome home;
    // Both names lead to an empty file, so the version can only come from the name. The link
    // carries just the 4, so 12 and 7 show that it is followed to its target. The missing fourth
    // part reads as 0.
    home.WriteFile("libdemo.so.4.12.7", "");
    ASSERT_EQ(symlink(home.Path("libdemo.so.4.12.7").c_str(), home.Path("libdemo.so.4").c_str()), 0);
    FileVersion v;
    ASSERT_TRUE(WinUtil::QueryFileVersion(home.WPath("libdemo.so.4"), v));
    EXPECT_EQ(v.major, 4u);
    EXPECT_EQ(v.minor, 12u);
    EXPECT_EQ(v.build, 7u);
    EXPECT_EQ(v.revision, 0u);
    home.WriteFile("plain.txt", "");
    // Filled with 9s to show that a failed query does not write to the output.
    FileVersion untouched{9, 9, 9, 9};
    EXPECT_FALSE(WinUtil::QueryFileVersion(home.WPath("plain.txt"), untouched));
    EXPECT_EQ(untouched.major, 9u);
    // The name carries a version, but a file that does not exist has none.
    EXPECT_FALSE(WinUtil::QueryFileVersion(home.WPath("missing.so.1"), untouched));
}
