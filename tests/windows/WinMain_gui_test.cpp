// The real program on a private X server, driven from outside: its start, its main window, a
// second start, minimising with and without a window manager, and its end. The program is the
// test build's, or the one VNSM_TEST_PROGRAM_DIR names (the program as ./run.sh builds it).
#include "platform/win/Mutex.h"
#include "tests/support/AutomationLine.h"
#include "tests/support/BonjourService.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/ProgramFirewallRules.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/WindowManager.h"
#include "tests/support/XScreenshot.h"
#include "tests/support/XStacking.h"
#include "tests/support/XvfbServer.h"
#include "tests/support/Grandchildren.h"
#include "tests/support/OutputFile.h"
#include "platform/win/PlatformRoot.h"
#include "utility/AnonymousPipe.h"
#include "utility/FirewallPolicy.h"
#include "utility/ProcessEx.h"
#include "utility/TextConv.h"
#include "ui/parts/SPartBottom.h"
#include "windows/main/FirewallRuleCheck.h"

#include <gtest/gtest.h>

#include <json/json.h>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// After the kit's headers: Xlib's macros (None, Status) would clash with their names.
#include "tests/support/WindowLook.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;
const std::string kTitle = "Selvarinth Screen Mirroring";
constexpr int kScreenW = 1920, kScreenH = 1080;

class WinMainGui : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A window may go (the splash ends) between listing the root's children and reading
        // one: Xlib's default handler would end the test process for that, leaving the program
        // it started running. The calls report the failure by their result instead.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        x = std::make_unique<XvfbServer>(kScreenW, kScreenH);
        ASSERT_TRUE(x->Ok()) << "Xvfb did not start";
        const std::string ns = "vnsm-winmain-gui-" + std::to_string(::getpid());
        ::setenv("VNSM_MUTEX_NAMESPACE", ns.c_str(), 1);
        ::setenv("VNSM_WINDOWS_NAMESPACE", (ns + "-w").c_str(), 1);
        ::setenv("VNSM_PIPE_NAMESPACE", (ns + "-p").c_str(), 1);
        ::setenv("VNSM_COMMON_APPDATA_DIR", dir.Path().c_str(), 1);
        ::setenv("VNSM_CRASH_DIR", (dir.Path() / "crash").c_str(), 1);
        ::setenv("VNSM_PLATFORM_ROOT", (dir.Path() / "root").c_str(), 1);
        ::setenv("VNSM_SIM_DIR", (dir.Path() / "sim").c_str(), 1);
        std::filesystem::create_directories(dir.Path() / "sim");
        ::setenv("VNSM_ADB", (std::string(VNSM_BIN_DIR) + "/fake-adb").c_str(), 1);
        ::setenv("VNSM_HOSTNAME", "gui-test-pc", 1);
        // The iPhone page starts its receiver at once when Bonjour runs.
        vnsm_test::PutBonjourService(SERVICE_RUNNING);
        // The program's firewall rules are in place: its start-up asks nothing.
        ASSERT_TRUE(vnsm_test::SeedProgramFirewallRules(Program()));
    }

    // Starts the program that answers on the automation socket (a second start must not take it).
    int StartFirst(CProcessEx& p) const
    {
        ::setenv("VNSM_AUTOMATION", Socket().c_str(), 1);
        const int started = p.Start(Program(), {}, false);
        ::unsetenv("VNSM_AUTOMATION");
        return started;
    }

    std::string Socket() const { return (dir.Path() / "automation.sock").string(); }
    std::string SimFile(const std::string& name) const { return (dir.Path() / "sim" / name).string(); }
    std::filesystem::path ConfigIni() const { return dir.Path() / "VNScreenMirroring" / "config.ini"; }

    // A line to the running program's automation socket.
    std::unique_ptr<AutomationLine> Line() const
    {
        std::unique_ptr<AutomationLine> line;
        WaitFor([&] { return (line = std::make_unique<AutomationLine>(Socket()))->Ok(); });
        return line;
    }

    static std::string ProgramDir()
    {
        const char* dir = std::getenv("VNSM_TEST_PROGRAM_DIR");
        return dir && *dir ? dir : VNSM_BIN_DIR;
    }
    std::wstring Program() const { return Utf8ToWide(ProgramDir() + "/VNScreenMirroring"); }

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

    // The viewable top-level windows that `keep` takes, bottom first. The server is held for the
    // reading: the splash closes as the first box shows, and a window that went between its
    // listing and `keep`'s reads would be read half (its title, no class or icon).
    std::vector<unsigned long> Viewable(const std::function<bool(Display*, Window)>& keep) const
    {
        std::vector<unsigned long> ids;
        Display* dpy = XOpenDisplay(x->Display().c_str());
        if (!dpy)
            return ids;
        XGrabServer(dpy);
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
                if (keep(dpy, children[i]))
                    ids.push_back(children[i]);
                else if (Window inner = FramedClient(dpy, children[i], keep))
                    ids.push_back(inner); // a window manager's frame holds it
            }
            XFree(children);
        }
        XUngrabServer(dpy);
        XCloseDisplay(dpy);
        return ids;
    }

    // A viewable window inside a window manager's frame that `keep` takes, or 0.
    static Window FramedClient(Display* dpy, Window frame, const std::function<bool(Display*, Window)>& keep,
                               int depth = 0)
    {
        Window root = 0, parent = 0, found = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (depth > 2 || !XQueryTree(dpy, frame, &root, &parent, &children, &count))
            return 0;
        for (unsigned i = 0; i < count && !found; ++i)
        {
            XWindowAttributes wa;
            if (!XGetWindowAttributes(dpy, children[i], &wa) || wa.map_state != IsViewable)
                continue;
            found = keep(dpy, children[i]) ? children[i] : FramedClient(dpy, children[i], keep, depth + 1);
        }
        if (children)
            XFree(children);
        return found;
    }

    // Appends what the pipe holds now to `into`, without waiting for more.
    static void ReadWhatIsThere(CAnonymousPipe& pipe, std::string& into)
    {
        DWORD avail = 0;
        while (PeekNamedPipe(pipe.GetReadHandle(), nullptr, 0, nullptr, &avail, nullptr) && avail > 0)
        {
            std::string buf(avail, '\0');
            DWORD got = 0;
            if (!ReadFile(pipe.GetReadHandle(), buf.data(), avail, &got, nullptr))
                break;
            into.append(buf, 0, got);
        }
    }
    template <class F> static bool WaitFor(F done, std::chrono::seconds bound = std::chrono::seconds(90))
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

// The page column's colour beside the page buttons, below them.
bool ShowsMainWindowAt(const XScreenshot& shot, int left, int top)
{
    return shot.At(left + 90, top + 400) == 0xF6F8FB;
}

// Whether the text holds a CJK character (ideographs, their punctuation, full-width forms).
bool HasCjk(const std::string& utf8)
{
    for (wchar_t c : Utf8ToWide(utf8))
        if ((c >= 0x3000 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF))
            return true;
    return false;
}

