// The program started twice on a private X server, as the tests build it and, when the build was
// told where, as ./run.sh builds it (optimised, without tests).
#include "platform/win/Mutex.h"
#include "tests/support/AutomationLine.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/XScreenshot.h"
#include "tests/support/XvfbServer.h"
#include "utility/ProcessEx.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;
const std::string kTitle = "Selvarinth Screen Mirroring";

class WinMainGui : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        // A window may go (the splash ends) between listing the root's children and reading
        // one: Xlib's default handler would end the test process for that, leaving the program
        // it started running. The calls report the failure by their result instead.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        x = std::make_unique<XvfbServer>();
        ASSERT_TRUE(x->Ok()) << "Xvfb did not start";
        const std::string ns = "vnsm-winmain-gui-" + std::to_string(::getpid());
        ::setenv("VNSM_MUTEX_NAMESPACE", ns.c_str(), 1);
        ::setenv("VNSM_WINDOWS_NAMESPACE", (ns + "-w").c_str(), 1);
        ::setenv("VNSM_PIPE_NAMESPACE", (ns + "-p").c_str(), 1);
        ::setenv("VNSM_COMMON_APPDATA_DIR", dir.Path().c_str(), 1);
        ::setenv("VNSM_CRASH_DIR", (dir.Path() / "crash").c_str(), 1);
    }

    std::wstring Program() const { return Utf8ToWide(GetParam() + "/VNScreenMirroring"); }

    // The mapped top-level X windows titled with the product name.
    std::vector<unsigned long> Visible() const
    {
        return Viewable(
            [](Display* dpy, Window w)
            {
                XTextProperty name{};
                if (!XGetWMName(dpy, w, &name) || !name.value)
                    return false;
                const bool ours =
                    std::string(reinterpret_cast<const char*>(name.value), name.nitems) == kTitle;
                XFree(name.value);
                return ours;
            });
    }

    // The viewable top-level windows, bottom first.
    std::vector<unsigned long> Stacking() const
    {
        return Viewable([](Display*, Window) { return true; });
    }

    // The viewable top-level windows that `keep` takes, bottom first.
    std::vector<unsigned long> Viewable(const std::function<bool(Display*, Window)>& keep) const
    {
        std::vector<unsigned long> ids;
        Display* dpy = XOpenDisplay(x->Display().c_str());
        if (!dpy)
            return ids;
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count))
        {
            for (unsigned i = 0; i < count; ++i)
            {
                XWindowAttributes wa;
                if (XGetWindowAttributes(dpy, children[i], &wa) && wa.map_state == IsViewable &&
                    keep(dpy, children[i]))
                    ids.push_back(children[i]);
            }
            XFree(children);
        }
        XCloseDisplay(dpy);
        return ids;
    }

    template <class F> static bool WaitFor(F done, std::chrono::seconds bound = std::chrono::seconds(20))
    {
        for (auto end = Clock::now() + bound; Clock::now() < end;)
        {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return done();
    }

    ScratchDir dir;
    std::unique_ptr<XvfbServer> x;
};

// Ends a started program when the test ends, however it ends.
struct EndsWithTheTest
{
    CProcessEx& p;
    ~EndsWithTheTest()
    {
        p.Terminate();
        p.Wait(true, nullptr);
    }
};

// Its caption bar's blue at the window's top left corner.
bool ShowsPlaceholderAt(const XScreenshot& shot, int left, int top)
{
    return shot.At(left + 4, top + 4) == 0x1E6FE8;
}

