// Measuring and shortening texts in a kit window's font.
#include "ui/KitTextHelpers.h"

#include "tests/ui/dialogs/DialogKitFixture.h"

using namespace SOUI;

namespace
{
// The ellipsis calls that pass no rectangle are held to the width of this window, so the 120 set
// in SetUp and the 120 in the assertions have to change together.
class TextHelpers : public DialogKitTest
{
protected:
    void SetUp() override
    {
        DialogKitTest::SetUp();
        wnd.Move(CRect(0, 0, 120, 20));
    }
    int Width(const SStringW& text) { return CalcTextSize(&wnd, text).cx; }
    SWindow wnd;
};
} // namespace

TEST_F(TextHelpers, SizesInTheWindowsFont)
{
    EXPECT_EQ(CalcTextSize(&wnd, L""), CSize(0, 0));
    // A null window gives a zero size, just as an empty text does, so callers need no check of
    // their own before measuring.
    EXPECT_EQ(CalcTextSize(nullptr, L"abc"), CSize(0, 0));
    const CSize one = CalcTextSize(&wnd, L"abc");
    EXPECT_GT(one.cx, 0);
    EXPECT_GT(one.cy, 0);
    EXPECT_GT(CalcTextSize(&wnd, L"abcabc").cx, one.cx);
    EXPECT_GT(CalcTextSize(&wnd, L"提示").cx, 0) << "Chinese measures too";
}

TEST_F(TextHelpers, EllipsisTable)
{
    const SStringW longText = L"abcdefghijklmnopqrstuvwxyz0123456789";
    // Two pixels are less than the dots alone need, which is what makes the shortened text come
    // out empty.
    const CRect narrow(0, 0, 2, 20);
    // Fits: unchanged.
    EXPECT_EQ(EllipsizeMiddle(L"abc", &wnd), L"abc");
    EXPECT_EQ(EllipsizeEnd(&wnd, L"abc"), L"abc");
    EXPECT_EQ(EllipsizeFileName(&wnd, L"a.txt"), L"a.txt");
    // Narrower than "...": nothing.
    EXPECT_EQ(EllipsizeMiddle(longText, &wnd, &narrow), L"");
    EXPECT_EQ(EllipsizeEnd(&wnd, longText, &narrow), L"");

    const SStringW middle = EllipsizeMiddle(longText, &wnd);
    ASSERT_NE(middle.find(L"..."), SStringW::npos);
    EXPECT_EQ(middle.front(), L'a');
    EXPECT_EQ(middle.back(), L'9');
    EXPECT_LE(Width(middle), 120);

    const SStringW end = EllipsizeEnd(&wnd, longText);
    // Shortening at the end keeps the head of the text: it still starts with "abc" and its last
    // three characters are the dots.
    EXPECT_EQ(end.substr(end.size() - 3), L"...");
    EXPECT_EQ(end.substr(0, 3), L"abc");
    EXPECT_LE(Width(end), 120);
    EXPECT_GT(Width(end + L"x"), Width(end));

    const SStringW file = EllipsizeFileName(&wnd, longText + L".mp4");
    // Eight characters are compared: three dots, one space and the four of ".mp4". The extension
    // outlives the cut, and a space parts it from the dots.
    EXPECT_EQ(file.substr(file.size() - 8), L"... .mp4");
    EXPECT_LE(Width(file), 120);

    const SStringW path = CompactPathText(&wnd, L"/home/user/videos/recordings/" + longText + L".mp4");
    EXPECT_NE(path.find(L"..."), SStringW::npos);
    EXPECT_LE(Width(path), 120);
    EXPECT_EQ(CompactPathText(&wnd, L""), L"");
}