// config.ini as the program writes it: UTF-16LE.
std::string ReadUtf16File(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::wstring text;
    size_t i = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF ? 2 : 0;
    for (; i + 1 < bytes.size(); i += 2)
        text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return WideToUtf8(text);
}

TEST_F(WinMainGui, SecondStartFocusesTheFirstAndEndsWithoutAWindow)
{
    CProcessEx first;
    ASSERT_EQ(first.Start(Program(), {}, false), 0);
    const EndsWithTheTest endFirst{first};
    std::vector<unsigned long> ids;
    ASSERT_TRUE(WaitFor([&] { return (ids = Visible()).size() == 1; }, std::chrono::seconds(120)))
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
    const auto secondStart = Clock::now();
    ASSERT_EQ(second.Start(Program(), {}, false), 0);
    DWORD code = 99;
    if (!second.WaitTimeout(90000, &code))
        second.Terminate();
    ASSERT_TRUE(second.Wait(true, &code));
    // Kept with the result: about 2.5 s on an idle machine in the sanitizer build, but a loaded
    // machine stretches the start-up before the check, so it is not a pass condition.
    RecordProperty("second_start_ms",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - secondStart).count()));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(Visible(), ids) << "the second start showed a window";
    EXPECT_TRUE(std::filesystem::exists(temp / "1.png"))
        << "the second start emptied the first's temporary folder";

    // The first window is raised above the cover, painted and has the focus.
    EXPECT_TRUE(WaitFor([&] { return Stacking().back() == ids[0]; })) << "the other client's window stays on top";
    XScreenshot shot;
    bool painted = false;
    for (auto end = Clock::now() + std::chrono::seconds(90); !painted && Clock::now() < end;)
    {
        ASSERT_TRUE(shot.Take(x->Display()));
        painted = ShowsMainWindowAt(shot, left, top);
        if (!painted)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(painted) << "the first window does not show";
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    EXPECT_EQ(focus, static_cast<Window>(ids[0]));
    EXPECT_TRUE(shot.SavePng(XScreenshot::KeptPath("main-raised.png")));
    XDestroyWindow(dpy, cover);
    XCloseDisplay(dpy);
}

class WinMainMinimise : public WinMainGui, public ::testing::WithParamInterface<bool>
{
};

// The X window's WM_STATE as a window manager keeps it (0 without one: withdrawn).
long WmState(Display* dpy, Window w)
{
    const Atom state = XInternAtom(dpy, "WM_STATE", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long value = 0;
    if (XGetWindowProperty(dpy, w, state, 0, 2, False, state, &type, &format, &count, &after, &data) == Success &&
        data && count >= 1)
        value = reinterpret_cast<long*>(data)[0];
    if (data)
        XFree(data);
    return value;
}

TEST_P(WinMainMinimise, TheFirstsMinimisedWindowIsRestoredOnTopAndFocused)
{
    const bool withManager = GetParam();
    std::unique_ptr<WindowManager> wm;
    if (withManager)
    {
        wm = std::make_unique<WindowManager>(x->Display());
        ASSERT_TRUE(wm->Ok()) << "openbox did not start";
    }
    const std::string sock = Socket();
    CProcessEx first;
    const int started = StartFirst(first);
    ASSERT_EQ(started, 0);
    const EndsWithTheTest endFirst{first};
    std::vector<unsigned long> ids;
    ASSERT_TRUE(WaitFor([&] { return (ids = Visible()).size() == 1; }, std::chrono::seconds(120)))
        << "the first start shows no window";
    Display* dpy = XOpenDisplay(x->Display().c_str());
    ASSERT_NE(dpy, nullptr);
    XWindowAttributes before{};
    XGetWindowAttributes(dpy, static_cast<Window>(ids[0]), &before);

    // The user minimises it (through the program's own automation socket, as its caption button would).
    std::unique_ptr<AutomationLine> line;
    ASSERT_TRUE(WaitFor([&] { return (line = std::make_unique<AutomationLine>(sock))->Ok(); }))
        << "no automation socket";
    const std::string answer = line->Ask("{\"cmd\":\"show\",\"window\":\"" + kTitle + "\",\"sw\":6}");
    EXPECT_NE(answer.find("\"iconic\":true"), std::string::npos) << answer;
    ASSERT_TRUE(WaitFor([&] { return Visible().empty(); })) << "the minimised window is still shown";
    // Under a window manager it is iconified through it (its taskbar keeps it, IconicState 3);
    // without one it is only unmapped.
    if (withManager)
        EXPECT_TRUE(WaitFor([&] { return WmState(dpy, static_cast<Window>(ids[0])) == 3; }))
            << "the window manager does not hold the window as iconic";
    else
        EXPECT_EQ(WmState(dpy, static_cast<Window>(ids[0])), 0);

    CProcessEx second;
    ASSERT_EQ(second.Start(Program(), {}, false), 0);
    DWORD code = 99;
    if (!second.WaitTimeout(90000, &code))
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
    // Without a window manager the kit stacks it on top itself; a window manager keeps windows
    // of its own on the root above the clients, and the focus below says it is the active one.
    if (!withManager)
        EXPECT_TRUE(WaitFor([&] {
            const std::vector<unsigned long> order = Stacking();
            return !order.empty() && order.back() == ids[0];
        })) << "the restored window is not on top";
    EXPECT_TRUE(WaitFor([&] {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(dpy, &focus, &revert);
        return focus == static_cast<Window>(ids[0]);
    })) << "the restored window has not the focus";
    XCloseDisplay(dpy);
}

INSTANTIATE_TEST_SUITE_P(WindowManager, WinMainMinimise, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return info.param ? "UnderOpenbox" : "WithoutWindowManager"; });

TEST_F(WinMainGui, WithoutAWindowYetTheSecondGivesUpAfterAboutThreeSeconds)
{
    // A first instance that holds the name but shows nothing yet.
    HANDLE held = CreateMutexW(nullptr, FALSE, L"MUTEX_VNAppleMirrorOvs");
    ASSERT_NE(held, nullptr);
    CProcessEx second;
    const auto start = Clock::now();
    ASSERT_EQ(second.Start(Program(), {}, false), 0);
    DWORD code = 99;
    if (!second.WaitTimeout(120000, &code))
        second.Terminate();
    ASSERT_TRUE(second.Wait(true, &code));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_EQ(code, 0u);
    EXPECT_GE(ms, 2900);
    EXPECT_LT(ms, 90000); // late on a busy machine, never early
    EXPECT_TRUE(Visible().empty());
    CloseHandle(held);
}

// The X events of the root's children: which window was mapped, unmapped or destroyed, in order.
struct RootEvent
{
    int type;
    Window window;
};

