/*
 * Reads a window's class hint and first icon through Xlib; what is missing keeps its default, an
 * empty string or zero.
 */
#include "tests/support/WindowLook.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

WindowLook ReadWindowLook(Display* dpy, Window w)
{
    WindowLook look;
    XClassHint hint{};
    if (XGetClassHint(dpy, w, &hint))
    {
        look.name = hint.res_name ? hint.res_name : "";
        look.cls = hint.res_class ? hint.res_class : "";
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom icon = XInternAtom(dpy, "_NET_WM_ICON", False);
    if (XGetWindowProperty(dpy, w, icon, 0, 1 << 16, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data && format == 32 && count >= 2)
    {
        // Xlib returns format 32 items as unsigned long, even where that has 64 bits.
        const auto* v = reinterpret_cast<const unsigned long*>(data);
        look.iconW = v[0];
        look.iconH = v[1];
        // Pixels follow the two size words row by row: in a 48 × 48 icon the centre is item 2 + 24
        // * 48 + 24 = 1178.
        if (look.iconW && look.iconH && count >= 2 + look.iconW * look.iconH)
            look.centre = v[2 + (look.iconH / 2) * look.iconW + look.iconW / 2] & 0xFFFFFFFFul;
    }
    if (data)
        XFree(data);
    return look;
}
