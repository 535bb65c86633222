/*
 * Checks durations, calendar times and MD5 digests as text. Tests that depend on the time zone run
 * on a fixture that switches the process to UTC, which makes fixed second counts comparable with
 * fixed dates. Tests of the current time cannot know the value, so they read the clock before and
 * after and check that the result lies between. The digest tests go from raw bytes to buffers,
 * texts and finally files, where failures have results of their own.
 */
#include "platform/win/MessageBox.h"
#include "tests/support/ScratchDir.h"
#include "utility/DigestText.h"
#include "utility/TextConv.h"
#include "utility/TimeText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace
{
class UtcTime : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // setenv only changes the environment; tzset makes the C library take the new zone over.
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

// Turns a stamp such as "20240309 12-30-05.123" back into seconds. The widths in the format split
// the unseparated date into 2024, 3 and 9. Milliseconds must be present but are dropped, so the
// result is the second the text names; a text with fewer than seven fields gives -1.
std::int64_t ParseLocalTimeText(const std::wstring& t)
{
    int y, mo, d, h, mi, s, ms;
    if (std::swscanf(t.c_str(), L"%4d%2d%2d %2d-%2d-%2d.%3d", &y, &mo, &d, &h, &mi, &s, &ms) != 7)
        return -1;
    return MakeTime(y, mo, d, h, mi, s);
}
} // namespace