TEST_F(WinMainGui, TheMainWindowShowsCentredWithBothBarsInEnglishAfterTheSplash)
{
    // Every window the program maps on the root is told to this client, in order.
    Display* watch = XOpenDisplay(x->Display().c_str());
    ASSERT_NE(watch, nullptr);
    XSelectInput(watch, DefaultRootWindow(watch), SubstructureNotifyMask);
    XSync(watch, False);

    CProcessEx first;
    ASSERT_EQ(StartFirst(first), 0);
    const EndsWithTheTest endFirst{first};
    std::vector<unsigned long> ids;
    ASSERT_TRUE(WaitFor([&] { return (ids = Visible()).size() == 1; }, std::chrono::seconds(120)))
        << "the program shows no main window";
    const Window main = static_cast<Window>(ids[0]);

    // The splash was mapped and had gone before the main window was mapped.
    std::vector<RootEvent> events;
    while (XPending(watch))
    {
        XEvent ev;
        XNextEvent(watch, &ev);
        if (ev.type == MapNotify)
            events.push_back({MapNotify, ev.xmap.window});
        else if (ev.type == UnmapNotify)
            events.push_back({UnmapNotify, ev.xunmap.window});
        else if (ev.type == DestroyNotify)
            events.push_back({DestroyNotify, ev.xdestroywindow.window});
    }
    XCloseDisplay(watch);
    std::set<Window> mapped, gone;
    bool mainMapped = false;
    for (const RootEvent& e : events)
    {
        if (e.type == MapNotify && e.window == main)
        {
            mainMapped = true;
            break;
        }
        (e.type == MapNotify ? mapped : gone).insert(e.window);
    }
    EXPECT_TRUE(mainMapped);
    bool splashCameAndWent = false;
    for (Window w : mapped)
        splashCameAndWent = splashCameAndWent || gone.count(w);
    EXPECT_TRUE(splashCameAndWent) << "no splash window came and went before the main window";
    for (Window w : mapped)
        if (!gone.count(w))
            ADD_FAILURE() << "a window mapped before the main window is still there: " << w;

    // Centred on the screen at its default size.
    Display* dpy = XOpenDisplay(x->Display().c_str());
    ASSERT_NE(dpy, nullptr);
    XWindowAttributes wa{};
    ASSERT_TRUE(XGetWindowAttributes(dpy, main, &wa));
    XCloseDisplay(dpy);
    EXPECT_EQ(wa.width, 1014);
    EXPECT_EQ(wa.height, 664);
    EXPECT_EQ(wa.x, (kScreenW - 1014) / 2);
    EXPECT_EQ(wa.y, (kScreenH - 664) / 2);

    // Both bars, read through the program's automation, and every text in English.
    std::unique_ptr<AutomationLine> line = Line();
    ASSERT_TRUE(line && line->Ok());
    for (const char* bar : {"part_caption", "part_bottom", "text_title", "btn_close", "btn_web", "tab_home"})
        EXPECT_NE(line->Ask(std::string("{\"cmd\":\"get\",\"name\":\"") + bar + "\"}").find("\"visible\":true"),
                  std::string::npos)
            << bar;
    EXPECT_NE(line->Ask(R"({"cmd":"get","name":"text_title"})").find("\"text\":\"" + kTitle + "\""), std::string::npos);
    EXPECT_NE(line->Ask(R"({"cmd":"get","name":"text_devicename"})").find("\"text\":\"gui-test-pc\""),
              std::string::npos);
    const std::string texts = line->Ask(R"({"cmd":"texts"})");
    EXPECT_NE(texts.find("\"ok\":true"), std::string::npos) << texts;
    EXPECT_NE(texts.find("I have installed it"), std::string::npos) << "the first-run guide does not show";
    EXPECT_FALSE(HasCjk(texts)) << texts;

    XScreenshot shot;
    ASSERT_TRUE(shot.Take(x->Display()));
    EXPECT_TRUE(shot.SavePng(XScreenshot::KeptPath("main-window.png")));
    EXPECT_TRUE(ShowsMainWindowAt(shot, wa.x, wa.y));
}

// Closing through the caption's close button: the program ends in order without waiting out a
// page's or an answering adb's cap, adb's server is stopped, and the first-run guide, shown
// once, is not shown again.
class WinMainClose : public WinMainGui, public ::testing::WithParamInterface<bool>
{
};

TEST_P(WinMainClose, CloseEndsTheProgramStopsAdbAndTheGuideShowsOnce)
{
    const bool adbHangs = GetParam();
    if (adbHangs)
        std::ofstream(SimFile("hang.kill-server")) << "";
    // The program unloads the GL driver at its end, which keeps a little state LeakSanitizer
    // cannot name once the driver is gone: its leak check would make every clean end exit 1.
    // The main window's own code is leak-checked in process (MainDlg_gui_test).
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string savedAsan = asan ? asan : "";
    ::setenv("ASAN_OPTIONS", (savedAsan + (savedAsan.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
    struct RestoreAsan
    {
        const std::string& saved;
        ~RestoreAsan() { ::setenv("ASAN_OPTIONS", saved.c_str(), 1); }
    } restoreAsan{savedAsan};
    for (int run = 0; run < 2; ++run)
    {
        // Its diagnostic lines say whether the close gave up on adb or on a page.
        CAnonymousPipe output;
        std::string said;
        auto drain = [&] { ReadWhatIsThere(output, said); };
        struct PipeGoes
        {
            CAnonymousPipe& pipe;
            ~PipeGoes() { pipe.Close(); }
        } pipeGoes{output};
        CProcessEx p;
        p.SetStdOutput(output.GetWriteHandle());
        ::setenv("VNSM_DEBUG", "1", 1);
        const int started = StartFirst(p);
        ::unsetenv("VNSM_DEBUG");
        ASSERT_EQ(started, 0);
        const EndsWithTheTest endP{p};
        ASSERT_TRUE(WaitFor([&] { return Visible().size() == 1; }, std::chrono::seconds(120))) << "run " << run;
        std::unique_ptr<AutomationLine> line = Line();
        ASSERT_TRUE(line && line->Ok());
        const std::string guide = line->Ask(R"({"cmd":"get","name":"guide_install"})");
        EXPECT_NE(guide.find(run == 0 ? "\"visible\":true" : "\"visible\":false"), std::string::npos)
            << "run " << run << ": " << guide;

        const auto closing = Clock::now();
        EXPECT_EQ(line->Ask(R"({"cmd":"click","name":"btn_close"})"), R"({"ok":true})");
        DWORD code = 99;
        // A generous limit: how soon it ends shows in what it gave up on, not in the time taken.
        ASSERT_TRUE(WaitFor(
            [&]
            {
                drain();
                return p.Wait(false, &code);
            },
            std::chrono::seconds(90)))
            << "the program does not end";
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closing).count();
        drain();
        EXPECT_EQ(code, 0u);
        EXPECT_NE(said.find("\n"), std::string::npos) << "no diagnostic line came";
        EXPECT_EQ(said.find("page did not stop"), std::string::npos) << said;
        // A hung adb is ended after its 10 s, never before; one that answers is waited for.
        EXPECT_EQ(said.find("adb kill-server did not end in time") != std::string::npos, adbHangs) << said;
        if (adbHangs)
            EXPECT_GE(ms, 10000);
        std::ifstream log(SimFile("adb.log"));
        const std::string calls((std::istreambuf_iterator<char>(log)), {});
        EXPECT_NE(calls.find("kill-server"), std::string::npos) << calls;
        // The settings are saved at the end, UTF-16LE, with the guide seen.
        EXPECT_NE(ReadUtf16File(ConfigIni()).find("AndroidGuide=0"), std::string::npos) << "run " << run;
        std::filesystem::remove(SimFile("adb.log"));
    }
}

INSTANTIATE_TEST_SUITE_P(Adb, WinMainClose, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return info.param ? "WhenAdbHangs" : "WhenAdbAnswers"; });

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

// The libraries a window's process has loaded (its _NET_WM_PID), one path a line; empty when unknown.
std::string LoadedLibraries(Display* dpy, Window w)
{
    Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", True);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (pidAtom == None || XGetWindowProperty(dpy, w, pidAtom, 0, 1, False, AnyPropertyType, &type, &format, &count,
                                              &after, &data) != Success || !data)
        return {};
    const long pid = count == 1 && format == 32 ? *reinterpret_cast<long*>(data) : 0;
    XFree(data);
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::ostringstream text;
    text << maps.rdbuf();
    return pid > 0 ? text.str() : std::string();
}

