/*
 * Checks the text, path and file-name helpers by what they return. Tables of inputs and expected
 * results cover the pure functions, and the failing input is usually streamed into the message so
 * that a bad row can be found. Tests that need real files work in a ScratchDir of their own and
 * reach it through Put and Exists, which turn the wide path into UTF-8 first. Two tests call a
 * helper from several threads and then use a set to prove that no result was handed out twice.
 */
#include "utility/StringUtil.h"

#include "tests/support/ScratchDir.h"
#include "utility/TextConv.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <thread>

namespace
{
// The temporary stream closes at the end of the statement, so the data is on disk before the next
// line of a test asks for the file or its size.
void Put(const std::wstring& path, const std::string& data)
{
    std::ofstream(WideToUtf8(path)) << data;
}
bool Exists(const std::wstring& path)
{
    return std::filesystem::exists(WideToUtf8(path));
}
} // namespace

TEST(BytesToUInt32, ByteOrder)
{
    // Four different bytes make a wrong order visible: 0 and 1 put b[0] on top, -1 puts b[3]
    // there. 0xF4 has its high bit set, so a byte widened with its sign would spoil the upper
    // bytes of the result.
    const unsigned char b[] = {0x01, 0x02, 0x03, 0xF4};
    EXPECT_EQ(BytesToUInt32(b, 0), 0x010203F4u);
    EXPECT_EQ(BytesToUInt32(b, 1), 0x010203F4u);
    EXPECT_EQ(BytesToUInt32(b, -1), 0xF4030201u);
    EXPECT_EQ(BytesToUInt32(nullptr, -1), 0u);
}

TEST(IsNonUtf8Text, Table)
{
    // Plain ASCII and empty text count as non-UTF-8 here; false needs a valid multi-byte sequence
    // such as C3 A9. A lone C3 is cut short, and 41 after C3 lacks the 10 prefix of a continuation
    // byte.
    EXPECT_TRUE(IsNonUtf8Text("abc"));
    EXPECT_TRUE(IsNonUtf8Text(""));
    EXPECT_FALSE(IsNonUtf8Text("\xC3\xA9"));
    EXPECT_TRUE(IsNonUtf8Text("\xC3"));
    EXPECT_TRUE(IsNonUtf8Text("\xC3\x41"));
}