TEST(FormatDuration, Table)
{
    struct Case
    {
        std::uint64_t ms;
        std::wstring want;
    };
    // 3723004 ms is 3600000 + 120000 + 3000 + 4, hence 1 h, 2 min, 3 s and 4 ms. Hours do not turn
    // into days and may grow past two digits.
    const Case cases[] = {
        {3723004, L"01-02-03.004"},   {90000000, L"25-00-00.000"},   {0, L"00-00-00.000"},
        {359999999, L"99-59-59.999"}, {360000000, L"100-00-00.000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDuration(c.ms), c.want);
    // The two ticks may come in either order; the distance between them counts.
    EXPECT_EQ(FormatTickDuration(1000, 3724004), L"01-02-03.004");
    EXPECT_EQ(FormatTickDuration(3724004, 1000), L"01-02-03.004");
    EXPECT_EQ(FormatDurationAnsi(61001), "00-01-01.001");
    EXPECT_EQ(FormatTickDurationAnsi(5, 5), "00-00-00.000");
}

TEST_F(UtcTime, MakeAndFormat)
{
    EXPECT_EQ(MakeTime(2024, 3, 9, 12, 30, 5), 1709987405);
    // Month 0 is taken as January.
    EXPECT_EQ(MakeTime(2024, 0, 1, 0, 0, 0), MakeTime(2024, 1, 1, 0, 0, 0));
    // Times before 1970 and from the year 3001 on give -1, which FormatTime in turn shows as empty
    // text.
    EXPECT_EQ(MakeTime(1969, 12, 31, 23, 59, 59), -1);
    EXPECT_EQ(MakeTime(3001, 1, 1, 0, 0, 0), -1);
    EXPECT_EQ(FormatTime(1709987405), L"2024-03-09#12-30-05");
    EXPECT_EQ(FormatTime(-1), L"");
    std::tm tm{};
    // A null time is reported through the return value, as an errno code.
    ASSERT_EQ(LocalTime64(&tm, nullptr), EINVAL);
    const std::int64_t t = 0;
    ASSERT_EQ(LocalTime64(&tm, &t), 0);
    EXPECT_EQ(FormatTm(tm), L"1970-01-01#00-00-00");
    EXPECT_EQ(MakeTime64(&tm), 0);

    struct Case
    {
        std::int64_t t;
        bool valid;
    };
    // Both ends of the valid range: 32535215999 is the last second of the year 3000 in UTC, and
    // one more is out.
    const Case cases[] = {{0, true}, {-1, false}, {32535215999LL, true}, {32535216000LL, false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsValidTime(c.t), c.valid) << c.t;
}

TEST_F(UtcTime, CurrentTimeTexts)
{
    const std::int64_t before = GetTime64();
    // The stamp has 8 date digits, a space, 8 characters of time, a dot and 3 digits, 21 in all.
    // GetDateTime uses '#' as its divider and has no milliseconds, which leaves 17.
    const std::wstring stamp = FormatLocalTime(L"%.4d%.2d%.2d %.2d-%.2d-%.2d.%.3d");
    const std::wstring dateTime = GetDateTime();
    std::int64_t now = 0;
    ASSERT_TRUE(GetLocalTimeValue(now, 1));
    // GetTime64 returns the time and also stores it through a pointer if given one.
    std::int64_t stored = 0;
    const std::int64_t after = GetTime64(&stored);
    EXPECT_EQ(stored, after);

    const std::int64_t parsed = ParseLocalTimeText(stamp);
    EXPECT_GE(parsed, before);
    EXPECT_LE(parsed, after);
    EXPECT_EQ(stamp.size(), 21u);
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
    ASSERT_EQ(dateTime.size(), 17u);
    EXPECT_EQ(dateTime[8], L'#');
    EXPECT_EQ(dateTime.substr(0, 8), stamp.substr(0, 8));
}

// Where a second turns, a clock read later never names an earlier second than a text written
// before it: read both until the later one has seen the turn.
TEST_F(UtcTime, ATimeTextNeverNamesALaterSecondThanTheTimeReadAfterIt)
{
    const std::int64_t start = GetTime64();
    std::int64_t after = start;
    // Runs until the clock shows a new second, which takes about a second at most.
    while (after == start)
    {
        // The text has to be made before the clock is read. If the two used different clocks, the
        // text could already name second N+1 while the later reading still gives N.
        const std::int64_t text = ParseLocalTimeText(FormatLocalTime(L"%.4d%.2d%.2d %.2d-%.2d-%.2d.%.3d"));
        after = GetTime64();
        ASSERT_LE(text, after);
    }
}

TEST(DigestToHex, CaseAndRoom)
{
    unsigned char d[16];
    for (int i = 0; i < 16; ++i)
        d[i] = static_cast<unsigned char>(i);
    char out[40];
    // The fill leaves no zero byte in the buffer, so the string comparison also proves that the
    // terminator was written.
    std::memset(out, 'z', sizeof out);
    ASSERT_TRUE(DigestToHex(d, out, sizeof out, 1));
    EXPECT_STREQ(out, "000102030405060708090a0b0c0d0e0f");
    // 16 bytes need 32 digits and a terminator, so 33 is the smallest accepted size. With 32 the
    // call fails and leaves an empty string. The last argument 1 selects small letters, 0
    // capitals.
    ASSERT_TRUE(DigestToHex(d, out, 33, 0));
    EXPECT_STREQ(out, "000102030405060708090A0B0C0D0E0F");
    EXPECT_FALSE(DigestToHex(d, out, 32, 1));
    EXPECT_STREQ(out, "");
}

TEST(Md5Hex, OfBuffersAndTexts)
{
    EXPECT_EQ(Md5Hex("abc", 3, 1), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Md5Hex("abc", 3, 0), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(Md5HexOfString("message digest", 1), "f96b697d7cb7938d525a2f31aaf161d0");
    EXPECT_EQ(Md5HexOfString("", 1), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Md5HexOfWString(L"abc", 1), L"900150983cd24fb0d6963f7d28e17f72");
    // Wide text is hashed as its UTF-8 bytes, so both forms of the same text share one digest.
    EXPECT_EQ(Md5HexOfWString(L"中", 1), Utf8ToWide(Md5HexOfString("中", 1)));
}

TEST(FileMd5, FilesAndFailures)
{
    ScratchDir dir;
    const std::wstring a = dir.File("a.txt"), b = dir.File("b.txt"), empty = dir.File("empty"),
                       missing = dir.File("missing");
    std::string big(5000, '\0');
    // A period of 251 shares no factor with power-of-two block sizes, so blocks read twice or in
    // the wrong order would change the digest.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i % 251);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is hashed.
    std::ofstream(WideToUtf8(a), std::ios::binary) << big;
    std::ofstream(WideToUtf8(b), std::ios::binary) << big;
    std::ofstream(WideToUtf8(empty)).close();

    EXPECT_EQ(FileMd5Hex(a, 1), Utf8ToWide(Md5Hex(big.data(), big.size(), 1)));
    EXPECT_EQ(FileMd5Hex(empty, 0), L"D41D8CD98F00B204E9800998ECF8427E");
    // A file that cannot be read gives 32 zeros, unlike an empty file, which has the digest of no
    // bytes.
    EXPECT_EQ(FileMd5Hex(missing, 1), std::wstring(32, L'0'));

    unsigned char digest[16];
    // A recognisable fill shows that a failed call, here on a missing file and on a folder, leaves
    // the caller's digest untouched.
    std::memset(digest, 0xAB, sizeof digest);
    EXPECT_FALSE(FileMd5(missing, digest));
    EXPECT_FALSE(FileMd5(dir.Wide(), digest));
    for (unsigned char c : digest)
        EXPECT_EQ(c, 0xAB);

    EXPECT_TRUE(IsSameFileMd5(a, b));
    EXPECT_FALSE(IsSameFileMd5(a, empty));
    EXPECT_FALSE(IsSameFileMd5(empty, missing));
    // Unreadable files do not count as equal, not even to themselves, although their hex texts
    // would match.
    EXPECT_FALSE(IsSameFileMd5(missing, missing));
}

TEST(GetLocalTimeValue, SuccessShowsNoBox)
{
    std::vector<MessageBoxService::Call> calls;
    MessageBoxService::SetHandler(
        [&](const MessageBoxService::Call& c)
        {
            calls.push_back(c);
            return IDOK;
        });
    std::int64_t t = 0;
    EXPECT_TRUE(GetLocalTimeValue(t, 1));
    // Cleared while calls still exists, since the handler refers to it.
    MessageBoxService::SetHandler({});
    EXPECT_TRUE(calls.empty()); // success shows nothing
}
