/*
 * Checks the kit's base types: reference counting, string parsing, colour literals, rectangles and
 * scaled sizes. The counting tests use an object that reports its own destruction, so a lost or
 * doubled reference shows as a wrong number of deaths. The parser tests run tables of text and
 * expected value, and also check that the strict parsers leave the caller's variable alone when
 * they refuse the text.
 */
#include "platform/soui/base/SBase.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace SOUI;

namespace
{
struct ICounted : IObjRef
{
};

// Adds one to the caller's counter when destroyed. The counter is not owned and must outlive the
// object, which is why the tests declare it outside the inner block.
struct Counted : TObjRefImpl<ICounted>
{
    explicit Counted(int* deaths) : m_deaths(deaths) {}
    ~Counted() override { ++*m_deaths; }
    int* m_deaths;
};
} // namespace

TEST(SObjRef, LastReleaseDeletesOnceAcrossThreads)
{
    int deaths = 0;
    {
        CAutoRefPtr<ICounted> p = MakeRef<Counted>(&deaths);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back(
                [p]
                {
                    for (int i = 0; i < 2000; ++i)
                    {
                        // Copying adds a reference and moving hards it on, so each round takes one
                        // and gives one back. After the joins the count must be 1 again, held by
                        // p.
                        CAutoRefPtr<ICounted> copy = p;
                        CAutoRefPtr<ICounted> moved = std::move(copy);
                    }
                });
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(static_cast<Counted*>(p.get())->GetRefCount(), 1);
        EXPECT_EQ(deaths, 0);
    }
    EXPECT_EQ(deaths, 1);
}

TEST(SObjRef, OutParameterTakesTheCreatorsReference)
{
    int deaths = 0;
    {
        CAutoRefPtr<ICounted> p;
        // Taking the address gives access to the pointer inside p, so the object's first reference
        // is stored without being counted again. q then raises the count to 2, clearing p lowers
        // it to 1, and the end of the block frees the object.
        ICounted** out = &p;
        *out = new Counted(&deaths);
        CAutoRefPtr<ICounted> q;
        q = p.get(); // shares
        p = nullptr;
        EXPECT_EQ(deaths, 0);
    }
    EXPECT_EQ(deaths, 1);
}

TEST(SString, IntegersAndBooleans)
{
    // ParseInt takes what it can: text after the digits is ignored, no digits give 0, and a
    // decimal that is too large stops at 2147483647. Hex fills all 32 bits, so 0xFFFFFFFF is -1.
    struct Case
    {
        const wchar_t* text;
        int value;
    } cases[] = {{L"12", 12},   {L"0x10", 16},       {L"-7", -7},
                 {L"abc", 0},   {L"12px", 12},       {L" 42 ", 42},
                 {L"0X1f", 31}, {L"0xFFFFFFFF", -1}, {L"99999999999", 2147483647}};
    for (const auto& c : cases)
        EXPECT_EQ(ParseInt(c.text), c.value) << c.text;

    // Unlike ParseInt, this one wants the whole text to be a number, and n keeps its 5 after each
    // failure.
    int n = 5;
    EXPECT_FALSE(TryParseInt(L"12px", n));
    EXPECT_FALSE(TryParseInt(L"", n));
    EXPECT_EQ(n, 5);
    EXPECT_TRUE(TryParseInt(L"0x10", n));
    EXPECT_EQ(n, 16);

    // "0" and "false" in any case are false. Other text counts as true, even "no" and the empty
    // string.
    EXPECT_FALSE(ParseBool(L"0"));
    EXPECT_FALSE(ParseBool(L"false"));
    EXPECT_FALSE(ParseBool(L"FALSE"));
    EXPECT_TRUE(ParseBool(L"1"));
    EXPECT_TRUE(ParseBool(L"no"));
    EXPECT_TRUE(ParseBool(L""));

    std::vector<int> list;
    EXPECT_TRUE(ParseIntList(L"7, 7,0x7,-7", list));
    EXPECT_EQ(list, (std::vector<int>{7, 7, 7, -7}));
    EXPECT_FALSE(ParseIntList(L"1,,2", list));
}

TEST(SString, CaseFoldingCoversMoreThanAscii)
{
    EXPECT_TRUE(StrEqualNoCase(L"LAYOUT:XML_TIP", L"layout:xml_tip"));
    EXPECT_TRUE(StrEqualNoCase(L"ÄÖ", L"äö"));
    EXPECT_FALSE(StrEqualNoCase(L"ab", L"abc"));
    // Neither string is less than the other, so an ordered container using NoCaseLess treats them
    // as one key.
    NoCaseLess less;
    EXPECT_FALSE(less(L"ABC", L"abc"));
    EXPECT_FALSE(less(L"abc", L"ABC"));
    EXPECT_TRUE(less(L"abc", L"ABD"));
    // A character outside the BMP is one wchar_t and survives the UTF-8 round trip.
    const SStringW outside = L"\U0001F600提示";
    EXPECT_EQ(outside.size(), 3u);
    EXPECT_EQ(S_CA2W(S_CW2A(outside)), outside);
}

