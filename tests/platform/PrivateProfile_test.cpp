/*
 * Pins down how INI files are read and rewritten through the Windows profile calls, and how the
 * wide-text number readers parse. The fixture gives each test its own scratch file: a test lays
 * down exact bytes, reads through Get or writes through the API, and then compares either the
 * value or the whole file byte for byte. The byte comparisons make encoding, line order and
 * untouched lines part of the contract, so a change that only reformats the output also fails
 * here.
 */
#include "platform/win/PlatformText.h"
#include "platform/win/PrivateProfile.h"
#include "platform/win/WinCrt.h"
#include "platform/win/WinError.h"
#include "tests/support/IniFileBytes.h"
#include "tests/support/ScratchDir.h"

#include <climits>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>

using vnsm_test::ReadBytes;
using vnsm_test::Utf16LeWithBom;
using vnsm_test::WriteBytes;

namespace
{
class PrivateProfileTest : public ::testing::Test
{
protected:
    std::wstring File() const { return m_dir.File("test.ini"); }
    std::string FileUtf8() const { return (m_dir.Path() / "test.ini").string(); }

    // Reads one value the way a caller would. The default is a text that the test files do not
    // contain, so an absent key can be told from a key with an empty value. Null for the section
    // or the key asks for a name list instead, whose embedded NULs survive because the result is
    // built from the returned count.
    std::wstring Get(const wchar_t* section, const wchar_t* key, const wchar_t* def = L"<def>",
                     DWORD size = 260) const
    {
        // One element more than the call is told about, filled with a marker. The NUL check at
        // buf[n] then proves that the call itself wrote the terminator, and a count equal to size
        // would hit the marker and fail instead of reading past the end.
        std::vector<wchar_t> buf(size + 1, L'#');
        const DWORD n = GetPrivateProfileStringW(section, key, def, buf.data(), size, File().c_str());
        EXPECT_EQ(buf[n], L'\0');
        return std::wstring(buf.data(), n);
    }

    ScratchDir m_dir;
};

// One file with the awkward forms together: a key before any section, blanks around names and
// values, matched and unmatched quotes, a second equals sign, a repeated key, and a section that
// comes back later in other case.
const wchar_t* const kSample = L"; a comment line\r\n"
                               L"top=outside any section\r\n"
                               L"[First]\r\n"
                               L"  Name  =  padded value  \r\n"
                               L"dq=\"quoted  \"\r\n"
                               L"sq='single'\r\n"
                               L"mixed=\"not closed'\r\n"
                               L"eq=a=b\r\n"
                               L";hidden=1\r\n"
                               L"no equals sign\r\n"
                               L"empty=\r\n"
                               L"dup=first\r\n"
                               L"DUP=second\r\n"
                               L"\r\n"
                               L"[ Second ]\r\n"
                               L"only=here\r\n"
                               L"[first]\r\n"
                               L"late=in the repeated section\r\n";
} // namespace

