// Versions compare part by part as numbers, so 2.4.10 is newer than 2.4.9.
#include "utility/VersionCompare.h"

#include <gtest/gtest.h>

TEST(VersionCompare, Table)
{
    struct Row
    {
        const wchar_t *a, *b;
        int want;
    };
    // A missing part counts as 0 ("2.4" equals "2.4.0"), and a leading zero changes nothing. The
    // 20-digit part is larger than a 64-bit integer can hold, yet it must still rank above 1.
    const Row rows[] = {
        {L"2.4.10", L"2.4.9", 1},
        {L"2.4.9", L"2.4.10", -1},
        {L"2.4.2", L"2.4.2", 0},
        {L"2.4", L"2.4.0", 0},
        {L"2.5", L"2.4.99", 1},
        {L"10.0", L"9.9", 1},
        {L"2.4.02", L"2.4.2", 0},
        {L"3", L"2.4.2", 1},
        {L"2.4.2b", L"2.4.2a", 1},
        {L"", L"2.4.2", -1},
        {L"99999999999999999999.1", L"1.1", 1},
    };
    for (const Row& r : rows)
    {
        const int got = CompareVersions(r.a, r.b);
        // Reduces the result to its sign, so 5 becomes 1 and -3 becomes -1.
        EXPECT_EQ((got > 0) - (got < 0), r.want) << r.a << L" vs " << r.b;
    }
}

TEST(VersionCompare, NewerNeedsARemoteVersion)
{
    EXPECT_TRUE(IsNewerVersion(L"2.4.10", L"2.4.2"));
    EXPECT_TRUE(IsNewerVersion(L"2.5.0", L"2.4.2"));
    EXPECT_FALSE(IsNewerVersion(L"2.4.2", L"2.4.2"));
    // An empty first argument is no update.
    EXPECT_FALSE(IsNewerVersion(L"", L"2.4.2"));
    EXPECT_FALSE(IsNewerVersion(L"2.4.1", L"2.4.2"));
}