// As a user starts it: the main window shows (no message box, no early end) and the window
// manager's close ends the program cleanly. A main window that shows no web page and no phone's
// picture has loaded neither the web engine nor GL (with a software GL, a shader compiler), nor
// the recorder's filter library.
TEST_F(WinMainGui, ShowsItsMainWindowAndEndsWhenAsked)
{
    // See WinMainClose: the GL driver's unloading at the end is no leak of ours.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string savedAsan = asan ? asan : "";
    ::setenv("ASAN_OPTIONS", (savedAsan + (savedAsan.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
    // What it writes (standard output and error): without VNSM_DEBUG no diagnostic line.
    CAnonymousPipe output;
    std::string written;
    auto drain = [&] { ReadWhatIsThere(output, written); };
    struct PipeGoes
    {
        CAnonymousPipe& pipe;
        ~PipeGoes() { pipe.Close(); }
    } pipeGoes{output};
    CProcessEx program;
    program.SetStdOutput(output.GetWriteHandle());
    const int started = program.Start(Program(), {}, false);
    ::setenv("ASAN_OPTIONS", savedAsan.c_str(), 1);
    ASSERT_EQ(started, 0);
    const EndsWithTheTest end{program};
    std::vector<unsigned long> ids;
    DWORD code = 99;
    ASSERT_TRUE(WaitFor([&] { return program.Wait(false, &code) || (ids = Visible()).size() == 1; },
                        std::chrono::seconds(120)));
    ASSERT_FALSE(program.Wait(false, &code)) << "the program ended at once with code " << code;
    ASSERT_EQ(ids.size(), 1u) << "no main window";

    // Kept for a person to look at, once the window has painted.
    Display* dpy = XOpenDisplay(x->Display().c_str());
    ASSERT_NE(dpy, nullptr);
    Window child;
    int left = 0, top = 0;
    XTranslateCoordinates(dpy, static_cast<Window>(ids[0]), DefaultRootWindow(dpy), 0, 0, &left, &top, &child);
    XScreenshot shot;
    EXPECT_TRUE(shot.TakeWhen(
        x->Display(), [] {}, [&](const XScreenshot& s) { return ShowsMainWindowAt(s, left, top); }));
    const std::string build = ProgramDir() == VNSM_BIN_DIR ? "test-build" : "run-build";
    EXPECT_TRUE(shot.SavePng(XScreenshot::KeptPath("program-started-" + build + ".png")));

    const std::string loaded = LoadedLibraries(dpy, static_cast<Window>(ids[0]));
    ASSERT_NE(loaded.find("libSDL2"), std::string::npos) << "the program's libraries were not read";
    for (const char* library : {"/libnode.so", "libwebkit2gtk", "libGLX", "libLLVM", "libavfilter"})
        EXPECT_EQ(loaded.find(library), std::string::npos) << library << " is loaded";

    AskToClose(dpy, static_cast<Window>(ids[0]));
    XCloseDisplay(dpy);
    EXPECT_TRUE(program.WaitTimeout(90000, &code)) << "the program did not end when asked";
    EXPECT_EQ(code, 0u);
    drain();
    // The firewall search at start-up ran (its rules are in place) and said nothing.
    EXPECT_EQ(written.find("The number of rules"), std::string::npos) << written;
}

// Each kit component loaded with every symbol bound, into the program as built, before its main
// runs: a kit entry the linker left out of the program is named here.
TEST_F(WinMainGui, EveryComponentLoadsIntoTheProgram)
{
    const std::string probe = std::string(VNSM_BIN_DIR) + "/libvnsm_componentprobe.so";
    // The sanitizer runtime of the test build must not insist on coming first.
    const std::string command = "LD_PRELOAD=" + probe +
                                " ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"
                                " VNSM_COMPONENT_PROBE='render-skia imgdecoder-gdip translator' '" +
                                ProgramDir() + "/VNScreenMirroring' 2>&1";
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

// The program's own network: a default start contacts nothing, even with a proxy set for every
// protocol (which a request would go through and so be recorded).
TEST_F(WinMainGui, ADefaultStartContactsNothingThroughAProxy)
{
    HttpTestServer proxy;
    for (const char* v : {"VNSM_APP_SERVER", "VNSM_SECOND_SERVER", "VNSM_PRODUCT_PAGE", "VNSM_LOG_SERVER",
                          "VNSM_STAT_SERVER", "VNSM_AD_SERVER", "VNSM_ABOUT_PAGE", "VNSM_FEEDBACK_PAGE", "no_proxy",
                          "NO_PROXY"})
        ::unsetenv(v);
    for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
        ::setenv(v, proxy.Url("").c_str(), 1);
    // A dump of an earlier run: its upload would be the first request.
    std::filesystem::create_directories(dir.Path() / "crash");
    std::ofstream(dir.Path() / "crash" / "crash-1.dmp") << "signal 11\ncode 1\naddress 0x0\n";

    CProcessEx first;
    const int started = StartFirst(first);
    for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
        ::unsetenv(v);
    ASSERT_EQ(started, 0);
    {
        const EndsWithTheTest endFirst{first};
        ASSERT_TRUE(WaitFor([&] { return Visible().size() == 1; }, std::chrono::seconds(120)));
        std::unique_ptr<AutomationLine> line = Line();
        ASSERT_TRUE(line && line->Ok());
        EXPECT_NE(line->Ask(R"({"cmd":"get","name":"version"})").find("\"text\":\"Version: v2.4.2\""),
                  std::string::npos);
        // The end joins every worker the program started, so whatever it sent has arrived.
        EXPECT_EQ(line->Ask(R"({"cmd":"click","name":"btn_close"})"), R"({"ok":true})");
        DWORD code = 99;
        EXPECT_TRUE(first.WaitTimeout(90000, &code)) << "the program did not end";
    }
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "crash" / "crash-1.dmp")) << "the dump was handed over";
    EXPECT_TRUE(proxy.Requests().empty()) << proxy.Requests().front().method << " " << proxy.Requests().front().path;
}

// With a newer version on the configuration server: the window is shown before the update box,
// and after "Cancel" the caption menu opens under its button.
TEST_F(WinMainGui, TheWindowShowsBeforeTheUpdateBoxAndTheMenuOpens)
{
    HttpTestServer server;
    server.Serve("/config", R"({"version":"2.4.10","ForceUpdate":"0","statistics":"0"})", 200, "application/json");
    ::setenv("VNSM_APP_SERVER", server.Url("").c_str(), 1);
    CProcessEx first;
    const int started = StartFirst(first);
    ::unsetenv("VNSM_APP_SERVER");
    ASSERT_EQ(started, 0);
    const EndsWithTheTest endFirst{first};
    std::unique_ptr<AutomationLine> line = Line();
    ASSERT_TRUE(line && line->Ok());

    // The box waits for an answer: while it shows, the main window is already up.
    std::string box;
    ASSERT_TRUE(WaitFor([&] { return (box = line->Ask(R"({"cmd":"get","name":"btn_no"})")).find("\"visible\":true") != std::string::npos; },
                        std::chrono::seconds(120)))
        << box;
    EXPECT_EQ(Visible().size(), 1u) << "the main window is shown before the update box";
    const std::string texts = line->Ask(R"({"cmd":"texts"})");
    EXPECT_NE(texts.find("A new version is detected"), std::string::npos) << texts;
    EXPECT_EQ(server.RequestsFor("/config").size(), 1u);
    EXPECT_EQ(line->Ask(R"({"cmd":"click","name":"btn_no"})"), R"({"ok":true})");
    ASSERT_TRUE(WaitFor([&] { return line->Ask(R"({"cmd":"get","name":"btn_no"})").find("\"visible\":true") == std::string::npos; }));

    EXPECT_NE(line->Ask(R"({"cmd":"get","name":"version"})").find("\"text\":\"Version: v2.4.2\""), std::string::npos);
    EXPECT_NE(line->Ask(R"({"cmd":"get","name":"btn_update"})").find("\"visible\":true"), std::string::npos)
        << "2.4.10 is newer than 2.4.2";
    XScreenshot before;
    ASSERT_TRUE(before.Take(x->Display()));
    EXPECT_EQ(line->Ask(R"({"cmd":"click","name":"btn_menu"})"), R"({"ok":true})");
    std::string menu;
    ASSERT_TRUE(WaitFor([&] { return (menu = line->Ask(R"({"cmd":"texts"})")).find("Check for Updates") != std::string::npos; }))
        << menu;
    EXPECT_NE(menu.find("Software Guide"), std::string::npos);
    EXPECT_NE(menu.find("Preferences"), std::string::npos);

    // The menu's window: its top-left corner 10 pixels under the button's bottom-left corner.
    Json::Value button, list;
    Json::Reader reader;
    ASSERT_TRUE(reader.parse(line->Ask(R"({"cmd":"get","name":"btn_menu"})"), button));
    ASSERT_TRUE(reader.parse(line->Ask(R"({"cmd":"list"})"), list));
    Json::Value menuRect;
    for (const Json::Value& w : list["windows"])
        if (w["visible"].asBool() && w["title"].asString() != kTitle)
            menuRect = w["rect"];
    ASSERT_EQ(menuRect.size(), 4u) << list;
    EXPECT_EQ(menuRect[0].asInt(), button["rect"][0].asInt());
    EXPECT_EQ(menuRect[1].asInt(), button["rect"][3].asInt() + 10);

    // Kept for a person to look at, once the menu is on the screen.
    XScreenshot shot;
    EXPECT_TRUE(shot.TakeWhen(
        x->Display(), [] {},
        [&](const XScreenshot& s)
        {
            int changed = 0;
            for (int yy = std::max(0, menuRect[1].asInt()); yy < std::min(s.height, menuRect[3].asInt()); ++yy)
                for (int xx = std::max(0, menuRect[0].asInt()); xx < std::min(s.width, menuRect[2].asInt()); ++xx)
                    changed += s.At(xx, yy) != before.At(xx, yy);
            return changed > 100;
        }))
        << "the menu never reached the screen";
    EXPECT_TRUE(shot.SavePng(XScreenshot::KeptPath("main-window-menu.png")));
}

} // namespace

namespace
{
// The text of a control as the program answers for it ("" when it is not found).
std::string TextOf(AutomationLine& line, const std::string& name)
{
    Json::Value answer;
    Json::Reader reader;
    if (!reader.parse(line.Ask("{\"cmd\":\"get\",\"name\":\"" + name + "\"}"), answer))
        return "";
    return answer.get("text", "").asString();
}

bool IsShown(AutomationLine& line, const std::string& name)
{
    return line.Ask("{\"cmd\":\"get\",\"name\":\"" + name + "\"}").find("\"visible\":true") != std::string::npos;
}

bool ProgramRulesPresent(const std::wstring& program)
{
    CFirewallPolicy::SetOutput(nullptr);
    CFirewallPolicy policy;
    return ProgramFirewallRulesPresent(policy, Utf8ToWide(kTitle), program);
}
} // namespace

TEST_F(WinMainGui, WithoutFirewallRulesItAsksHasTheAgentMakeThemAndTheNextStartAsksNothing)
{
    std::filesystem::remove_all(dir.Path() / "root" / "firewall");
    ::setenv("VNSM_ELEVATE", "", 1); // the test runs as root: the agent starts directly
    ASSERT_FALSE(ProgramRulesPresent(Program()));
    {
        CProcessEx p;
        ASSERT_EQ(StartFirst(p), 0);
        const EndsWithTheTest end{p};
        std::unique_ptr<AutomationLine> line = Line();
        ASSERT_TRUE(WaitFor([&] { return IsShown(*line, "btn_ok"); })) << "no question about the firewall";
        EXPECT_EQ(line->Ask(R"({"cmd":"click","name":"btn_ok"})"), R"({"ok":true})");
        EXPECT_TRUE(WaitFor([&] { return ProgramRulesPresent(Program()); })) << "the agent made no rules";
        // The agent, started without waiting, is collected once it has ended: no zombie stays.
        EXPECT_TRUE(WaitFor([&] { return vnsm_test::GrandchildrenNamed("PrepAgent").empty(); }))
            << ::testing::PrintToString(vnsm_test::GrandchildrenNamed("PrepAgent"));
        ASSERT_TRUE(WaitFor([&] { return Visible().size() == 1; }, std::chrono::seconds(120)));
        EXPECT_EQ(line->Ask(R"({"cmd":"click","name":"btn_close"})"), R"({"ok":true})");
        DWORD code = 99;
        EXPECT_TRUE(p.WaitTimeout(90000, &code)) << "the program did not end";
        EXPECT_EQ(code, 0u);
    }
    // The set-up asks before any loop runs: once the window shows, a question would be open.
    CProcessEx p;
    ASSERT_EQ(StartFirst(p), 0);
    const EndsWithTheTest end{p};
    std::unique_ptr<AutomationLine> line = Line();
    ASSERT_TRUE(WaitFor([&] { return Visible().size() == 1; }, std::chrono::seconds(120)));
    EXPECT_FALSE(IsShown(*line, "btn_ok")) << "the second start asked again";
    EXPECT_EQ(line->Ask(R"({"cmd":"click","name":"btn_close"})"), R"({"ok":true})");
    DWORD code = 99;
    EXPECT_TRUE(p.WaitTimeout(90000, &code)) << "the program did not end";
    ::unsetenv("VNSM_ELEVATE");
}

namespace
{
// The system's own interfaces as this test's network sees them: sysfs mounted again inside a
// mount namespace of the test's own, unmounted before the scratch folder goes.
struct OwnSysfs
{
    std::string path;
    bool mounted = false;
    explicit OwnSysfs(const std::filesystem::path& at) : path(at.string())
    {
        std::filesystem::create_directories(at);
        mounted = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                  ::mount("sysfs", path.c_str(), "sysfs", 0, nullptr) == 0;
    }
    ~OwnSysfs()
    {
        if (mounted)
            ::umount2(path.c_str(), MNT_DETACH);
    }
};

int Ip(const std::string& args)
{
    return std::system(("ip " + args + " >/dev/null 2>&1").c_str());
}
} // namespace

TEST_F(WinMainGui, TheNetworkLineFollowsAnAddressAddedAndRemovedInItsNetwork)
{
    std::string why;
    if (!vnsm_test::EnterNetNamespace(&why))
        GTEST_SKIP() << "no network namespace: " << why;
    const OwnSysfs sysfs(dir.Path() / "sys");
    ASSERT_TRUE(sysfs.mounted) << "sysfs could not be mounted for the test's network";
    ::setenv("VNSM_SYS_CLASS_NET", (sysfs.path + "/class/net").c_str(), 1);
    // A cable between two ends in this network, up, without IPv6 so no address comes by itself.
    { std::ofstream("/proc/sys/net/ipv6/conf/default/disable_ipv6") << "1"; }
    ASSERT_EQ(Ip("link add vnsm0 type veth peer name vnsm1"), 0);
    ASSERT_EQ(Ip("link set vnsm1 up"), 0);
    ASSERT_EQ(Ip("link set vnsm0 up"), 0);

    CProcessEx p;
    ASSERT_EQ(StartFirst(p), 0);
    const EndsWithTheTest end{p};
    std::unique_ptr<AutomationLine> line = Line();
    auto shows = [&](const std::string& name, const std::string& address)
    { return TextOf(*line, "text_netinfo") == name && TextOf(*line, "text_ipaddress") == address; };
    EXPECT_TRUE(WaitFor([&] { return shows("No network", "Please check the network settings"); }))
        << TextOf(*line, "text_netinfo") << " / " << TextOf(*line, "text_ipaddress");

    ASSERT_EQ(Ip("addr add 10.23.1.7/24 dev vnsm0"), 0);
    EXPECT_TRUE(WaitFor([&] { return shows("vnsm0", "10.23.1.7"); }))
        << TextOf(*line, "text_netinfo") << " / " << TextOf(*line, "text_ipaddress");

    ASSERT_EQ(Ip("addr del 10.23.1.7/24 dev vnsm0"), 0);
    EXPECT_TRUE(WaitFor([&] { return shows("No network", "Please check the network settings"); }))
        << TextOf(*line, "text_netinfo") << " / " << TextOf(*line, "text_ipaddress");

    EXPECT_EQ(line->Ask(R"({"cmd":"click","name":"btn_close"})"), R"({"ok":true})");
    DWORD code = 99;
    EXPECT_TRUE(p.WaitTimeout(90000, &code)) << "the program did not end";
    ::unsetenv("VNSM_SYS_CLASS_NET");
}

namespace
{
// The boxes a user meets over the main window under a window manager: the Bonjour box at the
// first start, the firewall question after it, and "Check for Updates" over the dimmed window.
enum class MainBox
{
    Bonjour,
    FirewallAfterBonjour,
    Update
};
struct MainBoxCase
{
    MainBox box;
    const char* name;
    const char* text; // a paragraph of the box
};

class WinMainBoxUnderOpenbox : public WinMainGui, public ::testing::WithParamInterface<MainBoxCase>
{
protected:
    Json::Value Ask(AutomationLine& line, const std::string& request)
    {
        Json::Value v;
        Json::Reader().parse(line.Ask(request), v);
        return v;
    }
    void ClickAt(int px, int py)
    {
        int status = -1;
        x->Run("xdotool mousemove " + std::to_string(px) + " " + std::to_string(py) + " click 1", &status);
        EXPECT_EQ(status, 0);
    }
};

TEST_P(WinMainBoxUnderOpenbox, TheBoxIsOnTopWithTheKeyboardWhereverTheUserClicks)
{
    const MainBoxCase c = GetParam();
    WindowManager wm(x->Display());
    ASSERT_TRUE(wm.Ok()) << "openbox did not start";
    if (c.box != MainBox::Update)
        std::filesystem::remove(PlatformRoot::MachinePath("services/services.json")); // no Bonjour
    if (c.box == MainBox::FirewallAfterBonjour)
        std::filesystem::remove_all(dir.Path() / "root" / "firewall");
    ::unsetenv("VNSM_APP_SERVER"); // no update address: the check says so in a box
    CProcessEx p;
    ASSERT_EQ(StartFirst(p), 0);
    const EndsWithTheTest end{p};
    std::unique_ptr<AutomationLine> line = Line();
    ASSERT_TRUE(line && line->Ok());
    auto texts = [&] { return line->Ask(R"({"cmd":"texts"})"); };
    // The box, its owner and the dim over it, as the program lists them.
    Json::Value box, owner, mask;
    auto findBox = [&]
    {
        box = owner = mask = Json::Value();
        const Json::Value list = Ask(*line, R"({"cmd":"list"})");
        for (const Json::Value& w : list["windows"])
        {
            if (!w["visible"].asBool() || !w["xid"].asUInt64())
                continue;
            const std::string title = w["title"].asString();
            if (title == kTitle)
                owner = w;
            else if (title == "mask")
                mask = w;
            else if (w["enabled"].asBool() && title != "template_stooltipcmn")
                box = w; // the one enabled window besides tips while a box runs
        }
        return !box.isNull() && !owner.isNull();
    };

    if (c.box == MainBox::FirewallAfterBonjour)
    {
        // The Bonjour box is closed; the firewall question comes next.
        ASSERT_TRUE(WaitFor([&] { return texts().find("Please install the Bonjour service") != std::string::npos && (findBox(), !box.isNull()); },
                            std::chrono::seconds(60)));
        EXPECT_EQ(line->Ask(R"({"cmd":"click","name":"btn_close","window":")" + box["title"].asString() + R"("})"),
                  R"({"ok":true})");
    }
    Json::Value menu;
    if (c.box == MainBox::Update)
    {
        // The caption menu's third item.
        ASSERT_TRUE(WaitFor([&] { return Visible().size() == 1 && IsShown(*line, "btn_menu"); }, std::chrono::seconds(60)));
        EXPECT_EQ(line->Ask(R"({"cmd":"click","name":"btn_menu"})"), R"({"ok":true})");
        ASSERT_TRUE(WaitFor(
            [&]
            {
                const Json::Value list = Ask(*line, R"({"cmd":"list"})");
                for (const Json::Value& w : list["windows"])
                    // The button's tip may show too (late on a busy machine): it is no menu.
                    if (w["visible"].asBool() && w["title"].asString() != kTitle &&
                        w["title"].asString() != "template_stooltipcmn")
                        menu = w;
                return !menu.isNull();
            }));
        const Json::Value& r = menu["rect"];
        const int itemH = 30, pad = (r[3].asInt() - r[1].asInt() - 3 * itemH) / 2;
        ClickAt((r[0].asInt() + r[2].asInt()) / 2, r[1].asInt() + pad + 2 * itemH + itemH / 2);
    }
    // Whether the program still runs, for a failure's message.
    auto program = [&]
    {
        DWORD code = 0;
        std::string crashes;
        std::error_code ec;
        for (const auto& f : std::filesystem::directory_iterator(dir.Path() / "crash", ec))
            crashes += " " + f.path().filename().string();
        return (p.Wait(false, &code) ? "\nthe program ended with " + std::to_string(code) : "\nthe program runs") +
               (crashes.empty() ? "" : ", crash files:" + crashes);
    };
    ASSERT_TRUE(WaitFor([&] { return texts().find(c.text) != std::string::npos; }, std::chrono::seconds(60)))
        << texts() << program() << "\nmenu clicked: " << menu.toStyledString();

    ASSERT_TRUE(WaitFor(findBox)) << line->Ask(R"({"cmd":"list"})");
    EXPECT_EQ(mask.isNull(), c.box != MainBox::Update) << "only the update box dims the main window";
    const unsigned long boxId = box["xid"].asUInt64();
    std::vector<unsigned long> below{owner["xid"].asUInt64()};
    if (!mask.isNull())
        below.push_back(mask["xid"].asUInt64());
    std::string wrong;
    auto onTop = [&] { return (wrong = vnsm_test::BoxOnTopWithKeyboard(x->Display(), boxId, below)).empty(); };
    EXPECT_TRUE(WaitFor(onTop)) << "opened: " << wrong << program();

    // A click on the dim (or on the owner, where there is none), beside the box.
    const Json::Value& o = (mask.isNull() ? owner : mask)["rect"];
    ClickAt(o[0].asInt() + 30, o[1].asInt() + 60);
    ASSERT_TRUE(wm.Settle());
    EXPECT_TRUE(WaitFor(onTop)) << "after a click on its owner: " << wrong << program();

    // A click on the desktop, then on the owner.
    ClickAt(4, 4);
    ASSERT_TRUE(wm.Settle());
    ClickAt(o[0].asInt() + 30, o[1].asInt() + 60);
    ASSERT_TRUE(wm.Settle());
    EXPECT_TRUE(WaitFor(onTop)) << "after a click on the desktop and one on its owner: " << wrong << program();

    XScreenshot shot;
    if (shot.Take(x->Display()))
        shot.SavePng(XScreenshot::KeptPath(std::string("box-under-openbox-") + c.name + ".png"));
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, WinMainBoxUnderOpenbox,
    ::testing::Values(
        MainBoxCase{MainBox::Bonjour, "Bonjour", "Mirroring an iPhone needs the Bonjour service. Please install the Bonjour service."},
        MainBoxCase{MainBox::FirewallAfterBonjour, "FirewallAfterBonjour",
                    "The firewall rules are not enabled, which may affect the program. Enable the rules?"},
        MainBoxCase{MainBox::Update, "Update", "No update address is set up, so the check for updates could not be made."}),
    [](const ::testing::TestParamInfo<MainBoxCase>& info) { return std::string(info.param.name); });
} // namespace

namespace
{
// The program answers --help and --version as Linux programs do: on standard output, code 0,
// with no display at all (so no window); anything else is refused on standard error with code 2.
// Through the link on PATH the texts name the link.
TEST_F(WinMainGui, HelpAndVersionAnswerWithoutADisplayAndOtherArgumentsAreRefused)
{
    // The installed tree's own link on PATH, else one made here as the package makes it.
    std::filesystem::path link = ProgramDir() + "/../../bin/vnscreenmirroring";
    if (!std::filesystem::is_symlink(link))
    {
        link = dir.Path() / "vnscreenmirroring";
        std::filesystem::create_symlink(ProgramDir() + "/VNScreenMirroring", link);
    }
    const std::string version = "VNScreenMirroring " + WideToUtf8(SOUI::SPartBottom::kVersion) + "\n";
    const struct
    {
        const char* args;
        bool viaLink;
        int code;
        std::string out; // the start of standard output; "" none at all
        std::string err; // a piece of standard error; "" none at all
    } rows[] = {
        {"--help", false, 0, "Usage: VNScreenMirroring [--help | --version]\n", ""},
        {"-h", false, 0, "Usage: VNScreenMirroring ", ""},
        {"--help", true, 0, "Usage: vnscreenmirroring [--help | --version]\n", ""},
        {"--version", false, 0, version, ""},
        {"-V", true, 0, version, ""},
        {"--help --version", false, 0, "Usage: ", ""},
        {"--bogus", false, 2, "", "VNScreenMirroring: unknown option '--bogus'\nTry 'VNScreenMirroring --help'"},
        {"--bogus", true, 2, "", "vnscreenmirroring: unknown option '--bogus'\nTry 'vnscreenmirroring --help'"},
        {"--version=2", false, 2, "", "unknown option '--version=2'"},
        {"phone.apk", false, 2, "", "unexpected argument 'phone.apk'"},
        {"'' --help", false, 2, "", "unexpected argument ''"},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(std::string(r.args) + (r.viaLink ? " through the link" : ""));
        const std::filesystem::path out = dir.Path() / "out.txt", err = dir.Path() / "err.txt";
        const std::string program = r.viaLink ? link.string() : ProgramDir() + "/VNScreenMirroring";
        const int status = std::system(("env -u DISPLAY -u WAYLAND_DISPLAY '" + program + "' " + r.args + " >'" +
                                        out.string() + "' 2>'" + err.string() + "'")
                                           .c_str());
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), r.code);
        const std::string said = OutputFile::Read(out), complained = OutputFile::Read(err);
        if (r.out.empty())
            EXPECT_EQ(said, "");
        else
            EXPECT_EQ(said.substr(0, r.out.size()), r.out) << said;
        if (r.err.empty())
            EXPECT_EQ(complained, "");
        else
            EXPECT_NE(complained.find(r.err), std::string::npos) << complained;
    }
    EXPECT_TRUE(Visible().empty());
}