TEST_F(PrivateProfileTest, LookupRules)
{
    WriteBytes(FileUtf8(), Utf16LeWithBom(kSample));
    struct Case
    {
        const wchar_t* section;
        const wchar_t* key;
        std::wstring want;
    };
    // Quotes go only as a matching pair, and after the outer blanks are trimmed, so the blanks
    // inside "quoted  " stay. The value starts after the first equals sign, which gives a=b for
    // eq. For a repeated key the first line wins.
    const Case cases[] = {
        {L"First", L"name", L"padded value"},
        {L"FIRST", L"NAME", L"padded value"},
        {L"First", L"dq", L"quoted  "},
        {L"First", L"sq", L"single"},
        {L"First", L"mixed", L"\"not closed'"},
        {L"First", L"eq", L"a=b"},
        {L"First", L"hidden", L"<def>"},
        {L"First", L";hidden", L"<def>"},
        {L"First", L"no equals sign", L"<def>"},
        {L"First", L"empty", L""},
        {L"First", L"dup", L"first"},
        {L"First", L"only", L"<def>"},
        {L"Second", L"only", L"here"},
        {L"First", L"late", L"<def>"}, // only the first section of a name counts
        {L"First", L"top", L"<def>"},
        {L"Missing", L"name", L"<def>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Get(c.section, c.key), c.want)
            << PlatformText::ToUtf8(c.section) << "/" << PlatformText::ToUtf8(c.key);
}

TEST_F(PrivateProfileTest, DefaultAndBufferLimits)
{
    WriteBytes(FileUtf8(), Utf16LeWithBom(L"[S]\r\nk=abcdef\r\n"));
    EXPECT_EQ(Get(L"S", L"missing", L"  dflt  "), L"  dflt"); // trailing blanks of the default go
    EXPECT_EQ(Get(L"S", L"missing", nullptr), L"");
    // The size counts the terminator: 4 leaves room for abc and its NUL, while 7 is the exact fit
    // for the six characters of abcdef.
    EXPECT_EQ(Get(L"S", L"k", L"", 4), L"abc");
    EXPECT_EQ(Get(L"S", L"k", L"", 7), L"abcdef");
    // A null buffer gives 0 even though the key exists and a size of 10 is claimed.
    EXPECT_EQ(GetPrivateProfileStringW(L"S", L"k", L"", nullptr, 10, File().c_str()), 0u);
    // A file that does not exist gives the default.
    std::vector<wchar_t> buf(16);
    const std::wstring absent = m_dir.File("absent.ini");
    EXPECT_EQ(GetPrivateProfileStringW(L"S", L"k", L"d", buf.data(), 16, absent.c_str()), 1u);
    EXPECT_EQ(std::wstring(buf.data()), L"d");
}

TEST_F(PrivateProfileTest, EncodingsReadAlike)
{
    // The text goes past ASCII and past the 16-bit range on purpose: the last symbol needs a
    // surrogate pair in UTF-16 and four bytes in UTF-8, so a reader that handles only simple
    // characters fails.
    const std::wstring text = L"[Sec]\r\nname=中文 \U0001F600 end\r\n";
    const std::string utf8 = PlatformText::ToUtf8(text);
    const std::string files[] = {
        Utf16LeWithBom(text), "\xEF\xBB\xBF" + utf8, utf8,
        PlatformText::ToUtf8(L"[Sec]\nname=中文 \U0001F600 end"), // bare LF, no last break
        PlatformText::ToUtf8(L"[Sec]\rname=中文 \U0001F600 end\r")};
    for (const auto& bytes : files)
    {
        WriteBytes(FileUtf8(), bytes);
        EXPECT_EQ(Get(L"sec", L"NAME"), L"中文 \U0001F600 end");
    }
}

TEST_F(PrivateProfileTest, DamagedFilesReadAsDefaultsAndAreRepairedOnWrite)
{
    const std::string good = Utf16LeWithBom(L"[S]\r\nk=v\r\n");
    std::string garbage;
    unsigned seed = 12345;
    for (int i = 0; i < 3000; ++i)
    {
        // Unsigned arithmetic wraps by definition, and the seed is fixed, so the same bytes come
        // out on every run and a failure can be repeated.
        seed = seed * 1103515245u + 12345u;
        garbage += static_cast<char>((seed >> 16) & 0xFF);
    }
    struct Case
    {
        const char* what;
        std::string bytes;
        bool nothingLegible; // the rewritten file then holds only the written key
    };
    // The cut case keeps 7 bytes: the mark, two whole characters and half of the closing bracket,
    // so no section line is complete. Rows marked false may leave other text in the rewritten
    // file, so only its form and the new key are checked for them.
    const Case cases[] = {
        {"mark and one stray byte", std::string("\xFF\xFE") + "A", true},
        {"cut in the middle of a character", good.substr(0, 7), false},
        {"UTF-16 without its mark", good.substr(2), true},
        {"random bytes", garbage, false},
        {"mark then random bytes", "\xFF\xFE" + garbage, false},
        {"NUL bytes only", std::string(64, '\0'), true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        WriteBytes(FileUtf8(), c.bytes);
        EXPECT_EQ(Get(L"S", L"k"), L"<def>");
        EXPECT_EQ(GetPrivateProfileIntW(L"S", L"k", 42, File().c_str()), 42u);

        // The write must succeed on the damaged file as it lies, without it being deleted first.
        ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"k", L"v", File().c_str()));
        const std::string repaired = ReadBytes(FileUtf8());
        ASSERT_GE(repaired.size(), 2u);
        EXPECT_EQ(repaired.substr(0, 2), "\xFF\xFE");
        // After the two-byte mark the file must consist of whole 16-bit units; an odd size would
        // mean that a stray byte was carried over.
        EXPECT_EQ(repaired.size() % 2, 0u);
        EXPECT_EQ(Get(L"S", L"k"), L"v");
        if (c.nothingLegible)
        {
            EXPECT_EQ(repaired, good); // lines holding NULs are damage and are not carried over
        }
    }
}

TEST_F(PrivateProfileTest, StrayOddByteKeepsTheWholeCharacters)
{
    // The extra byte makes the size odd. Only that half character is dropped, and the lines before
    // it still count.
    WriteBytes(FileUtf8(), Utf16LeWithBom(L"[S]\r\nk=value\r\n") + "Z");
    EXPECT_EQ(Get(L"S", L"k"), L"value");
}

TEST_F(PrivateProfileTest, WritesKeepEveryOtherLine)
{
    const std::wstring before = L"; settings\r\n"
                                L"[A]\r\n"
                                L"Keep=1\r\n"
                                L"Name=old\r\n"
                                L"; note in A\r\n"
                                L"\r\n"
                                L"[B]\r\n"
                                L"x=y\r\n";
    WriteBytes(FileUtf8(), Utf16LeWithBom(before));
    // Names match without regard to case, and the line keeps the spelling it had: NAME changes the
    // value of Name, and the section stays [A].
    ASSERT_TRUE(WritePrivateProfileStringW(L"a", L"NAME", L"new", File().c_str()));
    // A new key goes after the last line of its section that is not blank, so it lands below the
    // note and above the empty line that parts [A] from [B].
    ASSERT_TRUE(WritePrivateProfileStringW(L"A", L"added", L"2", File().c_str()));
    // An empty value is stored as k= and is not a deletion; only a null value deletes. The missing
    // section is added at the end of the file.
    ASSERT_TRUE(WritePrivateProfileStringW(L"C", L"k", L"", File().c_str()));
    // Deleting the last key leaves the bare [B] header in place.
    ASSERT_TRUE(WritePrivateProfileStringW(L"B", L"x", nullptr, File().c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"B", L"gone", nullptr, File().c_str())); // absent: no change
    const std::wstring after = L"; settings\r\n"
                               L"[A]\r\n"
                               L"Keep=1\r\n"
                               L"Name=new\r\n"
                               L"; note in A\r\n"
                               L"added=2\r\n"
                               L"\r\n"
                               L"[B]\r\n"
                               L"[C]\r\n"
                               L"k=\r\n";
    EXPECT_EQ(ReadBytes(FileUtf8()), Utf16LeWithBom(after));

    // A null key removes the whole section, including its comment and the blank line that closes
    // it. The comment above the first section stays.
    ASSERT_TRUE(WritePrivateProfileStringW(L"A", nullptr, nullptr, File().c_str()));
    EXPECT_EQ(ReadBytes(FileUtf8()), Utf16LeWithBom(L"; settings\r\n[B]\r\n[C]\r\nk=\r\n"));
}

TEST_F(PrivateProfileTest, NamesWithOuterBlanksAreTheTrimmedNames)
{
    WriteBytes(FileUtf8(), Utf16LeWithBom(L"[S]\r\na=1\r\n"));
    // A write through a padded name changes the key that the bare name reads, adding nothing.
    ASSERT_TRUE(WritePrivateProfileStringW(L" S\t", L" a ", L"2", File().c_str()));
    EXPECT_EQ(ReadBytes(FileUtf8()), Utf16LeWithBom(L"[S]\r\na=2\r\n"));
    EXPECT_EQ(Get(L"S", L"a"), L"2");
    EXPECT_EQ(Get(L"  S", L"a\t"), L"2");
    EXPECT_EQ(GetPrivateProfileIntW(L"S ", L" a", 0, File().c_str()), 2u);
    // The count of a name list includes the NUL after each name, so the single name a gives 2.
    EXPECT_EQ(Get(L" S ", nullptr), std::wstring(L"a\0", 2));

    // New names are stored trimmed.
    ASSERT_TRUE(WritePrivateProfileStringW(L" T ", L" k ", L"v", File().c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"T", L"k", L"w", File().c_str()));
    EXPECT_EQ(ReadBytes(FileUtf8()), Utf16LeWithBom(L"[S]\r\na=2\r\n[T]\r\nk=w\r\n"));

    // Deleting through padded names removes the key and the section.
    ASSERT_TRUE(WritePrivateProfileStringW(L"S ", L" a", nullptr, File().c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L" T", nullptr, nullptr, File().c_str()));
    EXPECT_EQ(ReadBytes(FileUtf8()), Utf16LeWithBom(L"[S]\r\n"));
}

TEST_F(PrivateProfileTest, NewFileIsUtf16LeWithMark)
{
    ASSERT_TRUE(WritePrivateProfileStringW(L"APP", L"k", L"v \U0001F600", File().c_str()));
    // The length is given because the literal holds NUL bytes and would otherwise end at the first
    // one. It adds up as 2 for the mark, 14 for the header line, 8 for the text up to the blank, 4
    // for the surrogate pair and 4 for the line break, 32 in all.
    EXPECT_EQ(ReadBytes(FileUtf8()),
              std::string("\xFF\xFE[\0A\0P\0P\0]\0\r\0\n\0k\0=\0v\0 \0\x3D\xD8\x00\xDE\r\0\n\0", 32));
}

TEST_F(PrivateProfileTest, WritesThatWouldChangeOtherLinesAreRefused)
{
    WriteBytes(FileUtf8(), Utf16LeWithBom(L"[S]\r\nk=v\r\n"));
    const std::string before = ReadBytes(FileUtf8());
    struct Case
    {
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* value;
    };
    // Written as they stand, these would read back as something else: a line break starts a new
    // line, a bracket ends the section name early, an equals sign splits the key, and a leading
    // bracket or semicolon turns the key line into a header or a comment. The semicolon behind a
    // blank is refused too, since names are trimmed.
    const Case cases[] = {
        {L"S", L"k", L"x\r\n[APP]\r\nHwEncoderFlag=1"},
        {L"S", L"k", L"line\nbreak"},
        {L"S]\r\n[T", L"k", L"v"},
        {L"S]x", L"k", L"v"},
        {L"S", L"a=b", L"v"},
        {L"S", L"[T]", L"v"},
        {L"S", L" ;c", L"v"},
        {L"S", L"k\n", L"v"},
        {nullptr, L"k", L"v"},
    };
    for (const auto& c : cases)
    {
        // Cleared first, so that the code checked below must come from this call and not from the
        // row before.
        SetLastError(0);
        EXPECT_FALSE(WritePrivateProfileStringW(c.section, c.key, c.value, File().c_str()));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    EXPECT_EQ(ReadBytes(FileUtf8()), before);
}

TEST_F(PrivateProfileTest, WriteIntoMissingFolderFails)
{
    const std::wstring file = m_dir.File("no/such/folder/test.ini");
    SetLastError(0);
    EXPECT_FALSE(WritePrivateProfileStringW(L"S", L"k", L"v", file.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    struct stat st
    {
    };
    // The refused write must not have created even the first of the missing folders.
    EXPECT_NE(stat((m_dir.Path() / "no").c_str(), &st), 0);
}

TEST_F(PrivateProfileTest, IntReadings)
{
    WriteBytes(FileUtf8(),
               Utf16LeWithBom(L"[S]\r\na=12\r\nb=-3\r\nc=0x1F\r\nd=abc\r\ne=\r\nf=7up\r\ng= +8 \r\n"));
    struct Case
    {
        const wchar_t* key;
        UINT want;
    };
    // Text that is present but not a number gives 0, while an empty value gives the default 99,
    // just like an absent key. A negative number wraps into the unsigned result, and reading stops
    // at the first character that does not fit, so 7up is 7.
    const Case cases[] = {
        {L"a", 12},    {L"b", static_cast<UINT>(-3)}, {L"c", 31}, {L"d", 0}, {L"e", 99}, {L"f", 7}, {L"g", 8},
        {L"none", 99},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetPrivateProfileIntW(L"S", c.key, 99, File().c_str()), c.want)
            << PlatformText::ToUtf8(c.key);
}

TEST_F(PrivateProfileTest, NameLists)
{
    WriteBytes(FileUtf8(), Utf16LeWithBom(L"[One]\r\na=1\r\nB=2\r\nb=3\r\n[Two]\r\n[one]\r\nc=4\r\n"));
    // Each section name is listed once, so [one] does not appear again after [One]: 3 + 1 + 3 + 1
    // makes 8 characters.
    EXPECT_EQ(Get(nullptr, nullptr), std::wstring(L"One\0Two\0", 8));
    // The repeated b is left out, and c belongs to the second [one], which is not looked at.
    EXPECT_EQ(Get(L"ONE", nullptr), std::wstring(L"a\0B\0", 4));
    EXPECT_EQ(Get(L"Two", nullptr), L"");
    // A list that does not fit is cut and still ends in two NULs.
    std::vector<wchar_t> buf(6, L'#');
    // A cut list returns the size less 2. Here that is 4, for One and its NUL, and the last two
    // elements hold the closing NULs.
    EXPECT_EQ(GetPrivateProfileStringW(nullptr, nullptr, L"", buf.data(), 6, File().c_str()), 4u);
    EXPECT_EQ(std::wstring(buf.data(), 6), std::wstring(L"One\0\0\0", 6));
}

TEST(WinCrt, NumberReaders)
{
    struct IntCase
    {
        const wchar_t* text;
        int want;
    };
    // Values out of range stop at the limits instead of wrapping. A blank after the sign ends the
    // number before it has a digit, so "- 3" gives 0.
    const IntCase ints[] = {
        {L"42", 42},
        {L"  -17x", -17},
        {L"+5", 5},
        {L"abc", 0},
        {L"", 0},
        {L"\t\n 9", 9},
        {L"- 3", 0},
        {L"2147483647", INT_MAX},
        {L"2147483648", INT_MAX},
        {L"-2147483648", INT_MIN},
        {L"-99999999999", INT_MIN},
    };
    for (const auto& c : ints)
        EXPECT_EQ(_wtoi(c.text), c.want) << PlatformText::ToUtf8(c.text);
    EXPECT_EQ(_wtoi(nullptr), 0);
    EXPECT_EQ(_wtoi64(L"9223372036854775807"), INT64_MAX);
    EXPECT_EQ(_wtoi64(L"99999999999999999999"), INT64_MAX);
    EXPECT_EQ(_wtoi64(L"-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(_wtoi64(L"-12345678901"), -12345678901LL);
    EXPECT_DOUBLE_EQ(_wtof(L"1.5"), 1.5);
    // The exponent is read and the letters after it are ignored: -2.25 times 10 is -22.5.
    EXPECT_DOUBLE_EQ(_wtof(L" -2.25e1xyz"), -22.5);
    // The decimal mark is a point, so reading stops at the comma.
    EXPECT_DOUBLE_EQ(_wtof(L"1,5"), 1.0);
    EXPECT_DOUBLE_EQ(_wtof(L"abc"), 0.0);
}
