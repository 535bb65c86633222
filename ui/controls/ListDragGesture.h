#pragma once
// The press-and-move arithmetic of the multi-select list: a press on a selected row arms a drag
// that becomes active only when the button is held more than 100 ms; the drop goes above the row
// under the pointer when it is in the row's upper half, else below; a band held outside the list
// scrolls it one line per timer tick.
#include <cstdint>

namespace ListDragGesture
{
constexpr uint64_t kArmDelayMs = 100;
constexpr unsigned kBandTimerId = 110;
constexpr unsigned kBandTimerMs = 10;

// True once more than 100 ms have passed since a recorded press (0 = none) and swapping is on.
bool DragActivates(uint64_t pressTick, uint64_t nowTick, bool canSwap);
// Whether the drop goes above the row whose top and height are given, for a pointer at y.
bool DropAbove(int rowTop, int rowHeight, int y);
// The position OnDropItems receives: the row when dropping above, the row + 1 below, -1 without
// a row under the pointer.
int DropPosition(int row, bool above);
// Lines to scroll on a band timer tick: +1 with the pointer below the list area, -1 above it.
int BandScrollLines(int pointerY, int listTop, int listBottom);
} // namespace ListDragGesture
