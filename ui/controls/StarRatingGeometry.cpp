/*
 * Does the row's arithmetic for hits and size, without any window.
 */
#include "ui/controls/StarRatingGeometry.h"

int StarRatingGeometry::ChooseAt(int x, int current) const
{
    // With width 20 and gap 4, x = 30 fails 24, passes 48 and gives 2.
    for (int i = 1; i <= count; ++i)
        if (x < i * (starWidth + gap))
            return i;
    return current;
}

SOUI::CSize StarRatingGeometry::DesiredSize(const SOUI::CRect& padding) const
{
    const int n = count > 0 ? count : 0;
    const int stars = n > 0 ? (n - 1) * gap + n * starWidth : 0;
    return SOUI::CSize(stars + padding.left + padding.right, starHeight + padding.top + padding.bottom);
}