TEST_P(WinMainGui, SecondStartFocusesTheFirstAndEndsWithoutAWindow)
{
    CProcessEx first;
    ASSERT_EQ(first.Start(Program(), {}, false), 0);
    const EndsWithTheTest endFirst{first};
    std::vector<unsigned long> ids;
    ASSERT_TRUE(WaitFor([&] { return (ids = Visible()).size() == 1; }, std::chrono::seconds(30)))
        << "the first start shows no window";
    const auto temp = dir.Path() / "VNScreenMirroring" / "temp";
    std::filesystem::create_directories(temp);
    std::ofstream(temp / "1.png") << "annotation history";

    // A window of another client covers the first window and takes the focus.
    Display* dpy = XOpenDisplay(x->Display().c_str());
    ASSERT_NE(dpy, nullptr);
    XWindowAttributes wa;
    Window child;
    int left = 0, top = 0;
    ASSERT_TRUE(XGetWindowAttributes(dpy, static_cast<Window>(ids[0]), &wa));
    XTranslateCoordinates(dpy, static_cast<Window>(ids[0]), DefaultRootWindow(dpy), 0, 0, &left, &top,
                          &child);
    Window cover = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), left, top, static_cast<unsigned>(wa.width),
                                       static_cast<unsigned>(wa.height), 0, 0, 0);
    XSetWindowAttributes attrs;
    attrs.override_redirect = True;
    XChangeWindowAttributes(dpy, cover, CWOverrideRedirect, &attrs);
    XMapRaised(dpy, cover);
    XSync(dpy, False);
    XSetInputFocus(dpy, cover, RevertToParent, CurrentTime);
    XSync(dpy, False);
    // The first instance may still restack its window from its own start-up: raise the cover
    // again until it stays on top.
    ASSERT_TRUE(WaitFor([&] {
        XRaiseWindow(dpy, cover);
        XSync(dpy, False);
        return Stacking().back() == cover;
    })) << "the cover does not stay on top";

    CProcessEx second;
    ASSERT_EQ(second.Start(Program(), {}, false), 0);
    DWORD code = 99;
    if (!second.WaitTimeout(20000, &code))
        second.Terminate();
    ASSERT_TRUE(second.Wait(true, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(Visible(), ids) << "the second start showed a window";
    EXPECT_TRUE(std::filesystem::exists(temp / "1.png"))
        << "the second start emptied the first's temporary folder";

    // The first window is raised above the cover, painted and has the focus.
    EXPECT_TRUE(WaitFor([&] { return Stacking().back() == ids[0]; })) << "the other client's window stays on top";
    XScreenshot shot;
    bool painted = false;
    for (auto end = Clock::now() + std::chrono::seconds(20); !painted && Clock::now() < end;)
    {
        ASSERT_TRUE(shot.Take(x->Display()));
        painted = ShowsPlaceholderAt(shot, left, top);
        if (!painted)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(painted) << "the first window does not show";
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    EXPECT_EQ(focus, static_cast<Window>(ids[0]));
    EXPECT_TRUE(shot.SavePng(XScreenshot::KeptPath("placeholder-main.png")));
    XDestroyWindow(dpy, cover);
    XCloseDisplay(dpy);
}

TEST_P(WinMainGui, TheFirstsMinimisedWindowIsRestoredOnTopAndFocused)
{
    const std::string sock = (dir.Path() / "automation.sock").string();
    ::setenv("VNSM_AUTOMATION", sock.c_str(), 1);
    CProcessEx first;
    const int started = first.Start(Program(), {}, false);
    ::unsetenv("VNSM_AUTOMATION");
    ASSERT_EQ(started, 0);
    const EndsWithTheTest endFirst{first};
    std::vector<unsigned long> ids;
    ASSERT_TRUE(WaitFor([&] { return (ids = Visible()).size() == 1; }, std::chrono::seconds(30)))
        << "the first start shows no window";
    Display* dpy = XOpenDisplay(x->Display().c_str());
    ASSERT_NE(dpy, nullptr);
    XWindowAttributes before{};
    XGetWindowAttributes(dpy, static_cast<Window>(ids[0]), &before);

    // The user minimises it (through the program's own automation socket: no window manager here).
    std::unique_ptr<AutomationLine> line;
    ASSERT_TRUE(WaitFor([&] { return (line = std::make_unique<AutomationLine>(sock))->Ok(); }))
        << "no automation socket";
    const std::string answer = line->Ask("{\"cmd\":\"show\",\"window\":\"" + kTitle + "\",\"sw\":6}");
    EXPECT_NE(answer.find("\"iconic\":true"), std::string::npos) << answer;
    ASSERT_TRUE(WaitFor([&] { return Visible().empty(); })) << "the minimised window is still shown";

    CProcessEx second;
    ASSERT_EQ(second.Start(Program(), {}, false), 0);
    DWORD code = 99;
    if (!second.WaitTimeout(20000, &code))
        second.Terminate();
    ASSERT_TRUE(second.Wait(true, &code));
    EXPECT_EQ(code, 0u);

    // Shown again, where it was, above every other window, with the focus.
    EXPECT_TRUE(WaitFor([&] { return Visible() == ids; })) << "the first window stays minimised";
    XWindowAttributes after{};
    XGetWindowAttributes(dpy, static_cast<Window>(ids[0]), &after);
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
    EXPECT_EQ(after.width, before.width);
    EXPECT_EQ(after.height, before.height);
    const std::vector<unsigned long> order = Stacking();
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.back(), ids[0]);
    EXPECT_TRUE(WaitFor([&] {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(dpy, &focus, &revert);
        return focus == static_cast<Window>(ids[0]);
    })) << "the restored window has not the focus";
    XCloseDisplay(dpy);
}

TEST_P(WinMainGui, WithoutAWindowYetTheSecondGivesUpAfterAboutThreeSeconds)
{
    // A first instance that holds the name but shows nothing yet.
    HANDLE held = CreateMutexW(nullptr, FALSE, L"MUTEX_VNAppleMirrorOvs");
    ASSERT_NE(held, nullptr);
    CProcessEx second;
    const auto start = Clock::now();
    ASSERT_EQ(second.Start(Program(), {}, false), 0);
    DWORD code = 99;
    if (!second.WaitTimeout(30000, &code))
        second.Terminate();
    ASSERT_TRUE(second.Wait(true, &code));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_EQ(code, 0u);
    EXPECT_GE(ms, 2900);
    EXPECT_LT(ms, 20000);
    EXPECT_TRUE(Visible().empty());
    CloseHandle(held);
}

// What a window manager's close button sends.
void AskToClose(Display* dpy, Window w)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, w, False, NoEventMask, &e);
    XSync(dpy, False);
}