// The firewall question answered and the rules made by the setup agent as root, then the
// program closed: the terminal it was started from holds nothing, while VNSM_DEBUG=1 shows the
// agent's own lines among the program's diagnostics (they are kept, not lost).
TEST_F(WinMainGui, TheTerminalStaysEmptyThroughARootJobAndTheDebugLogHoldsTheAgentsLines)
{
    ::setenv("VNSM_ELEVATE", "", 1); // the test runs as root: the agent starts directly
    for (const bool debug : {false, true})
    {
        SCOPED_TRACE(debug ? "VNSM_DEBUG=1" : "without VNSM_DEBUG");
        std::filesystem::remove_all(dir.Path() / "root" / "firewall");
        ASSERT_FALSE(ProgramRulesPresent(Program()));
        const std::filesystem::path terminal = dir.Path() / (debug ? "debug.txt" : "terminal.txt");
        const HANDLE output = WinHandle::Register(std::make_shared<OutputFile>(terminal));
        CProcessEx p;
        p.SetStdOutput(output);
        if (debug)
            ::setenv("VNSM_DEBUG", "1", 1);
        // The leak scan of the test build stays on, its table of suppressions (the test build's,
        // not the user's) off.
        const char* lsan = std::getenv("LSAN_OPTIONS");
        const std::string savedLsan = lsan ? lsan : "";
        ::setenv("LSAN_OPTIONS", (savedLsan + (savedLsan.empty() ? "" : ":") + "print_suppressions=0").c_str(), 1);
        const int started = StartFirst(p);
        ::setenv("LSAN_OPTIONS", savedLsan.c_str(), 1);
        ::unsetenv("VNSM_DEBUG");
        CloseHandle(output); // the program holds its own copy
        ASSERT_EQ(started, 0);
        const EndsWithTheTest end{p};
        std::unique_ptr<AutomationLine> line = Line();
        ASSERT_TRUE(WaitFor([&] { return IsShown(*line, "btn_ok"); })) << "no question about the firewall";
        EXPECT_EQ(line->Ask(R"({"cmd":"click","name":"btn_ok"})"), R"({"ok":true})");
        EXPECT_TRUE(WaitFor([&] { return ProgramRulesPresent(Program()); })) << "the agent made no rules";
        EXPECT_TRUE(WaitFor([&] { return vnsm_test::GrandchildrenNamed("PrepAgent").empty(); }));
        ASSERT_TRUE(WaitFor([&] { return Visible().size() == 1; }, std::chrono::seconds(120)));
        EXPECT_EQ(line->Ask(R"({"cmd":"click","name":"btn_close"})"), R"({"ok":true})");
        DWORD code = 99;
        EXPECT_TRUE(p.WaitTimeout(90000, &code)) << "the program did not end";
        EXPECT_EQ(code, 0u);

        const std::string written = OutputFile::Read(terminal);
        if (!debug)
            EXPECT_EQ(written, "");
        else
            EXPECT_NE(written.find("The number of rules in the Windows Firewall are"), std::string::npos)
                << written.substr(0, 4000);
    }
    ::unsetenv("VNSM_ELEVATE");
}

