/*
 * Pins down how CFileIni stores and reads settings, down to the exact bytes on disk. Most tests
 * share a fixture that binds one CFileIni to a new file in a scratch folder; they either write
 * through it and compare the bytes, or put bytes there and read them through it. File path and
 * section are state of the object, so both must be set before a key is used, and a change of
 * section affects all later calls. Split and Trim are tested without a file, and the last test
 * lets two processes write to the same file at once.
 */
#include "utility/FileIni.h"

#include "tests/support/IniFileBytes.h"
#include "tests/support/PlatformRootFixture.h"
#include "tests/support/ScratchDir.h"
#include "utility/ProcessEx.h"
#include "utility/TextConv.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using vnsm_test::ReadBytes;
using vnsm_test::Utf16LeWithBom;
using vnsm_test::WriteBytes;

namespace
{
// m_dir is declared before m_ini, so the folder is there before the ini object and is removed
// after it.
class FileIniTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_ini.SetFilePath(m_dir.File("config.ini"));
        m_ini.SetSection(L"S");
    }
    std::string FileUtf8() const { return (m_dir.Path() / "config.ini").string(); }
    // Replaces the whole file behind the back of m_ini, which is already bound to the path. Tests
    // using it rely on reads seeing what is on disk now.
    void Store(const std::wstring& text) { WriteBytes(FileUtf8(), Utf16LeWithBom(text)); }

    ScratchDir m_dir;
    CFileIni m_ini;
};
} // namespace

TEST_F(FileIniTest, SetFilePathCreatesOnlyAMissingFile)
{
    // SetUp named a missing file, which was created with nothing but the UTF-16 little-endian byte
    // order mark.
    EXPECT_EQ(ReadBytes(FileUtf8()), "\xFF\xFE");
    EXPECT_EQ(m_ini.GetFilePath(), m_dir.File("config.ini"));
    EXPECT_EQ(m_ini.GetSection(), L"S");

    const std::string handWritten = "[S]\nk=1\n"; // UTF-8 without a mark
    WriteBytes(FileUtf8(), handWritten);
    CFileIni again;
    again.SetFilePath(m_dir.File("config.ini"));
    // An existing file isn't converted or given a mark by merely being opened, and the read below
    // shows that it is understood as it is.
    EXPECT_EQ(ReadBytes(FileUtf8()), handWritten);
    again.SetSection(L"S");
    EXPECT_EQ(again.ReadInt(L"k", 0), 1);

    // A folder that does not exist: nothing is created and nothing breaks.
    CFileIni nowhere;
    nowhere.SetFilePath(m_dir.File("missing/config.ini"));
    nowhere.SetSection(L"S");
    EXPECT_EQ(nowhere.ReadInt(L"k", 5), 5);
    // Without a file, reads fall back to the default while writes report failure.
    EXPECT_FALSE(nowhere.WriteInt(L"k", 1));
}

