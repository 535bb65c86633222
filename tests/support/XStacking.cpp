/*
 * Reads window order and keyboard focus straight from the X server and turns them into a text that
 * says what is wrong, empty when nothing is. BoxOnTopWithKeyboard takes one stack from
 * ViewableStack, which maps each frame back to the client inside it, then asks for the focus and,
 * for a missing window, its state. Each of these queries opens and closes its own connection, so
 * the answers are successive snapshots, not one atomic view.
 */
#include "tests/support/XStacking.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <sstream>

namespace vnsm_test
{
namespace
{
// The window of `clients` that `w` is or holds (a frame holds its client a level or two down), or 0.
unsigned long Client(Display* dpy, Window w, const std::vector<unsigned long>& clients, int depth = 0)
{
    if (std::find(clients.begin(), clients.end(), w) != clients.end())
        return w;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // The match above comes before this limit, so a client three levels below the starting window
    // is still found, but nothing beneath that level is searched.
    if (depth > 2 || !XQueryTree(dpy, w, &root, &parent, &children, &count))
        return 0;
    unsigned long found = 0;
    for (unsigned i = 0; i < count && !found; ++i)
        found = Client(dpy, children[i], clients, depth + 1);
    if (children)
        XFree(children);
    return found;
}
} // namespace

std::vector<unsigned long> ViewableStack(const std::string& display, const std::vector<unsigned long>& clients)
{
    std::vector<unsigned long> stack;
    Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy)
        return stack;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // XQueryTree lists the root's children bottom first.
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count))
    {
        for (unsigned i = 0; i < count; ++i)
        {
            XWindowAttributes wa;
            if (!XGetWindowAttributes(dpy, children[i], &wa) || wa.map_state != IsViewable)
                continue;
            // Looked up before the pop-up test, so an override-redirect window listed in `clients`
            // stays in the stack.
            const unsigned long client = Client(dpy, children[i], clients);
            // Pop-ups (the window manager's own among them) lie above every window by design.
            if (client || !wa.override_redirect)
                stack.push_back(client ? client : children[i]);
        }
        XFree(children);
    }
    XCloseDisplay(dpy);
    return stack;
}

unsigned long KeyboardFocus(const std::string& display)
{
    Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy)
        return 0;
    // Stays 0 when nothing has the focus, the same value as for a display that cannot be opened.
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    XCloseDisplay(dpy);
    return focus;
}

namespace
{
// Why a window is missing from the stack: gone, unmapped, or iconified by the window manager.
std::string StateOf(const std::string& display, unsigned long w)
{
    Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy)
        return "the display could not be opened";
    XWindowAttributes wa;
    std::string state = "gone";
    // Xlib's default handler ends the process on an error such as BadWindow; with this one the
    // attribute call just fails for a destroyed window and the state stays "gone".
    const XErrorHandler old = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    if (XGetWindowAttributes(dpy, w, &wa))
    {
        state = wa.map_state == IsViewable ? "viewable" : wa.map_state == IsUnmapped ? "unmapped" : "unviewable";
        const Atom wmState = XInternAtom(dpy, "WM_STATE", False);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // Xlib hands back format 32 items as longs, even where a long has 64 bits, hence the casts
        // below.
        if (XGetWindowProperty(dpy, w, wmState, 0, 1, False, wmState, &type, &format, &count, &after, &data) ==
                Success &&
            data && count == 1 && format == 32)
            state += *reinterpret_cast<long*>(data) == 3 ? ", iconic" : *reinterpret_cast<long*>(data) == 1 ? ", normal" : ", withdrawn";
        if (data)
            XFree(data);
    }
    // Brings in any error still under way while the silent handler is in place.
    XSync(dpy, False);
    XSetErrorHandler(old);
    XCloseDisplay(dpy);
    return state;
}
} // namespace

std::string BoxOnTopWithKeyboard(const std::string& display, unsigned long box, const std::vector<unsigned long>& below)
{
    std::vector<unsigned long> clients = below;
    clients.push_back(box);
    const std::vector<unsigned long> stack = ViewableStack(display, clients);
    std::ostringstream wrong;
    // A missing window gets the stack's size: with {5, 9}, 5 is at 0, 9 at 1 and 7 at 2.
    auto at = [&](unsigned long w) { return std::find(stack.begin(), stack.end(), w) - stack.begin(); };
    if (stack.empty() || stack.back() != box)
        wrong << "the box " << box << " is not the top window (top: " << (stack.empty() ? 0 : stack.back()) << "); ";
    // A window missing from the stack counts as wrong here too, and the next loop adds its state.
    for (unsigned long w : below)
        if (at(w) == static_cast<long>(stack.size()) || at(w) > at(box))
            wrong << "the box is not above " << w << "; ";
    for (unsigned long w : clients)
        if (at(w) == static_cast<long>(stack.size()))
            wrong << w << " is not in the stack (" << StateOf(display, w) << "); ";
    const unsigned long focus = KeyboardFocus(display);
    if (focus != box)
        wrong << "the keyboard is with " << focus << ", not the box; ";
    return wrong.str();
}
} // namespace vnsm_test