TEST(SColor, LiteralForms)
{
    // The value holds alpha, blue, green, red from the high byte down, so #ED1C24 becomes
    // 0xFF241CED. In the eight-digit form alpha comes last, and a fraction is scaled to a byte:
    // 0.5 * 255 = 127.5, rounded to 0x80.
    struct Case
    {
        const wchar_t* text;
        COLORREF value;
    } cases[] = {
        {L"#ED1C24", 0xFF241CED},
        {L"#FF7F27", 0xFF277FFF},
        {L"#FFF200", 0xFF00F2FF},
        {L"#22B14C", 0xFF4CB122},
        {L"#3F48CC", 0xFFCC483F},
        {L"#A349A4", 0xFFA449A3},
        {L"#000000", 0xFF000000},
        {L"#f00", 0xFF0000FF},
        {L"#FF000080", 0x800000FF},
        {L"rgb(255,0,0)", 0xFF0000FF},
        {L"RGBA(0, 0, 255, 128)", 0x80FF0000},
        {L"rgba(0,255,0,0.5)", 0x8000FF00},
        {L"0xFF0000FF", 0xFF0000FF},
    };
    for (const auto& c : cases)
    {
        COLORREF v = 0;
        EXPECT_TRUE(ParseColorLiteral(c.text, v)) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    // A channel of 256 is refused rather than cut to 255, and v keeps its 7 on each failure.
    for (const wchar_t* bad : {L"", L"#12", L"#GGGGGG", L"rgb(1,2)", L"rgb(256,0,0)", L"red", L"@color/x"})
    {
        COLORREF v = 7;
        EXPECT_FALSE(ParseColorLiteral(bad, v)) << bad;
        EXPECT_EQ(v, 7u);
    }
    EXPECT_EQ(ColorToString(0x800000FF), L"#FF000080");
}

TEST(SGeometry, RectOperations)
{
    CRect a(0, 0, 10, 10), b(5, 5, 20, 8);
    // The larger left and top with the smaller right and bottom: 5, 5, 10, 8. Right and bottom are
    // exclusive, so x = 10 is already outside a.
    EXPECT_EQ(a & b, CRect(5, 5, 10, 8));
    EXPECT_EQ(a | b, CRect(0, 0, 20, 10));
    EXPECT_EQ(a & CRect(10, 0, 20, 10), CRect()); // touching edges share nothing
    EXPECT_EQ(a | CRect(), a);
    EXPECT_TRUE(a.PtInRect(CPoint(9, 9)));
    EXPECT_FALSE(a.PtInRect(CPoint(10, 9)));
    CRect c = a;
    c.DeflateRect(1, 2, 3, 4);
    // Left and top grow by 1 and 2, right and bottom shrink by 3 and 4: 10 - 3 = 7 and 10 - 4 = 6.
    // Moving then keeps the 6 by 4 size.
    EXPECT_EQ(c, CRect(1, 2, 7, 6));
    c.MoveToXY(100, 200);
    EXPECT_EQ(c.Size(), CSize(6, 4));
    EXPECT_EQ(c.TopLeft(), CPoint(100, 200));
}

TEST(SUnits, ScaleAndSizes)
{
    EXPECT_EQ(ScaleByPercent(320, 125), 400);
    EXPECT_EQ(ScaleByPercent(24, 150), 36);
    EXPECT_EQ(ScaleByPercent(7, 150), 11); // 10.5 rounds up
    EXPECT_EQ(ScaleByPercent(5, 125), 6);  // 6.25
    // Scales go down to a multiple of 25 and are held between 100 and 300: 149 gives 125, 50 gives
    // 100.
    const int steps[][2] = {{50, 100},  {100, 100}, {124, 100}, {125, 125}, {149, 125},
                            {150, 150}, {299, 275}, {300, 300}, {400, 300}};
    for (const auto& s : steps)
        EXPECT_EQ(NormalizeScale(s[0]), s[1]) << s[0];

    // A bare number is in dp. Only px ignores the scale: at 150 percent, 10 gives 15 but 10px
    // stays 10.
    SLayoutSize size;
    ASSERT_TRUE(SLayoutSize::Parse(L"10", size));
    EXPECT_EQ(size.unit, SUnit::dp);
    EXPECT_EQ(size.toPixelSize(150), 15);
    ASSERT_TRUE(SLayoutSize::Parse(L"10px", size));
    EXPECT_EQ(size.toPixelSize(150), 10);
    ASSERT_TRUE(SLayoutSize::Parse(L"7dip", size));
    EXPECT_EQ(size.toPixelSize(150), 11);
    ASSERT_TRUE(SLayoutSize::Parse(L"-2sp", size));
    EXPECT_EQ(size.toPixelSize(200), -4);
    EXPECT_FALSE(SLayoutSize::Parse(L"10em", size));
    EXPECT_FALSE(SLayoutSize::Parse(L"dp", size));
}