TEST_F(FileIniTest, WritesEveryTypeAsText)
{
    EXPECT_TRUE(m_ini.WriteInt(L"int", -12));
    // Only the low eight bits are kept: 300 - 256 = 44, and the -1 written further down becomes
    // 255.
    EXPECT_TRUE(m_ini.WriteByte(L"byte", 300));
    EXPECT_TRUE(m_ini.WriteBool(L"bool", true));
    EXPECT_TRUE(m_ini.WriteInt64(L"i64", -9000000000LL));
    EXPECT_TRUE(m_ini.WriteFloat(L"float", 1.5f));
    EXPECT_TRUE(m_ini.WriteDouble(L"double", -0.25));
    EXPECT_TRUE(m_ini.WriteString(L"text", std::wstring(L"中文 and blanks")));
    // The narrow overload takes UTF-8; these three bytes are the character 中.
    EXPECT_TRUE(m_ini.WriteString(L"ctext", "\xE4\xB8\xAD UTF-8"));
    EXPECT_TRUE(m_ini.WriteList(L"list", {L"a", L"b", L"c"}));
    EXPECT_TRUE(m_ini.WriteList(L"list2", {L"x", L"y"}, L" | "));
    m_ini.SetSection(L"Other");
    EXPECT_TRUE(m_ini.WriteByte(L"byte", -1));
    EXPECT_TRUE(m_ini.WriteBool(L"bool", false));

    // Compares the complete file, which also fixes the order: keys stand as they were first
    // written, and a new section goes to the end.
    EXPECT_EQ(ReadBytes(FileUtf8()), Utf16LeWithBom(L"[S]\r\n"
                                                    L"int=-12\r\n"
                                                    L"byte=44\r\n"
                                                    L"bool=1\r\n"
                                                    L"i64=-9000000000\r\n"
                                                    L"float=1.500000\r\n"
                                                    L"double=-0.250000\r\n"
                                                    L"text=中文 and blanks\r\n"
                                                    L"ctext=中 UTF-8\r\n"
                                                    L"list=a,b,c\r\n"
                                                    L"list2=x | y\r\n"
                                                    L"[Other]\r\n"
                                                    L"byte=255\r\n"
                                                    L"bool=0\r\n"));

    m_ini.SetSection(L"S");
    EXPECT_EQ(m_ini.ReadInt(L"int", 0), -12);
    EXPECT_EQ(m_ini.ReadInt(L"byte", 0), 44);
    EXPECT_TRUE(m_ini.ReadBool(L"bool", false));
    EXPECT_EQ(m_ini.ReadInt64(L"i64", 0), -9000000000LL);
    EXPECT_FLOAT_EQ(m_ini.ReadFloat(L"float", 0), 1.5f);
    EXPECT_DOUBLE_EQ(m_ini.ReadDouble(L"double", 0), -0.25);
    EXPECT_EQ(m_ini.ReadString(L"text", L""), L"中文 and blanks");
    EXPECT_EQ(m_ini.ReadString(L"ctext", L""), L"中 UTF-8");
    EXPECT_EQ(m_ini.ReadList(L"list", L","), (std::vector<std::wstring>{L"a", L"b", L"c"}));
    // Written with " | " but split at "|" alone; the blanks left around the items are trimmed.
    EXPECT_EQ(m_ini.ReadList(L"list2", L"|"), (std::vector<std::wstring>{L"x", L"y"}));
    EXPECT_EQ(m_ini.ReadIntRaw(L"int", 0), -12);
}

