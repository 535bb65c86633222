/*
 * Cuts 1-pixel divider strips off a column's rectangle.
 */
#include "ui/controls/HeaderDividers.h"

HeaderDividers HeaderDividers::For(const SOUI::CRect& rc, int position, int count, bool hasSkin,
                                   bool dividerRight)
{
    HeaderDividers d;
    d.item = rc;
    if (!hasSkin)
        return d;
    if (position > 0)
    {
        d.hasLeft = true;
        d.left = SOUI::CRect(d.item.left, d.item.top, d.item.left + 1, d.item.bottom);
        d.item.left += 1;
    }
    // Positions count from 0: for x from 0 to 100, position 2 of 3 leaves the item 1 to 99.
    if (dividerRight && position + 1 == count)
    {
        d.hasRight = true;
        d.right = SOUI::CRect(d.item.right - 1, d.item.top, d.item.right, d.item.bottom);
        d.item.right -= 1;
    }
    return d;
}
