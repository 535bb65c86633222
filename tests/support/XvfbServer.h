#pragma once
// A private X server for gui tests: Xvfb on a display number it picks itself (as xvfb-run -a
// does, without the race between parallel tests), with DISPLAY and SDL_VIDEODRIVER=x11 set for
// the test. Ends with the object.
#include <string>
#include <sys/types.h>

class XvfbServer
{
public:
    // untilProcessEnds: the server is not stopped by the object but ends once the last client is
    // gone, at the latest with the test process (for a client that never lets go: GTK's thread).
    explicit XvfbServer(int width = 1280, int height = 800, bool untilProcessEnds = false);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool Ok() const { return m_pid > 0 && !m_display.empty(); }
    const std::string& Display() const { return m_display; }
    pid_t Pid() const { return m_pid; }

    // Runs a command (xdotool, xwininfo ...) against this display; returns its output and
    // sets *status to its exit status.
    std::string Run(const std::string& command, int* status = nullptr) const;

private:
    pid_t m_pid = -1;
    bool m_untilProcessEnds = false;
    std::string m_display;
};
