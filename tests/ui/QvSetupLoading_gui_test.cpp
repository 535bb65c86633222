// The splash program on a private X server, driven over the splash channel.
#include "ui/LoadingPipe.h"

#include "platform/win/DebugOutput.h"

#include "tests/support/WindowLook.h"
#include "tests/support/XScreenshot.h"
#include "tests/support/XvfbServer.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>
#include <thread>
#include <unistd.h>

namespace
{
constexpr int kScreenW = 1280, kScreenH = 800;
// The splash is 480 x 270, centred; its bar spans x 40..440 at y 200..212.
constexpr int kLeft = (kScreenW - 480) / 2, kTop = (kScreenH - 270) / 2;
constexpr int kBarY = kTop + 206;
constexpr int kBarX0 = kLeft + 40, kBarW = 400;

bool IsWhite(std::uint32_t p)
{
    return p == 0xFFFFFF;
}

// Anti-aliased white text on the blue ground.
bool IsLight(std::uint32_t p)
{
    return (p >> 16 & 0xFF) >= 0xC0 && (p >> 8 & 0xFF) >= 0xC0 && (p & 0xFF) >= 0xC0;
}

// The X class and the picture's width (0: none) of each viewable top-level window.
std::vector<std::pair<std::string, unsigned long>> ClassesAndIcons(const std::string& display)
{
    std::vector<std::pair<std::string, unsigned long>> out;
    Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy)
        return out;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count))
    {
        for (unsigned i = 0; i < count; ++i)
        {
            XWindowAttributes wa;
            if (!XGetWindowAttributes(dpy, children[i], &wa) || wa.map_state != IsViewable)
                continue;
            const WindowLook look = ReadWindowLook(dpy, children[i]);
            out.emplace_back(look.name + "/" + look.cls, look.iconW);
        }
        XFree(children);
    }
    XCloseDisplay(dpy);
    return out;
}

TEST(QvSetupLoadingGui, ShowsStateAndProgressAndEndsOnExit)
{
    XvfbServer x(kScreenW, kScreenH);
    ASSERT_TRUE(x.Ok()) << "Xvfb did not start";
    ::setenv("VNSM_PIPE_NAMESPACE", ("vnsm-splash-gui-" + std::to_string(::getpid())).c_str(), 1);

    std::vector<std::wstring> debug;
    const DebugOutput::Sink oldSink = DebugOutput::SetSink([&](const std::wstring& l) { debug.push_back(l); });
    struct RestoreSink
    {
        const DebugOutput::Sink& old;
        ~RestoreSink() { DebugOutput::SetSink(old); }
    } restoreSink{oldSink};

    // The splash said "hello" before the polling ran out: given up on, it would be ended here,
    // draw no bar below and not end on its own at "exit:".
    CLoadingPipe pipe;
    ASSERT_EQ(pipe.LaunchSplash(L"loading_uires"), 0);

    pipe.SetState("The program is launching...");
    pipe.SetProgress(30);
    pipe.SetProgress(60);

    // The bar shows 60 % once white reaches just short of 60 % and no further (bounded wait).
    XScreenshot shot;
    bool shown = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!shown && std::chrono::steady_clock::now() < deadline)
    {
        ASSERT_TRUE(shot.Take(x.Display()));
        shown = IsWhite(shot.At(kBarX0 + kBarW * 58 / 100, kBarY)) &&
                !IsWhite(shot.At(kBarX0 + kBarW * 62 / 100, kBarY)) &&
                !IsWhite(shot.At(kBarX0 + kBarW - 2, kBarY));
        if (!shown)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(shown) << "the bar never showed 60 %";
    // Some text was drawn in the state line (white on blue).
    int textPixels = 0;
    for (int y = kTop + 160; y < kTop + 190; ++y)
        for (int x0 = kLeft + 40; x0 < kLeft + 240; ++x0)
            textPixels += IsLight(shot.At(x0, y)) ? 1 : 0;
    EXPECT_GT(textPixels, 50);
    EXPECT_TRUE(shot.SavePng(XScreenshot::KeptPath("splash-60.png")));

    // A dock counts it as the program's window: the program's X class, and the logo.
    const auto windows = ClassesAndIcons(x.Display());
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].first, "vnscreenmirroring/VNScreenMirroring");
    EXPECT_EQ(windows[0].second, 64u);

    // It ends on its own at "exit:", not killed once the wait for it runs out.
    pipe.SendExit();
    bool exitedItself = false;
    for (const std::wstring& l : debug)
        exitedItself = exitedItself || l.find(L"动画退出成功") != std::wstring::npos;
    EXPECT_TRUE(exitedItself) << "the splash did not end on \"exit:\"";
}
} // namespace
