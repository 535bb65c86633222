#pragma once
// Which buttons of the mirror window's right tool bar are in view when the bar is too short for
// all of them. A range is a start and an end over the shown buttons' 0-based positions: start to
// end - 1 are in view. Pure, so the bar's rules can be checked without a window.
#include <string>
#include <vector>

namespace ToolbarRange
{
struct Range
{
    int start = 0;
    int end = 0;
    int Length() const { return end - start; }
    bool operator==(const Range& o) const { return start == o.start && end == o.end; }
};

// The end of the full range: the shown buttons, in column order. The two that act on the phone's
// control channel count only with one, whatever their state.
int FullEnd(const std::vector<std::wstring>& shownButtons, bool controlChannel);

// The arrows a range needs: none for the full range, else both, each enabled only while the range
// can move its way.
struct Arrows
{
    bool shown = false;
    bool upEnabled = false;
    bool downEnabled = false;
};
Arrows ArrowsFor(Range r, int fullEnd);

// One button up, or the same range at the top.
Range Up(Range r);
// One button down, or the same range at the bottom.
Range Down(Range r, int fullEnd);
// The range moved so that the button at `position` is in view: up to it, or down by one when it
// is the button right below the range.
Range EnsureVisible(Range r, int position);

// The range for a bar of `barHeight`: all buttons when they fit, else as many as fit beside the
// two arrows, kept at the bottom when the current range would run past the end. `layoutOnly`
// tells that the range stays and only the bar is laid out again.
struct BarFit
{
    Range range;
    bool layoutOnly = false;
};
BarFit ForBarHeight(Range current, int fullEnd, int barHeight, int buttonHeight, int gap, int upHeight,
                    int downHeight);

// The range after the user scrolled the view to [viewTop, viewBottom): from the first button whose
// top is in view to the last whose bottom is, searched upwards from the end. `tops` and `bottoms`
// are the shown buttons' edges, in column order.
Range ForView(int viewTop, int viewBottom, const std::vector<int>& tops, const std::vector<int>& bottoms,
              int fullEnd);
} // namespace ToolbarRange
