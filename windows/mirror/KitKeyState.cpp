/*
 * Reads GetKeyState's bits: the high one means down, the lowest toggled.
 */
#include "windows/mirror/KitKeyState.h"

#include "platform/win/WinUser.h"

bool KitKeyState::IsKeyDown(int virtualKey)
{
    return (GetKeyState(virtualKey) & 0x8000) != 0;
}

bool KitKeyState::IsKeyToggled(int virtualKey)
{
    return (GetKeyState(virtualKey) & 1) != 0;
}
