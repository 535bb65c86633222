// The right tool bar's range over its shown buttons: the full end with and without a control
// channel (before the first picture only three buttons show), the arrows, one step up and down
// at the ends, a clicked button brought into view, the bar's height and a scrolled view.
#include "windows/mirror/ToolbarRange.h"

#include <gtest/gtest.h>

using ToolbarRange::Range;

namespace
{
const std::vector<std::wstring> kBeforePicture = {L"btn_close", L"btn_min", L"check_fixed"};
const std::vector<std::wstring> kMirroring = {L"btn_close",      L"btn_min",          L"check_fixed",
                                              L"btn_max",        L"btn_rotate",       L"btn_screenshot",
                                              L"btn_screenrecord", L"btn_draw"};
std::vector<std::wstring> WithControlButtons()
{
    std::vector<std::wstring> all = kMirroring;
    all.push_back(L"btn_accused");
    all.push_back(L"btn_screenoff");
    return all;
}
} // namespace

TEST(ToolbarRange, TheFullRangeCountsTheShownButtonsAndTheControlOnesOnlyWithAChannel)
{
    struct Case
    {
        const char* what;
        std::vector<std::wstring> shown;
        bool control;
        int end;
    } cases[] = {
        {"before the first picture", kBeforePicture, false, 3},
        {"before the first picture, USB", kBeforePicture, true, 3},
        {"mirroring without a channel", kMirroring, false, 8},
        {"mirroring with a channel", WithControlButtons(), true, 10},
        {"control buttons shown, no channel", WithControlButtons(), false, 8},
        {"nothing shown", {}, true, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToolbarRange::FullEnd(c.shown, c.control), c.end) << c.what;
}

TEST(ToolbarRange, ArrowsShowForAPartialRangeAndEnableTowardsWhatIsHidden)
{
    struct Case
    {
        Range r;
        int full;
        bool shown, up, down;
    } cases[] = {
        {{0, 10}, 10, false, false, false}, {{0, 6}, 10, true, false, true}, {{4, 10}, 10, true, true, false},
        {{2, 7}, 10, true, true, true},     {{0, 3}, 3, false, false, false}, {{1, 8}, 8, true, true, false},
    };
    for (const Case& c : cases)
    {
        const ToolbarRange::Arrows a = ToolbarRange::ArrowsFor(c.r, c.full);
        EXPECT_EQ(a.shown, c.shown) << c.r.start << "-" << c.r.end << " of " << c.full;
        EXPECT_EQ(a.upEnabled, c.up) << c.r.start << "-" << c.r.end << " of " << c.full;
        EXPECT_EQ(a.downEnabled, c.down) << c.r.start << "-" << c.r.end << " of " << c.full;
    }
}

TEST(ToolbarRange, StepsStopAtTheEndsOfTheFullRange)
{
    struct Case
    {
        Range r;
        int full;
        Range up, down;
    } cases[] = {
        {{0, 5}, 10, {0, 5}, {1, 6}},
        {{3, 8}, 10, {2, 7}, {4, 9}},
        {{5, 10}, 10, {4, 9}, {5, 10}},
        {{4, 8}, 8, {3, 7}, {4, 8}}, // no control channel: the end is 8
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(ToolbarRange::Up(c.r), c.up) << c.r.start << "-" << c.r.end;
        EXPECT_EQ(ToolbarRange::Down(c.r, c.full), c.down) << c.r.start << "-" << c.r.end;
    }
}

TEST(ToolbarRange, AClickedButtonIsBroughtIntoView)
{
    struct Case
    {
        Range r;
        int position;
        Range expected;
    } cases[] = {
        {{3, 8}, 1, {1, 6}}, // above: up to it
        {{3, 8}, 3, {3, 8}}, // in view
        {{3, 8}, 7, {3, 8}},
        {{3, 8}, 8, {4, 9}}, // right below, partly shown: one down
        {{0, 5}, 0, {0, 5}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToolbarRange::EnsureVisible(c.r, c.position), c.expected) << c.position;
}

TEST(ToolbarRange, TheBarsHeightDecidesHowManyButtonsShow)
{
    // Buttons 40 high with a gap of 8, arrows 24 high.
    struct Case
    {
        const char* what;
        Range current;
        int full, height;
        Range expected;
        bool layoutOnly;
    } cases[] = {
        {"all fit", {2, 7}, 10, 472, {0, 10}, false},         // (472 + 8) / 48 = 10
        {"all three fit before the picture", {0, 3}, 3, 200, {0, 3}, false},
        {"fewer: from the start", {0, 10}, 10, 400, {0, 7}, false}, // (408 - 48) / 48 = 7
        {"same length, not at the end: layout only", {1, 8}, 10, 400, {1, 8}, true},
        {"longer past the end: kept at the bottom", {5, 9}, 10, 350, {4, 10}, false}, // f = 6
        {"longer, room below", {1, 5}, 10, 350, {1, 7}, false},
        {"shorter at the end", {3, 10}, 10, 300, {3, 8}, false}, // f = 5
        {"no room beside the arrows", {0, 10}, 10, 40, {0, 0}, false},
    };
    for (const Case& c : cases)
    {
        const ToolbarRange::BarFit fit = ToolbarRange::ForBarHeight(c.current, c.full, c.height, 40, 8, 24, 24);
        EXPECT_EQ(fit.range, c.expected) << c.what << ": " << fit.range.start << "-" << fit.range.end;
        EXPECT_EQ(fit.layoutOnly, c.layoutOnly) << c.what;
    }
}

TEST(ToolbarRange, AScrolledViewShowsTheButtonsWhollyInIt)
{
    // Ten buttons 40 high, 8 apart, from 0.
    std::vector<int> tops, bottoms;
    for (int i = 0; i < 10; ++i)
    {
        tops.push_back(i * 48);
        bottoms.push_back(i * 48 + 40);
    }
    struct Case
    {
        int top, bottom, full;
        Range expected;
    } cases[] = {
        {0, 300, 10, {0, 6}},   // the 7th ends at 328
        {48, 348, 10, {1, 7}},
        {50, 350, 10, {2, 7}},  // the 2nd starts above the view
        {200, 500, 10, {5, 10}},
        {200, 500, 8, {5, 8}},  // the control buttons are not counted
        {400, 420, 10, {9, 10}}, // none wholly in view: the end stays at the full end
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToolbarRange::ForView(c.top, c.bottom, tops, bottoms, c.full), c.expected)
            << c.top << "-" << c.bottom;
}
