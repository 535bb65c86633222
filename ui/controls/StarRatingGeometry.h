#pragma once
// Where the stars of a rating row lie: which count a pointer chooses and how wide the row is.
#include "platform/soui/base/SBase.h"

struct StarRatingGeometry
{
    int starWidth = 0;
    int starHeight = 0;
    int gap = 0;
    int count = 1;

    // The chosen count for a pointer at x (relative to the client left): the first i in 1..count
    // with x < i * (starWidth + gap); beyond the last star the current count stays.
    int ChooseAt(int x, int current) const;
    // The stars' size plus the inner margins; no stars measure 0 wide, not negative.
    SOUI::CSize DesiredSize(const SOUI::CRect& padding) const;
};
