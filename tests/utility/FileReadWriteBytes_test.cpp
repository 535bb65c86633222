/*
 * Checks that CFileReadWriteBytes moves bytes unchanged, zero bytes and a non-ASCII file name
 * included. Files are seeded and inspected through plain standard streams, so the class does not
 * vouch for itself. One object carries state between calls: the first data it read, a running
 * total of bytes written and the last path used.
 */
#include "utility/FileReadWriteBytes.h"

#include "tests/support/ScratchDir.h"
#include "utility/TextConv.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace
{
std::string Slurp(const std::wstring& path)
{
    std::ifstream in(WideToUtf8(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Put(const std::wstring& path, const std::string& data)
{
    std::ofstream(WideToUtf8(path), std::ios::binary) << data;
}
} // namespace

TEST(CFileReadWriteBytes, ReadsWholeFilesOnce)
{
    ScratchDir dir;
    const std::wstring empty = dir.File("empty.bin"), first = dir.File("第一.bin"),
                       second = dir.File("b.bin");
    Put(empty, "");
    Put(first, std::string("a\0b\xFF", 4));
    Put(second, "other");

    CFileReadWriteBytes e;
    const unsigned char* data = e.ReadAll(empty);
    // An empty file still yields a pointer to a zero byte, so null is left to mean failure.
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data[0], 0);
    EXPECT_EQ(e.GetSize(), 0);

    CFileReadWriteBytes f;
    data = f.ReadAll(first);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(f.GetSize(), 4);
    // Five bytes are compared, the four of the file and the zero placed after them. The explicit
    // lengths are needed because the data holds a zero itself.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), 5), std::string("a\0b\xFF\0", 5));
    EXPECT_EQ(f.ReadAll(second), data); // the first file's data stays
    EXPECT_EQ(f.GetSize(), 4);
}

TEST(CFileReadWriteBytes, UnreadablePathsGiveNull)
{
    ScratchDir dir;
    CFileReadWriteBytes f;
    // The second path is the folder itself, which must fail just like a missing file.
    for (const std::wstring& path : {dir.File("missing"), dir.Wide()})
    {
        EXPECT_EQ(f.ReadAll(path), nullptr);
        EXPECT_EQ(f.GetSize(), 0);
    }
    Put(dir.File("later"), "x");
    EXPECT_NE(f.ReadAll(dir.File("later")), nullptr); // no data was kept from the failures
}

TEST(CFileReadWriteBytes, WritesReplaceOrAppend)
{
    ScratchDir dir;
    const std::wstring path = dir.File("out.bin");
    std::string bytes(10000, '\0');
    // Steps of 7 wrap through all 256 byte values, so text translation or a stop at zero would
    // show.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    Put(path, "old content");

    CFileReadWriteBytes f;
    EXPECT_TRUE(f.Write(path, bytes, false));
    EXPECT_EQ(Slurp(path), bytes);
    EXPECT_TRUE(f.Write(path, bytes.data(), bytes.size(), true));
    EXPECT_EQ(Slurp(path), bytes + bytes);
    // The total runs across calls: 10000 bytes replaced plus 10000 appended. The two empty writes
    // below succeed and add nothing.
    EXPECT_EQ(f.GetWritten(), 20000u);
    EXPECT_EQ(f.GetLastPath(), path);

    EXPECT_TRUE(f.Write(path, nullptr, 0, true));
    EXPECT_EQ(Slurp(path).size(), 20000u);
    EXPECT_TRUE(f.Write(path, "", false));
    EXPECT_EQ(Slurp(path), "");
    EXPECT_EQ(f.GetWritten(), 20000u);

    // Reset clears the total but keeps the last path.
    f.Reset();
    EXPECT_EQ(f.GetWritten(), 0u);
    EXPECT_EQ(f.GetLastPath(), path);
}

TEST(CFileReadWriteBytes, FailedWritesAreReported)
{
    ScratchDir dir;
    CFileReadWriteBytes f;
    EXPECT_FALSE(f.Write(dir.File("no/such/folder/x"), "data", false));
    // The bytes fit the stream's buffer and only fail when it is flushed at the close.
    EXPECT_FALSE(f.Write(L"/dev/full", "data", false));
}
