/*
 * Works out drag start, drop place and scroll direction from ticks and coordinates alone, keeping
 * no state.
 */
#include "ui/controls/ListDragGesture.h"

namespace ListDragGesture
{
bool DragActivates(uint64_t pressTick, uint64_t nowTick, bool canSwap)
{
    // The order test guards the unsigned subtraction, which would wrap if nowTick were the
    // smaller.
    return canSwap && pressTick != 0 && nowTick > pressTick && nowTick - pressTick > kArmDelayMs;
}

bool DropAbove(int rowTop, int rowHeight, int y)
{
    return y < rowTop + rowHeight / 2;
}

int DropPosition(int row, bool above)
{
    if (row < 0)
        return -1;
    return above ? row : row + 1;
}

int BandScrollLines(int pointerY, int listTop, int listBottom)
{
    if (pointerY >= listBottom)
        return 1;
    if (pointerY < listTop)
        return -1;
    return 0;
}
} // namespace ListDragGesture
