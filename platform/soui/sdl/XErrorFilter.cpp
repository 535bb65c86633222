#include "platform/soui/sdl/XErrorFilter.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <atomic>

namespace SOUI
{
namespace
{
// Read by the handlers on whichever thread Xlib reports an error.
std::atomic<XErrorHandler> g_underSdl{nullptr}; // the handler found before SDL started
std::atomic<XErrorHandler> g_overSdl{nullptr};  // SDL's own handler

// One function per layer: the upper one passes errors to SDL's, which passes them to the lower.
template <std::atomic<XErrorHandler>& Next>
int Filter(Display* dpy, XErrorEvent* e)
{
    if (e->request_code == X_SendEvent && e->error_code == BadWindow)
        return 0;
    const XErrorHandler next = Next.load();
    return next ? next(dpy, e) : 0;
}

bool IsOurs(XErrorHandler h)
{
    return h == Filter<g_underSdl> || h == Filter<g_overSdl>;
}
} // namespace

void XErrorFilter::InstallUnderSdl()
{
    if (g_underSdl.load())
        return;
    XInitThreads(); // Xlib's first call in a threaded program; SDL makes it again
    g_underSdl = XSetErrorHandler(Filter<g_underSdl>);
}

void XErrorFilter::InstallOverSdl()
{
    if (!g_underSdl.load() || g_overSdl.load())
        return;
    const XErrorHandler sdl = XSetErrorHandler(Filter<g_overSdl>);
    // Without SDL's handler (another video driver) the lower filter is still on top.
    g_overSdl = sdl == Filter<g_underSdl> ? nullptr : sdl;
    if (!g_overSdl.load())
        XSetErrorHandler(sdl);
}

void XErrorFilter::Remove()
{
    g_overSdl = nullptr;
    const XErrorHandler found = g_underSdl.exchange(nullptr);
    if (!found)
        return;
    // A handler set over ours since may pass errors on to ours: then ours stays in place.
    const XErrorHandler current = XSetErrorHandler(found);
    if (!IsOurs(current))
    {
        XSetErrorHandler(current);
        g_underSdl = found;
    }
}
} // namespace SOUI