TEST_P(WinMainGui, ShowsItsMainWindowAndEndsWhenAsked)
{
    CProcessEx program;
    ASSERT_EQ(program.Start(Program(), {}, false), 0);
    const EndsWithTheTest end{program};
    std::vector<unsigned long> ids;
    DWORD code = 99;
    ASSERT_TRUE(WaitFor([&] { return program.Wait(false, &code) || (ids = Visible()).size() == 1; },
                        std::chrono::seconds(30)));
    ASSERT_FALSE(program.Wait(false, &code)) << "the program ended at once with code " << code;
    ASSERT_EQ(ids.size(), 1u) << "no main window";
    // Kept for a person to look at, once the window has painted over the black screen.
    Display* dpy = XOpenDisplay(x->Display().c_str());
    ASSERT_NE(dpy, nullptr);
    Window child;
    int left = 0, top = 0;
    XTranslateCoordinates(dpy, static_cast<Window>(ids[0]), DefaultRootWindow(dpy), 0, 0, &left, &top, &child);
    XScreenshot shot;
    EXPECT_TRUE(shot.TakeWhen(
        x->Display(), [] {}, [&](const XScreenshot& s) { return s.At(left + 4, top + 4) != 0; }));
    const std::string build = GetParam() == VNSM_BIN_DIR ? "test-build" : "run-build";
    EXPECT_TRUE(shot.SavePng(XScreenshot::KeptPath("program-started-" + build + ".png")));

    AskToClose(dpy, static_cast<Window>(ids[0]));
    XCloseDisplay(dpy);
    EXPECT_TRUE(program.WaitTimeout(20000, &code)) << "the program did not end when asked";
    EXPECT_EQ(code, 0u);
}

// Each kit component loaded with every symbol bound, into the program as built, before its main
// runs: a kit entry the linker left out of the program is named here.
TEST_P(WinMainGui, EveryComponentLoadsIntoTheProgram)
{
    const std::string probe = std::string(VNSM_BIN_DIR) + "/libvnsm_componentprobe.so";
    // The sanitizer runtime of the test build must not insist on coming first.
    const std::string command = "LD_PRELOAD=" + probe +
                                " ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"
                                " VNSM_COMPONENT_PROBE='render-skia imgdecoder-gdip translator' '" +
                                GetParam() + "/VNScreenMirroring' 2>&1";
    FILE* out = ::popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string said;
    char buf[512];
    while (std::fgets(buf, sizeof(buf), out))
        said += buf;
    const int status = ::pclose(out);
    EXPECT_EQ(status, 0) << said;
    for (const char* name : {"render-skia", "imgdecoder-gdip", "translator"})
        EXPECT_NE(said.find(std::string(name) + ": loaded"), std::string::npos) << said;
}

std::vector<std::string> Programs()
{
    std::vector<std::string> dirs{VNSM_BIN_DIR};
    if (std::string(VNSM_RUN_BIN_DIR).size())
        dirs.push_back(VNSM_RUN_BIN_DIR);
    return dirs;
}

INSTANTIATE_TEST_SUITE_P(Builds, WinMainGui, ::testing::ValuesIn(Programs()),
                         [](const ::testing::TestParamInfo<std::string>& info)
                         { return info.param == VNSM_BIN_DIR ? std::string("TestBuild") : std::string("RunBuild"); });
} // namespace