TEST(SplitByDelims, Table)
{
    struct Case
    {
        std::wstring text, delims;
        std::vector<std::wstring> want;
    };
    // One character of delims is enough for a match, but the skip is as long as the whole of
    // delims. So "a;xb" with ";|" matches at ";" and skips two characters, losing the x. Empty
    // text gives one empty piece, empty delims no piece at all.
    const Case cases[] = {
        {L"a;b", L";", {L"a", L"b"}},
        {L"a,b,,c", L",", {L"a", L"b", L"", L"c"}},
        {L"abc", L";", {L"abc"}},
        {L"", L";", {L""}},
        {L"a;b", L"", {}},
        {L"a;", L";", {L"a", L""}},
        {L";", L";", {L"", L""}},
        {L"ab;", L";|", {L"ab", L""}}, // the skip runs past the end: nothing is read there
        {L"a;xb", L";|", {L"a", L"b"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitByDelims(c.text, c.delims), c.want) << c.text;
}

TEST(FormatFileSize, Table)
{
    struct Case
    {
        std::int64_t bytes;
        std::wstring want;
    };
    // The unit changes at each factor of 1024 and stops at GB: 1572864 / 1048576 is 1.50 MB, while
    // 2199023255552 bytes stay 2048.00 GB. A negative size gives empty text.
    const Case cases[] = {
        {0, L"0.00 B"},
        {1023, L"1023.00 B"},
        {1024, L"1.00 KB"},
        {1572864, L"1.50 MB"},
        {1073741824, L"1.00 GB"},
        {2199023255552LL, L"2048.00 GB"},
        {-1, L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFileSize(c.bytes), c.want) << c.bytes;
}

TEST(PathParts, Table)
{
    struct Case
    {
        std::string path, ext, folder, title;
    };
    // In the narrow functions the folder has no trailing separator and the title keeps its leading
    // one. Without a separator the folder is the whole input.
    const Case narrow[] = {
        {"C:\\a.b\\c", "", "C:\\a.b", "\\c"},
        {"C:\\dir\\file.txt", "txt", "C:\\dir", "\\file"},
        {"/home/u/v.tar.gz", "gz", "/home/u", "/v.tar"},
        {"name.ext", "ext", "name.ext", "name"},
        {"plain", "", "plain", "plain"},
    };
    for (const auto& c : narrow)
    {
        EXPECT_EQ(PathExtA(c.path), c.ext) << c.path;
        EXPECT_EQ(PathFolderA(c.path), c.folder) << c.path;
        EXPECT_EQ(PathTitleA(c.path), c.title) << c.path;
    }
    struct WideCase
    {
        std::wstring path, ext, folder, title;
    };
    // The wide functions split differently: the folder keeps its trailing separator, the title has
    // none, and a bare name has an empty folder. The extension is all that follows the last dot,
    // even a dot in a folder name, hence "b\c". One family cannot replace the other unnoticed.
    const WideCase wide[] = {
        {L"C:\\a.b\\c", L"b\\c", L"C:\\a.b\\", L"c"},
        {L"/out/录像.mp4", L"mp4", L"/out/", L"录像"},
        {L"/a.d/v.tar.gz", L"gz", L"/a.d/", L"v.tar"},
        {L"file", L"", L"", L"file"},
    };
    for (const auto& c : wide)
    {
        EXPECT_EQ(PathExtW(c.path), c.ext);
        EXPECT_EQ(PathFolderW(c.path), c.folder);
        EXPECT_EQ(PathTitleW(c.path), c.title);
    }
}

TEST(MakeUniqueOutputPath, TakesTheFirstFreeName)
{
    ScratchDir dir;
    const std::wstring free = dir.File("clip.mp4");
    // The call creates the empty file it names. That claims the name, so the same argument finds
    // it taken in the next call.
    EXPECT_EQ(MakeUniqueOutputPath(free, 0), free);
    EXPECT_TRUE(Exists(free));
    EXPECT_EQ(std::filesystem::file_size(WideToUtf8(free)), 0u);

    // Without the flag: clip.mp4 taken -> clip0.mp4, clip1.mp4.
    EXPECT_EQ(MakeUniqueOutputPath(free, 0), dir.File("clip0.mp4"));
    EXPECT_EQ(MakeUniqueOutputPath(free, 0), dir.File("clip1.mp4"));
    // With it: clip_convert.mp4, clip_convert0.mp4.
    EXPECT_EQ(MakeUniqueOutputPath(free, 1), dir.File("clip_convert.mp4"));
    EXPECT_EQ(MakeUniqueOutputPath(free, 1), dir.File("clip_convert0.mp4"));

    // A dot in a folder name is no extension, and a name without one gets no trailing dot.
    std::filesystem::create_directory(dir.Path() / "out.dir");
    const std::wstring bare = dir.File("out.dir/record");
    Put(bare, "x");
    EXPECT_EQ(MakeUniqueOutputPath(bare, 1), dir.File("out.dir/record_convert"));

    // No file can be created in a folder that does not exist; the result is then empty, not
    // another numbered name.
    EXPECT_EQ(MakeUniqueOutputPath(dir.File("missing/x.mp4"), 0), L"");
}

TEST(MakeUniqueOutputPath, ConcurrentCallersGetDistinctNames)
{
    ScratchDir dir;
    const std::wstring path = dir.File("shot.png");
    // Sized before the threads start, so each thread writes its own element and no lock is needed.
    std::vector<std::wstring> got(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] { got[i] = MakeUniqueOutputPath(path, 1); });
    for (auto& t : threads)
        t.join();
    // Duplicates would shrink the set. Testing for a file and creating it in two separate steps
    // could give two threads one name.
    EXPECT_EQ(std::set<std::wstring>(got.begin(), got.end()).size(), got.size());
}

TEST(GetFileSize64, FirstMatch)
{
    ScratchDir dir;
    Put(dir.File("a.log"), std::string(1234, 'x'));
    // Brackets and backslashes are ordinary name characters; only "*" and "?" match others.
    Put(dir.File("clip[1].mp4"), std::string(77, 'x'));
    Put(dir.File("clip1.mp4"), std::string(5, 'x'));
    Put(dir.File("b\\c.txt"), std::string(9, 'x'));
    // The sizes differ so that the result tells which file matched. Read as a character class,
    // "clip[1].mp4" would find clip1.mp4 and give 5 instead of 77.
    const struct
    {
        const char* pattern;
        std::uint64_t size;
    } cases[] = {
        {"a.log", 1234u},  {"*.log", 1234u},  {"*.none", 0u},      {"clip[1].mp4", 77u},
        {"clip[1]*", 77u}, {"clip?.mp4", 5u}, {"clip[2].mp4", 0u}, {"b\\c.txt", 9u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetFileSize64(dir.File(c.pattern)), c.size) << c.pattern;
    // The folder itself has no file size and gives 0, like a name without a match.
    EXPECT_EQ(GetFileSize64(dir.Wide()), 0u);
}

TEST(CodePageStrings, OemIsUtf8)
{
    EXPECT_EQ(WideToOemStr(L"中"), "中");
    EXPECT_EQ(WideToUtf8Str(L"中"), "中");
    EXPECT_EQ(OemToWideStr("中"), L"中");
    // The byte FF cannot occur in UTF-8; it becomes U+FFFD and the text before it is kept.
    EXPECT_EQ(Utf8ToWideStr("中\xFF"), L"中\xFFFD");
    EXPECT_EQ(OemToUtf8Str("é"), "é");
    EXPECT_EQ(Utf8ToOemStr("é"), "é");
}

TEST(NewCharText, OneCharacter)
{
    // Only the low byte of 0x141 is kept, which is 0x41 or 'A'. The caller owns the array and
    // frees it with delete[].
    std::unique_ptr<char[]> t(NewCharText(0x141));
    EXPECT_EQ(t[0], 'A');
    EXPECT_EQ(t[1], 0);
    EXPECT_EQ(t[3], 0);
}

TEST(NextSerialText, CountsUpAcrossThreads)
{
    // The counter belongs to the process, so the test starts from whatever value comes first.
    const int first = std::stoi(NextSerialText());
    EXPECT_EQ(std::stoi(NextSerialText()), first + 1);
    std::vector<std::wstring> got(400);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]
            {
                // Thread t fills the slots from t * 100 on, thread 2 for example 200 to 299, so
                // the writes never overlap.
                for (int i = 0; i < 100; ++i)
                    got[t * 100 + i] = NextSerialText();
            });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(std::set<std::wstring>(got.begin(), got.end()).size(), got.size());
}
