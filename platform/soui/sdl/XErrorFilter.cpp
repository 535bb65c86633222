#include "platform/soui/sdl/XErrorFilter.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <atomic>

namespace SOUI
{
namespace
{
// Read by the handler on whichever thread Xlib reports an error.
std::atomic<XErrorHandler> g_replaced{nullptr};

int Filter(Display* dpy, XErrorEvent* e)
{
    if (e->request_code == X_SendEvent && e->error_code == BadWindow)
        return 0;
    const XErrorHandler replaced = g_replaced.load();
    return replaced ? replaced(dpy, e) : 0;
}
} // namespace

void XErrorFilter::Install()
{
    if (g_replaced.load())
        return;
    g_replaced = XSetErrorHandler(Filter);
}

void XErrorFilter::Remove()
{
    const XErrorHandler replaced = g_replaced.exchange(nullptr);
    if (!replaced)
        return;
    // A handler set over ours since may pass errors on to ours: then ours stays in place.
    const XErrorHandler current = XSetErrorHandler(replaced);
    if (current != Filter)
    {
        XSetErrorHandler(current);
        g_replaced = replaced;
    }
}
} // namespace SOUI
