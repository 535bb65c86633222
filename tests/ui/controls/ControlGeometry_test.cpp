// The arithmetic the program's own controls lay out and react by.
#include "ui/controls/BlurWindowCore.h"
#include "ui/controls/HeaderColumnWeights.h"
#include "ui/controls/HeaderDividers.h"
#include "ui/controls/IconCore.h"
#include "ui/controls/ImageUrlLoader.h"
#include "ui/controls/ListDragGesture.h"
#include "ui/controls/StarRatingGeometry.h"

#include "platform/soui/render/IRenderFactory.h"

#include <gtest/gtest.h>

using SOUI::CRect;
using SOUI::RGBA;

// Weighted columns share the full client width, and a column with weight 0 keeps its width without
// being deducted. In the first row the weights total 150, so 300 * 100 / 150 gives 200 and 300 *
// 50 / 150 gives 100, beside the untouched 77. A total of 0 or less changes nothing.
TEST(HeaderColumnWeights, SharesTheWidthByWeight)
{
    struct Case
    {
        // The two lists may differ in length: weights pair with widths by index, and columns past
        // the end of weights count as unweighted.
        std::vector<int> weights, widths;
        int client;
        std::vector<int> expected;
    } cases[] = {
        {{100, 0, 50}, {100, 77, 50}, 300, {200, 77, 100}},
        {{0, 100, 100}, {9, 10, 10}, 301, {9, 151, 150}}, // the first weighted column takes the rest
        {{50, -50}, {50, 60}, 300, {50, 60}},             // total 0: widths stay
        {{-10, 0}, {5, 6}, 300, {5, 6}},                  // total below 0: widths stay
        {{0, 0}, {5, 6}, 300, {5, 6}},
        {{1}, {5, 6, 7}, 90, {90, 6, 7}}, // columns without a weight keep theirs
        {{}, {}, 300, {}},
    };
    for (auto& c : cases)
    {
        // Resize writes into the vector it is given, so it works on a copy and the table row keeps
        // its input.
        auto widths = c.widths;
        HeaderColumnWeights::Resize(c.weights, widths, c.client);
        EXPECT_EQ(widths, c.expected)
            << "client " << c.client << ", first weight " << (c.weights.empty() ? -1 : c.weights[0]);
    }
}

// Each divider is a strip one pixel wide cut from the item's own rectangle. The left one needs a
// skin and a position above 0; the right one needs a skin, the right flag and the last position.
// Position 2 of 3 with both flags therefore leaves 101..199 of 100..200.
TEST(HeaderDividers, StripsAtTheColumnEdges)
{
    const CRect rc(100, 0, 200, 30);
    struct Case
    {
        int position, count;
        bool skin, right;
        bool hasLeft, hasRight;
        CRect item;
    } cases[] = {
        {0, 3, true, true, false, false, CRect(100, 0, 200, 30)},
        {1, 3, true, true, true, false, CRect(101, 0, 200, 30)},
        {2, 3, true, true, true, true, CRect(101, 0, 199, 30)},
        {2, 3, true, false, true, false, CRect(101, 0, 200, 30)},
        {0, 1, true, true, false, true, CRect(100, 0, 199, 30)},
        {2, 3, false, true, false, false, CRect(100, 0, 200, 30)}, // dividerRight without a skin: nothing
    };
    for (const auto& c : cases)
    {
        const HeaderDividers d = HeaderDividers::For(rc, c.position, c.count, c.skin, c.right);
        EXPECT_EQ(d.hasLeft, c.hasLeft) << c.position << "/" << c.count;
        EXPECT_EQ(d.hasRight, c.hasRight) << c.position << "/" << c.count;
        EXPECT_EQ(d.item, c.item) << c.position << "/" << c.count;
        // The strip rectangles are compared only when the matching flag says they exist.
        if (d.hasLeft)
            EXPECT_EQ(d.left, CRect(100, 0, 101, 30));
        if (d.hasRight)
            EXPECT_EQ(d.right, CRect(199, 0, 200, 30));
    }
}