// Every window the program shows (a question box, the main window, its menu) carries the X
// class that the desktop entry's StartupWMClass names, and the logo as its picture, so a dock
// counts them all as the one program its launcher started.
TEST_F(WinMainGui, EveryWindowCarriesTheDesktopEntrysClassAndTheLogo)
{
    std::ifstream entry(std::string(VNSM_SOURCE_DIR) + "/packaging/com.example.vnscreenmirroring.desktop");
    std::string startupClass;
    for (std::string l; std::getline(entry, l);)
        if (l.rfind("StartupWMClass=", 0) == 0)
            startupClass = l.substr(15);
    ASSERT_EQ(startupClass, "VNScreenMirroring");

    struct Seen : WindowLook
    {
        std::string title;
    };
    // The viewable top-level windows with what the desktop reads of them.
    auto windows = [&]
    {
        std::vector<Seen> seen;
        Viewable(
            [&](Display* dpy, Window w)
            {
                Seen s;
                XTextProperty name{};
                if (XGetWMName(dpy, w, &name) && name.value)
                {
                    s.title.assign(reinterpret_cast<const char*>(name.value), name.nitems);
                    XFree(name.value);
                }
                static_cast<WindowLook&>(s) = ReadWindowLook(dpy, w);
                seen.push_back(s);
                return true;
            });
        return seen;
    };
    auto expectOurs = [&](const std::vector<Seen>& seen)
    {
        for (const Seen& s : seen)
        {
            SCOPED_TRACE(s.title);
            EXPECT_EQ(s.cls, startupClass);
            EXPECT_EQ(s.name, "vnscreenmirroring");
            EXPECT_EQ(s.iconW, 64u);
            EXPECT_EQ(s.iconH, 64u);
            EXPECT_EQ(s.centre >> 24, 0xFFu) << "the logo's tile is opaque in its middle";
        }
    };

    std::filesystem::remove_all(dir.Path() / "root" / "firewall");
    ::setenv("VNSM_ELEVATE", "", 1);
    CProcessEx p;
    ASSERT_EQ(StartFirst(p), 0);
    const EndsWithTheTest end{p};
    std::unique_ptr<AutomationLine> line = Line();
    // The question box, before the main window shows.
    ASSERT_TRUE(WaitFor([&] { return IsShown(*line, "btn_ok"); })) << "no question about the firewall";
    std::vector<Seen> seen;
    ASSERT_TRUE(WaitFor([&] { return !(seen = windows()).empty(); }));
    expectOurs(seen);
    EXPECT_EQ(line->Ask(R"({"cmd":"click","name":"btn_ok"})"), R"({"ok":true})");
    ::unsetenv("VNSM_ELEVATE");

    // The main window and its menu, a pop-up of its own; the window takes input again once the
    // agent's job is done.
    ASSERT_TRUE(WaitFor([&] { return ProgramRulesPresent(Program()); })) << "the agent made no rules";
    ASSERT_TRUE(WaitFor([&] { return Visible().size() == 1; }, std::chrono::seconds(120)));
    ASSERT_TRUE(WaitFor([&] { return line->Ask(R"({"cmd":"get","name":"btn_menu"})").find("\"enabled\":true") != std::string::npos; }));
    EXPECT_EQ(line->Ask(R"({"cmd":"click","name":"btn_menu"})"), R"({"ok":true})");
    ASSERT_TRUE(WaitFor([&] { return (seen = windows()).size() >= 2; })) << seen.size() << " windows";
    expectOurs(seen);
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const Seen& s) { return s.title == kTitle; }));
}
} // namespace