TEST_F(FileIniTest, TypedReadsOfStoredTexts)
{
    Store(L"[S]\r\nempty=\r\nletters=abc\r\ntwo=2\r\nminus=-1\r\nhex=0x10\r\nreal=2.75\r\n");
    // Each default differs from the stored values, so a result tells whether it came from the
    // file. An empty value counts as missing and gives the default, while "abc" counts as present
    // and reads as 0.
    struct Case
    {
        const wchar_t* key;
        int asInt;
        // True only for a number above zero: 2 gives true, -1 and unreadable text give false.
        bool asBool;
        long long asInt64;
        double asDouble;
        std::wstring asString;
        // Differs from asInt only for "0x10", where this reader accepts the hexadecimal prefix and
        // gives 16 instead of 0.
        int asIntRaw;
    };
    // Defaults: 7, true, 70, 7.5, "dflt", 77.
    const Case cases[] = {
        {L"missing", 7, true, 70, 7.5, L"dflt", 77},
        {L"empty", 7, true, 70, 7.5, L"dflt", 77},
        {L"letters", 0, false, 0, 0.0, L"abc", 0},
        {L"two", 2, true, 2, 2.0, L"2", 2},
        {L"minus", -1, false, -1, -1.0, L"-1", -1},
        {L"hex", 0, false, 0, 16.0, L"0x10", 16}, // decimal readers stop at the "x"
        {L"real", 2, true, 2, 2.75, L"2.75", 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(WideToUtf8(c.key));
        EXPECT_EQ(m_ini.ReadInt(c.key, 7), c.asInt);
        EXPECT_EQ(m_ini.ReadBool(c.key, true), c.asBool);
        EXPECT_EQ(m_ini.ReadInt64(c.key, 70), c.asInt64);
        EXPECT_DOUBLE_EQ(m_ini.ReadDouble(c.key, 7.5), c.asDouble);
        EXPECT_FLOAT_EQ(m_ini.ReadFloat(c.key, 7.5f), static_cast<float>(c.asDouble));
        EXPECT_EQ(m_ini.ReadString(c.key, L"dflt"), c.asString);
        EXPECT_EQ(m_ini.ReadIntRaw(c.key, 77), c.asIntRaw);
    }
    EXPECT_TRUE(m_ini.ReadList(L"missing", L",").empty());
    // A list has no default. An empty value gives no items here, whereas Split of an empty text
    // gives one empty item.
    EXPECT_TRUE(m_ini.ReadList(L"empty", L",").empty());
}

TEST_F(FileIniTest, LongValuesAreReadWhole)
{
    // 11 + 600 + 4 = 615 characters, more than twice what the first buffer holds.
    const std::wstring longText = L"/home/user/" + std::wstring(600, L'd') + L"/end";
    ASSERT_TRUE(m_ini.WriteString(L"outdir", longText));
    EXPECT_EQ(m_ini.ReadString(L"outdir", L""), longText);
    // With the terminator this makes 260. By its length alone, a value that just fits can't be
    // told from one that was cut off, so this size needs its own check.
    const std::wstring exact(259, L'e'); // exactly fills the first buffer
    ASSERT_TRUE(m_ini.WriteString(L"exact", exact));
    EXPECT_EQ(m_ini.ReadString(L"exact", L""), exact);
}

TEST(FileIniText, Split)
{
    struct Case
    {
        std::wstring text;
        std::wstring delimiters;
        std::vector<std::wstring> want;
    };
    // Any single character of the delimiters ends an item, but the search goes on after the length
    // of them all. In "a;bc" with ",;" the ";" is at 1, the next item starts at 1 + 2 = 3, and "b"
    // is skipped. In "x," that start lies beyond the end, which gives a last empty item.
    const Case cases[] = {
        {L"a, b,", L",", {L"a", L"b", L""}},
        {L"a,,b", L",", {L"a", L"", L"b"}},
        {L"one", L",", {L"one"}},
        {L" \tpadded\t ", L",", {L"padded"}},
        {L"a;bc", L",;", {L"a", L"c"}}, // the next item starts a whole delimiter text later
        {L"x,", L",;", {L"x", L""}},
        {L"", L",", {L""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CFileIni::Split(c.text, c.delimiters), c.want) << WideToUtf8(c.text);
}

TEST(FileIniText, Trim)
{
    struct Case
    {
        std::wstring text;
        std::wstring want;
    };
    // Each kind of character is stripped from both ends once, in a fixed order: blanks, then tabs,
    // and "\r" before "\n". So "x\r\n" keeps its "\r", which was still covered by the "\n" when
    // its turn came.
    const Case cases[] = {
        {L"", L""},      {L"\t x", L" x"}, // blanks go first, so the blank after the tab stays
        {L" \tx", L"x"}, {L"x\r\n", L"x\r"}, {L"\n\r x \t", L"\r x "}, {L"  \r\n  ", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CFileIni::Trim(c.text), c.want) << WideToUtf8(c.text);
}

// If a write could read the file, change it and store it while the other process did the same, the
// later one would wipe out the other's key. Both write to section S with the prefixes a and b, so
// such a loss shows up as a missing key.
TEST_F(FileIniTest, TwoProcessesWritingAtOnceLoseNothing)
{
    // Some keys of the file are there before; the writers must keep them too.
    Store(L"[S]\r\nbefore=1\r\n[Keep]\r\nx=y\r\n");
    constexpr int kCount = 60;
    const std::wstring file = m_dir.File("config.ini");
    CProcessEx first, second;
    // The quotes keep the path one argument even if it contains blanks.
    ASSERT_EQ(first.Start(BuiltProgram("ini_key_writer"),
                          {L"\"" + file + L"\"", L"S", L"a", std::to_wstring(kCount)}, true),
              0);
    ASSERT_EQ(second.Start(BuiltProgram("ini_key_writer"),
                           {L"\"" + file + L"\"", L"S", L"b", std::to_wstring(kCount)}, true),
              0);
    // Starts at 99 so that a code never filled in can't pass for success.
    DWORD code1 = 99, code2 = 99;
    ASSERT_TRUE(first.WaitTimeout(60000, &code1));
    ASSERT_TRUE(second.WaitTimeout(60000, &code2));
    EXPECT_EQ(code1, 0u);
    EXPECT_EQ(code2, 0u);

    for (int i = 0; i < kCount; ++i)
    {
        // Key a7 must hold 7, and so on; the default -1 equals no index, so a lost key can't go
        // unnoticed.
        EXPECT_EQ(m_ini.ReadInt(L"a" + std::to_wstring(i), -1), i);
        EXPECT_EQ(m_ini.ReadInt(L"b" + std::to_wstring(i), -1), i);
    }
    EXPECT_EQ(m_ini.ReadInt(L"before", 0), 1);
    m_ini.SetSection(L"Keep");
    EXPECT_EQ(m_ini.ReadString(L"x", L""), L"y");
    EXPECT_EQ(ReadBytes(FileUtf8()).substr(0, 2), "\xFF\xFE");
}