// A star and the gap after it form one step, here 20 + 4 = 24 pixels. So x = 23 still chooses star
// 1, x = 24 chooses star 2, and x = 120 lies past star 5 and returns the current choice.
TEST(StarRatingGeometry, ChoiceAndSize)
{
    StarRatingGeometry five{20, 20, 4, 5};
    struct Case
    {
        int x, current, expected;
    } cases[] = {{0, 3, 1}, {23, 3, 1}, {24, 3, 2}, {30, 5, 2}, {119, 1, 5}, {120, 3, 3}, {500, 2, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(five.ChooseAt(c.x, c.current), c.expected) << "x = " << c.x;
    // Gaps lie only between stars: 5 * 20 + 4 * 4 = 116. The padding adds 2 + 4 to the width and 3
    // + 5 to the height.
    EXPECT_EQ(five.DesiredSize(CRect()), SOUI::CSize(116, 20));
    EXPECT_EQ(five.DesiredSize(CRect(2, 3, 4, 5)), SOUI::CSize(122, 28));
    StarRatingGeometry none{20, 20, 4, 0};
    // Without stars the width is 0, not minus one gap; a negative count measures the same way.
    EXPECT_EQ(none.DesiredSize(CRect()), SOUI::CSize(0, 20));
    EXPECT_EQ(none.ChooseAt(5, 1), 1);
    StarRatingGeometry negative{20, 20, 4, -3};
    EXPECT_EQ(negative.DesiredSize(CRect(1, 0, 1, 0)), SOUI::CSize(2, 20));
}

TEST(ListDragGesture, DropsArmingAndBandScroll)
{
    // Rows of 30 pixels: row 3 spans 90..120.
    struct Drop
    {
        // The middle of row 3 is y = 105. From there down the drop goes after the row, to position
        // 4; above it, to position 3.
        int row, y, expected;
    } drops[] = {{3, 106, 4}, {3, 105, 4}, {3, 104, 3}, {3, 90, 3}, {3, 119, 4}, {-1, 500, -1}, {0, 0, 0}};
    for (const auto& d : drops)
    {
        // Row -1 means no row was hit. It skips the height test, and DropPosition must still
        // answer -1 for it rather than -1 + 1 = 0.
        const bool above = d.row >= 0 && ListDragGesture::DropAbove(d.row * 30, 30, d.y);
        EXPECT_EQ(ListDragGesture::DropPosition(d.row, above), d.expected) << "y = " << d.y;
    }
    struct Arm
    {
        // A drag starts only when more than 100 ms have passed since the press: 1100 - 1000 is not
        // enough, 1101 - 1000 is. A press time of 0 counts as no press, however late it is.
        uint64_t press, now;
        bool canSwap, active;
    } arms[] = {{1000, 1050, true, false},
                {1000, 1100, true, false},
                {1000, 1101, true, true},
                {1000, 5000, false, false},
                {0, 5000, true, false}};
    for (const auto& a : arms)
        EXPECT_EQ(ListDragGesture::DragActivates(a.press, a.now, a.canSwap), a.active)
            << a.now - a.press << " ms";
    // List area from 30 (below a 30-pixel header) to 200.
    EXPECT_EQ(ListDragGesture::BandScrollLines(250, 30, 200), 1);
    // The bottom edge itself already scrolls down, as 200 is the first y outside the area.
    EXPECT_EQ(ListDragGesture::BandScrollLines(200, 30, 200), 1);
    EXPECT_EQ(ListDragGesture::BandScrollLines(100, 30, 200), 0);
    EXPECT_EQ(ListDragGesture::BandScrollLines(10, 30, 200), -1);
    EXPECT_EQ(ListDragGesture::kBandTimerId, 110u);
    EXPECT_EQ(ListDragGesture::kBandTimerMs, 10u);
}

// The smallest size that is at least the wanted one wins, so 36 takes 48. When none is large
// enough the largest is taken, and an empty list gives 0.
TEST(IconCore, SizeChoiceAndPlacement)
{
    const std::vector<int> sizes{16, 24, 32, 48, 64, 256};
    struct Choice
    {
        int wanted, expected;
    } choices[] = {{16, 16}, {17, 24}, {36, 48}, {48, 48}, {49, 64}, {300, 256}, {1, 16}};
    for (const auto& c : choices)
        EXPECT_EQ(IconCore::ChooseSize(sizes, c.wanted), c.expected) << c.wanted;
    EXPECT_EQ(IconCore::ChooseSize({}, 24), 0);

    // A smaller icon keeps its size and is centred: 10 + (40 - 16) / 2 = 22. A larger one shrinks
    // by its tighter side: 64 x 32 in 40 x 40 becomes 40 x 20, starting at y = 10. An icon without
    // a size yields the client rectangle.
    struct Place
    {
        int w0, h0;
        CRect client, expected;
    } places[] = {
        {32, 32, CRect(0, 0, 20, 40), CRect(0, 10, 20, 30)},
        {64, 32, CRect(0, 0, 40, 40), CRect(0, 10, 40, 30)},
        {16, 16, CRect(10, 10, 50, 50), CRect(22, 22, 38, 38)},
        {32, 64, CRect(0, 0, 40, 40), CRect(10, 0, 30, 40)},
        {0, 0, CRect(1, 2, 3, 4), CRect(1, 2, 3, 4)},
    };
    for (const auto& p : places)
        EXPECT_EQ(IconCore::DrawRect(p.w0, p.h0, p.client), p.expected) << p.w0 << "x" << p.h0;
}

// The picture shrinks to fit but never grows: 200 x 100 is halved to 100 x 50 and starts at y =
// 25. Unlike IconCore::DrawRect, a zero side gives an empty rectangle.
TEST(ImageUrlLoader, SkinRectWithKeepSkinRatio)
{
    struct Case
    {
        int w0, h0;
        CRect client, expected;
    } cases[] = {
        {20, 10, CRect(0, 0, 100, 100), CRect(40, 45, 60, 55)}, // fits: its own size, centred
        {200, 100, CRect(0, 0, 100, 100), CRect(0, 25, 100, 75)},
        {100, 200, CRect(0, 0, 100, 100), CRect(25, 0, 75, 100)},
        {0, 10, CRect(0, 0, 100, 100), CRect()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImageUrlLoader::SkinRect(c.w0, c.h0, c.client), c.expected) << c.w0 << "x" << c.h0;
}

TEST(BlurWindowCore, RadiusAttributeAndBlurInsideTheClientOnly)
{
    BlurWindowCore core;
    EXPECT_FLOAT_EQ(core.Radius(), 10.0f);
    struct Case
    {
        // The rows run in order on one core, because text without a leading number keeps the
        // radius set before it: the empty value still shows 4.5. Trailing text after a number is
        // ignored.
        const wchar_t* value;
        float expected;
    } cases[] = {{L"abc", 10.0f}, {L"4.5", 4.5f}, {L"", 4.5f}, {L"0", 0.0f}, {L"7px", 7.0f}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(core.SetBlurAttribute(c.value), S_OK);
        EXPECT_FLOAT_EQ(core.Radius(), c.expected) << std::wstring(c.value).size();
    }

    SOUI::CAutoRefPtr<SOUI::IRenderFactory> factory;
    ASSERT_EQ(SOUI::CreateRenderFactory(&factory), S_OK);
    SOUI::CAutoRefPtr<SOUI::IRenderTarget> rt;
    ASSERT_EQ(factory->CreateRenderTarget(&rt, 60, 20), S_OK);
    // A hard black/white edge at x = 30 across the whole canvas.
    rt->FillSolidRect(CRect(0, 0, 30, 20), RGBA(0, 0, 0, 255));
    rt->FillSolidRect(CRect(30, 0, 60, 20), RGBA(255, 255, 255, 255));
    auto pixel = [&](int x, int y) { return rt->GetCurrentBitmap()->GetPixel(x, y); };

    // Radius 0 has to leave the canvas as it is. This runs before the real blur, which destroys
    // the hard edge that these checks rely on.
    BlurWindowCore none;
    none.SetBlurAttribute(L"0");
    none.Paint(rt, CRect(20, 0, 40, 10));
    EXPECT_EQ(pixel(29, 5), RGBA(0, 0, 0, 255));
    EXPECT_EQ(pixel(30, 5), RGBA(255, 255, 255, 255));

    BlurWindowCore blur;
    blur.SetBlurAttribute(L"6");
    // The client spans the edge at x = 30, so pixels 29 and 30 of row 5 must mix, while row 15
    // lies below the client.
    blur.Paint(rt, CRect(20, 0, 40, 10));
    EXPECT_NE(pixel(29, 5), RGBA(0, 0, 0, 255)) << "softened inside";
    EXPECT_NE(pixel(30, 5), RGBA(255, 255, 255, 255)) << "softened inside";
    EXPECT_EQ(pixel(29, 15), RGBA(0, 0, 0, 255)) << "below the client: untouched";
    EXPECT_EQ(pixel(30, 15), RGBA(255, 255, 255, 255)) << "below the client: untouched";
    EXPECT_EQ(pixel(19, 5), RGBA(0, 0, 0, 255)) << "left of the client: untouched";
    blur.Paint(rt, CRect(10, 10, 10, 20)); // empty: nothing
}
