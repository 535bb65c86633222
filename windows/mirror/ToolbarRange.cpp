/*
 * Works out which run of neighbouring tool bar buttons is in view after a resize, a step or a
 * scroll. Each function takes the range by value and returns its answer, so the caller keeps the
 * current range and passes the end from FullEnd back in.
 */
#include "windows/mirror/ToolbarRange.h"

#include <algorithm>

namespace ToolbarRange
{
int FullEnd(const std::vector<std::wstring>& shownButtons, bool controlChannel)
{
    int n = 0;
    for (const std::wstring& name : shownButtons)
        if (controlChannel || (name != L"btn_accused" && name != L"btn_screenoff"))
            ++n;
    return n;
}

Arrows ArrowsFor(Range r, int fullEnd)
{
    if (r.start == 0 && r.end >= fullEnd)
        return {};
    return {true, r.start != 0, r.end != fullEnd};
}

Range Up(Range r)
{
    if (r.start <= 0)
        return r;
    return {r.start - 1, r.end - 1};
}

Range Down(Range r, int fullEnd)
{
    if (r.end + 1 > fullEnd)
        return r;
    return {r.start + 1, r.end + 1};
}

Range EnsureVisible(Range r, int position)
{
    if (position < r.start)
        return {position, r.end - (r.start - position)};
    // Only the button directly below moves the range; one further down leaves it as it is.
    if (position == r.end)
        return {r.start + 1, r.end + 1};
    return r;
}

BarFit ForBarHeight(Range current, int fullEnd, int barHeight, int buttonHeight, int gap, int upHeight,
                    int downHeight)
{
    const int step = buttonHeight + gap;
    if (step <= 0)
        return {{0, fullEnd}, false};
    // The last button needs no gap after it, hence the added one: with a height of 100, buttons of
    // 20 and gaps of 5, 105 / 25 gives 4, which take up 95.
    const int n = (barHeight + gap) / step;
    if (n >= fullEnd)
        return {{0, fullEnd}, false};
    // A bar shorter than one button beside the arrows shows none rather than a reversed range.
    const int f = std::max(0, (barHeight + gap - upHeight - downHeight) / step);
    if (f == current.Length() && current.end != fullEnd)
        return {current, true};
    // With 10 buttons, range 6 to 9 and room for 5, 6 + 5 passes the end, so the range becomes 5
    // to 10.
    if (f >= current.Length() && current.start + f > fullEnd)
        return {{fullEnd - f, fullEnd}, false};
    return {{current.start, current.start + f}, false};
}

Range ForView(int viewTop, int viewBottom, const std::vector<int>& tops, const std::vector<int>& bottoms,
              int fullEnd)
{
    const int count = std::min({static_cast<int>(tops.size()), static_cast<int>(bottoms.size()), fullEnd});
    int start = 0;
    while (start < count && tops[start] < viewTop)
        ++start;
    // Stays the full end when no button from start on has its bottom in view.
    int end = fullEnd;
    for (int e = count; e > start; --e)
        if (bottoms[e - 1] <= viewBottom)
        {
            end = e;
            break;
        }
    return {start, end};
}
} // namespace ToolbarRange
