#pragma once
// A small window manager (openbox) on a test's X server, for what behaves differently under
// one: started by the test, ready once it announces itself on the root window, ended with the
// object.
#include <string>
#include <sys/types.h>

class WindowManager
{
public:
    explicit WindowManager(const std::string& display);
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // It runs and has announced itself (_NET_SUPPORTING_WM_CHECK on the root).
    bool Ok() const { return m_ready; }
    // Returns once the window manager has handled what reached the display before (a click
    // sent with xdotool): it answers a frame-extents request in its turn. False after the bound.
    bool Settle() const;

private:
    std::string m_display;
    pid_t m_pid = -1;
    bool m_ready = false;
};
