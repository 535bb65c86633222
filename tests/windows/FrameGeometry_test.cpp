// The mirror window's picture arithmetic: FFmpeg's rounding, reduced ratios, the fit of a window
// to the work area with its minimum picture heights, and the short side kept on a new ratio.
#include "windows/mirror/FrameGeometry.h"

#include <gtest/gtest.h>

using FrameGeometry::Size;

TEST(FrameGeometry, RescaleRoundsHalvesAwayFromZero)
{
    struct Case
    {
        long long a, b, c;
        int expected;
    } cases[] = {
        {9, 1, 2, 5},
        {7, 1, 2, 4},
        {-9, 1, 2, -5},
        {1026, 6, 13, 474},
        {1212, 9, 16, 682},
        {586, 6, 13, 270},
        {600, 16, 9, 1067},
        {3, 1, 3, 1},
        {5, 2, 0, 0},                   // no ratio known: 0
        {2000000000, 3, 4, 1500000000}, // the product needs 64 bits
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrameGeometry::Rescale(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

TEST(FrameGeometry, AspectRatioIsReducedByTheGreatestCommonDivisor)
{
    struct Case
    {
        int w, h;
        Size expected;
    } cases[] = {
        {1080, 2340, {6, 13}}, {1920, 1080, {16, 9}}, {380, 823, {380, 823}}, // coprime
        {720, 1280, {9, 16}},  {160, 96, {5, 3}},     {500, 500, {1, 1}},     {0, 0, {0, 0}},
    };
    for (const Case& c : cases)
    {
        const Size r = FrameGeometry::AspectRatio(c.w, c.h);
        EXPECT_EQ(r.cx, c.expected.cx) << c.w << "x" << c.h;
        EXPECT_EQ(r.cy, c.expected.cy) << c.w << "x" << c.h;
    }
}

TEST(FrameGeometry, FitToWorkAreaShrinksThenKeepsTheMinimumHeight)
{
    const Size extra{68, 14};
    struct Case
    {
        const char* what;
        Size work;
        Size ratio;
        int w, h;
        Size extra;
        int scale;
        Size expected;
    } cases[] = {
        {"fits as it is", {1920, 1080}, {6, 13}, 400, 867, extra, 100, {468, 881}},
        {"too high: the height of the work area", {1920, 1040}, {6, 13}, 1080, 2340, extra, 100, {542, 1040}},
        {"too wide after that: the width too", {1280, 1040}, {16, 9}, 1920, 1080, extra, 100, {1280, 696}},
        // The minimum wins over the work area; nothing corrects the taller window.
        {"portrait never below 720", {1024, 600}, {6, 13}, 380, 823, extra, 100, {400, 734}},
        {"landscape never below 400", {1024, 300}, {16, 9}, 800, 450, extra, 100, {779, 414}},
        {"minimum scaled at 150 %", {800, 400}, {16, 9}, 1600, 900, {0, 0}, 150, {1067, 600}},
        {"portrait minimum at 125 %", {1920, 700}, {9, 16}, 720, 1280, {0, 0}, 125, {506, 900}},
    };
    for (const Case& c : cases)
    {
        const Size s = FrameGeometry::FitToWorkArea(c.work, c.ratio, c.w, c.h, c.extra, c.scale);
        EXPECT_EQ(s.cx, c.expected.cx) << c.what;
        EXPECT_EQ(s.cy, c.expected.cy) << c.what;
    }
}

TEST(FrameGeometry, ANewRatioKeepsTheShortSide)
{
    struct Case
    {
        int shortSide;
        Size ratio;
        Size expected;
    } cases[] = {
        {500, {6, 13}, {500, 1083}}, // portrait: the width is the short side
        {500, {16, 9}, {889, 500}},  // landscape: the height
        {380, {380, 823}, {380, 823}},
        {400, {1, 1}, {400, 400}},
    };
    for (const Case& c : cases)
    {
        const Size s = FrameGeometry::KeepShortSide(c.shortSide, c.ratio);
        EXPECT_EQ(s.cx, c.expected.cx) << c.shortSide << " " << c.ratio.cx << ":" << c.ratio.cy;
        EXPECT_EQ(s.cy, c.expected.cy) << c.shortSide << " " << c.ratio.cx << ":" << c.ratio.cy;
    }
}

// A drag of each edge: the dragged side sets the picture, the other follows the ratio, the work
// area and the minimum height bound it, and the sides opposite the dragged edge stay put.
TEST(FrameGeometry, EachEdgeOfADragKeepsTheRatioAndTheOppositeSides)
{
    const Size extra{68, 14};
    const Size ratio{6, 13};
    const Size work{1920, 1200};
    struct Case
    {
        WPARAM edge;
        RECT dragged;
        RECT expected;
    } cases[] = {
        // Width 568 - 68 = 500 wide -> 1083 high.
        {WMSZ_LEFT, {0, 50, 568, 931}, {0, 50, 568, 50 + 1097}},
        {WMSZ_RIGHT, {100, 50, 668, 931}, {100, 50, 668, 50 + 1097}},
        {WMSZ_BOTTOMLEFT, {0, 50, 568, 1000}, {0, 50, 568, 50 + 1097}},
        {WMSZ_BOTTOMRIGHT, {100, 50, 668, 900}, {100, 50, 668, 50 + 1097}},
        {WMSZ_TOPLEFT, {0, 0, 568, 931}, {0, 931 - 1097, 568, 931}},
        {WMSZ_TOPRIGHT, {100, 0, 668, 931}, {100, 931 - 1097, 668, 931}},
        // Height 1014 - 14 = 1000 high -> 462 wide.
        {WMSZ_TOP, {100, -83, 568, 931}, {100, -83, 100 + 530, 931}},
        {WMSZ_TOP, {100, 500, 568, 931}, {100, 931 - 734, 100 + 400, 931}},
        {WMSZ_BOTTOM, {100, 50, 568, 1064}, {100, 50, 100 + 530, 1064}},
        // Never below 720 picture pixels high at 100 %: 332 x 720.
        {WMSZ_BOTTOM, {100, 50, 568, 400}, {100, 50, 100 + 400, 50 + 734}},
        {WMSZ_LEFT, {400, 50, 568, 931}, {568 - 400, 50, 568, 50 + 734}},
        // Past the work area's height: 1186 high, 547 wide.
        {WMSZ_BOTTOMRIGHT, {100, 50, 1100, 931}, {100, 50, 100 + 615, 50 + 1200}},
        // Not an edge: nothing changes.
        {0, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {9, {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const Case& c : cases)
    {
        const Size picture = FrameGeometry::SizingPicture(c.edge, c.dragged, extra, ratio);
        const Size size = FrameGeometry::FitToWorkArea(work, ratio, picture.cx, picture.cy, extra, 100);
        const RECT r = FrameGeometry::SizeByEdge(c.edge, c.dragged, size);
        EXPECT_EQ(r.left, c.expected.left) << "edge " << c.edge;
        EXPECT_EQ(r.top, c.expected.top) << "edge " << c.edge;
        EXPECT_EQ(r.right, c.expected.right) << "edge " << c.edge;
        EXPECT_EQ(r.bottom, c.expected.bottom) << "edge " << c.edge;
    }
}

TEST(FrameGeometry, APictureKeepsTheRatioWhenEitherSideRoundsToTheOther)
{
    struct Case
    {
        Size picture, ratio;
        bool keeps;
    } cases[] = {
        {{500, 1083}, {6, 13}, true},  // 500 * 13 / 6 = 1083.3
        {{474, 1026}, {6, 13}, true},  // 1026 * 6 / 13 = 473.5: rounds to 474
        {{500, 1090}, {6, 13}, false},
        {{1067, 600}, {16, 9}, true},
        {{1000, 600}, {16, 9}, false},
        {{380, 823}, {380, 823}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrameGeometry::KeepsAspect(c.picture, c.ratio), c.keeps)
            << c.picture.cx << "x" << c.picture.cy << " at " << c.ratio.cx << ":" << c.ratio.cy;
}
