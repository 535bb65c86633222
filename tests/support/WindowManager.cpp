/*
 * Runs openbox as a child process on the given display and finds out when it is ready and when it
 * has caught up. The constructor keeps the child in m_pid and the outcome in m_ready. Settle gives
 * up at once unless m_ready is set, while the destructor ends any child that was started, ready or
 * not. The constructor and Settle each open and close their own display connection.
 */
#include "tests/support/WindowManager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
bool Announced(Display* dpy)
{
    const Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // A missing property also returns Success, with type None and no items, so type and count
    // decide.
    const bool found = XGetWindowProperty(dpy, DefaultRootWindow(dpy), check, 0, 1, False, XA_WINDOW, &type, &format,
                                          &count, &after, &data) == Success &&
                       type == XA_WINDOW && count == 1;
    if (data)
        XFree(data);
    return found;
}
} // namespace

WindowManager::WindowManager(const std::string& display) : m_display(display)
{
    Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy)
        return;
    // The announcement is a property change on the root: wait for that event, not for a time.
    XSelectInput(dpy, DefaultRootWindow(dpy), PropertyChangeMask);
    // Makes sure the server knows of the selection before openbox starts and can announce itself.
    XSync(dpy, False);
    const std::string env = "DISPLAY=" + display;
    const char* argv[] = {"openbox", "--sm-disable", nullptr};
    std::vector<char*> envp;
    // The inherited DISPLAY is left out, so the child sees only the test's own. The pointers lead
    // into environ and `env`, which must last until the spawn.
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("DISPLAY=", 0) != 0)
            envp.push_back(*e);
    envp.push_back(const_cast<char*>(env.c_str()));
    envp.push_back(nullptr);
    if (posix_spawnp(&m_pid, "openbox", nullptr, nullptr, const_cast<char* const*>(argv), envp.data()) != 0)
    {
        m_pid = -1;
        XCloseDisplay(dpy);
        return;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The property itself decides; an event only cuts the wait short. At the deadline m_ready
    // stays false and the child runs on until the destructor.
    while (!(m_ready = Announced(dpy)) && std::chrono::steady_clock::now() < end)
    {
        XEvent ev;
        if (XPending(dpy))
            XNextEvent(dpy, &ev);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XCloseDisplay(dpy);
}

WindowManager::~WindowManager()
{
    if (m_pid > 0)
    {
        kill(m_pid, SIGTERM);
        int status = 0;
        // Collects the exit status, so no zombie process remains.
        waitpid(m_pid, &status, 0);
    }
}

bool WindowManager::Settle() const
{
    Display* dpy = m_ready ? XOpenDisplay(m_display.c_str()) : nullptr;
    if (!dpy)
        return false;
    // An unmapped window of this test asks for its frame's extents; the answer is a property.
    const Window probe = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    // Selected before the request goes out, or the answer could be missed.
    XSelectInput(dpy, probe, PropertyChangeMask);
    const Atom extents = XInternAtom(dpy, "_NET_FRAME_EXTENTS", False);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = probe;
    request.xclient.message_type = XInternAtom(dpy, "_NET_REQUEST_FRAME_EXTENTS", False);
    request.xclient.format = 32;
    // A window manager listens on the root with these masks, so the request reaches it.
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XSync(dpy, False);
    bool answered = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!answered && std::chrono::steady_clock::now() < end)
    {
        XEvent ev;
        if (!XPending(dpy))
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        XNextEvent(dpy, &ev);
        answered = ev.type == PropertyNotify && ev.xproperty.atom == extents;
    }
    XDestroyWindow(dpy, probe);
    XCloseDisplay(dpy);
    return answered;
}
