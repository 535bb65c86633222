#pragma once
// Where the extended header draws its 1-pixel dividers: at the left edge of every column but the
// first shown, and at the right edge of the last one when asked; the column's own drawing takes
// what is left.
#include "platform/soui/base/SBase.h"

struct HeaderDividers
{
    bool hasLeft = false;
    SOUI::CRect left;
    bool hasRight = false;
    SOUI::CRect right;
    SOUI::CRect item; // the rectangle left for the column itself

    // position: the column's display position among count columns. Without a divider skin
    // nothing is drawn and the item keeps its rectangle.
    static HeaderDividers For(const SOUI::CRect& rc, int position, int count, bool hasSkin,
                              bool dividerRight);
};
