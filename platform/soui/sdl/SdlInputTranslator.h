#pragma once
// Turns SDL input events into the window messages the kit and the program handle: Windows message
// numbers, virtual-key codes, key-data bits and mouse-key flags. Mouse points are in the window's
// client coordinates as signed 16-bit halves of lParam; the wheel reports screen coordinates.
// The translator records key transitions in platform/win's key states, so GetKeyState and the
// MK_SHIFT / MK_CONTROL flags agree with the keys seen so far.
#include "platform/win/WinUser.h"

#include <SDL2/SDL.h>

#include <vector>

namespace SOUI
{
struct InputMessage
{
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class SdlInputTranslator
{
public:
    // The messages one event gives (none for events that are not input). windowOrigin is the
    // screen position of the window's client area.
    std::vector<InputMessage> Translate(const SDL_Event& e, POINT windowOrigin);

    // Virtual key of an SDL key (0 when it has none).
    static int VirtualKey(const SDL_Keysym& key);
    // PC set-1 scan code, with bit 8 set for the extended (E0) keys; 0 when unknown.
    static UINT ScanCode(SDL_Scancode code);
    static LPARAM PointParam(int x, int y);
    // MK_* flags from the buttons held (after the event) and the Shift and Ctrl key states.
    WPARAM MouseFlags() const;

private:
    InputMessage Key(const SDL_KeyboardEvent& k, bool down);
    Uint32 m_buttons = 0; // SDL_BUTTON(n) bits held, as the events reported them
    bool m_composing = false; // an input method's composition has text
};
} // namespace SOUI
