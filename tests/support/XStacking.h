#pragma once
// What a user sees of the program's windows on an X display: which is on top and which has the
// keyboard, read from X itself (under a window manager, through the frames it wraps them in).
#include <string>
#include <vector>

namespace vnsm_test
{
// The viewable top-level windows of the display, bottom first, without pop-ups (override-redirect
// windows, the window manager's own among them) other than `clients`. A window manager's frame
// counts as the window of `clients` it holds, if any.
std::vector<unsigned long> ViewableStack(const std::string& display, const std::vector<unsigned long>& clients);
// The window that has the keyboard focus (0: none, 1: the pointer's window).
unsigned long KeyboardFocus(const std::string& display);
// "" when `box` is the top window of the stack, above each of `below`, and has the keyboard;
// else what is wrong.
std::string BoxOnTopWithKeyboard(const std::string& display, unsigned long box, const std::vector<unsigned long>& below);
} // namespace vnsm_test
