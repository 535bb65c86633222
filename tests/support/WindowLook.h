#pragma once
// What a desktop reads of a top-level X window to match it to its launcher: its WM_CLASS and the
// icon it carries (_NET_WM_ICON: the first picture's size and its centre pixel).
#include <string>

// Xlib's own declarations of these two, without Xlib: its macros (None, Bool, Status) break
// GoogleTest's headers when they come first.
typedef struct _XDisplay Display;
typedef unsigned long Window;

struct WindowLook
{
    std::string name, cls;
    unsigned long iconW = 0, iconH = 0, centre = 0;
};

WindowLook ReadWindowLook(Display* dpy, Window w);
