// Real X input (XTest through xdotool) against kit windows on a private Xvfb.
#include "platform/soui/core/SHostWnd.h"
#include "platform/soui/core/SMessageLoop.h"
#include "platform/soui/core/SObjectFactory.h"
#include "platform/soui/sdl/SdlEventPump.h"
#include "platform/soui/sdl/SdlWindowSystem.h"
#include "platform/win/VirtualKeys.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/XvfbServer.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include <chrono>
#include <atomic>
#include <clocale>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sys/syscall.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

using SOUI::SdlWindowSystem;

namespace
{
// How many times the thread has gone to sleep.
unsigned long Sleeps(pid_t tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
    const std::string key = "voluntary_ctxt_switches:";
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, key.size(), key) == 0)
            return std::stoul(line.substr(key.size()));
    return 0;
}

// Returns once the thread sleeps (in the loop's wait, where the tests call it), having gone to
// sleep more than `sleeps` times.
void WaitUntilAsleep(pid_t tid, unsigned long sleeps = 0)
{
    const std::string stat = "/proc/self/task/" + std::to_string(tid) + "/stat";
    for (;;)
    {
        std::ifstream in(stat);
        std::string line;
        std::getline(in, line);
        const std::size_t close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S' &&
            (sleeps == 0 || Sleeps(tid) > sleeps))
            return;
        std::this_thread::yield();
    }
}

struct Got
{
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    int x, y;
};

// A control that notes the button messages it gets, in host coordinates.
std::vector<std::tuple<SOUI::SStringW, UINT, int, int>> g_controlHeard;
class SNoteCtl : public SOUI::SWindow
{
public:
    static const wchar_t* GetClassName() { return L"note"; }
    const wchar_t* GetObjectClass() const override { return GetClassName(); }

protected:
    BOOL ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override
    {
        if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK || msg == WM_LBUTTONUP || msg == WM_KEYDOWN ||
            msg == WM_MOUSEWHEEL)
            g_controlHeard.push_back({GetName(), msg, static_cast<short>(lParam & 0xFFFF),
                                      static_cast<short>((lParam >> 16) & 0xFFFF)});
        return SOUI::SWindow::ProcessSwndMessage(msg, wParam, lParam, result);
    }
};

class SdlGui : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setlocale(LC_ALL, "C.UTF-8");
        x = std::make_unique<XvfbServer>();
        ASSERT_TRUE(x->Ok()) << "Xvfb did not start";
        ASSERT_TRUE(SdlWindowSystem::Instance().Start());
        MessageCore::ResetKeyStates();
    }
    void TearDown() override
    {
        for (HWND h : made)
            DestroyWindow(h);
        SdlWindowSystem::Instance().Stop();
        x.reset();
    }
    HWND Show(const wchar_t* title, RECT r, DWORD ex = 0)
    {
        HWND h = MakeStyledWindow(&rec, WS_POPUP, ex, r);
        SetWindowTextW(h, title);
        ShowWindow(h, SW_SHOWNORMAL);
        made.push_back(h);
        return h;
    }
    // Handles messages and SDL events until the condition holds (bounded).
    bool PumpUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline)
        {
            int code = 0;
            SOUI::SMessageLoop::PumpPending(&code);
            if (done())
                return true;
            SOUI::SdlEventPump::ForThisThread().Wait(50);
        }
        return done();
    }
    std::vector<Got> Input(std::size_t from = 0)
    {
        std::vector<Got> out;
        std::lock_guard<std::mutex> lock(rec.mutex);
        for (std::size_t i = from; i < rec.seen.size(); ++i)
        {
            const Seen& s = rec.seen[i];
            if ((s.msg >= WM_KEYDOWN && s.msg <= WM_CHAR) || (s.msg >= WM_LBUTTONDOWN && s.msg <= WM_MOUSEHWHEEL))
                out.push_back({s.hwnd, s.msg, s.wParam, static_cast<short>(s.lParam & 0xFFFF),
                               static_cast<short>((s.lParam >> 16) & 0xFFFF)});
        }
        return out;
    }
    std::size_t Mark()
    {
        std::lock_guard<std::mutex> lock(rec.mutex);
        return rec.seen.size();
    }
    bool Saw(std::size_t from, UINT msg, std::size_t count = 1)
    {
        std::size_t n = 0;
        for (const Got& g : Input(from))
            n += g.msg == msg;
        return n >= count;
    }
    void Xdo(const std::string& args)
    {
        int status = 0;
        const std::string out = x->Run("xdotool " + args, &status);
        ASSERT_EQ(status, 0) << out;
    }
    std::string XInfo(HWND h)
    {
        const unsigned long id = SdlWindowSystem::Instance().NativeWindowId(h);
        return id ? x->Run("xwininfo -id " + std::to_string(id)) : "";
    }

    std::unique_ptr<XvfbServer> x;
    Recorder rec;
    std::vector<HWND> made;
};

std::string Field(const std::string& info, const std::string& name)
{
    const std::size_t at = info.find(name);
    if (at == std::string::npos)
        return "";
    const std::size_t end = info.find('\n', at);
    std::string v = info.substr(at + name.size(), end - at - name.size());
    v.erase(0, v.find_first_not_of(' '));
    return v;
}

// The topmost viewable top-level X window.
unsigned long TopOf(Display* dpy)
{
    unsigned long top = 0;
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count))
        return 0;
    for (unsigned i = 0; i < count; ++i) // bottom first
    {
        XWindowAttributes wa;
        if (XGetWindowAttributes(dpy, children[i], &wa) && wa.map_state == IsViewable)
            top = children[i];
    }
    XFree(children);
    return top;
}
} // namespace

TEST_F(SdlGui, ClicksDoubleClicksAndTheWheelArriveWithTheirPoints)
{
    HWND h = Show(L"kit2-mouse", RECT{100, 100, 500, 400});
    std::size_t mark = Mark();
    Xdo("mousemove 150 160 click 1");
    ASSERT_TRUE(PumpUntil([&] { return Saw(mark, WM_LBUTTONUP); }));
    std::vector<Got> got = Input(mark);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].hwnd, h);
    EXPECT_EQ(got[0].msg, WM_LBUTTONDOWN);
    EXPECT_EQ(got[0].wParam, MK_LBUTTON);
    EXPECT_EQ(got[0].x, 50);
    EXPECT_EQ(got[0].y, 60);
    EXPECT_EQ(got[1].msg, WM_LBUTTONUP);
    EXPECT_EQ(got[1].wParam, 0u);
    EXPECT_EQ(GetActiveWindow(), h) << "a click activates";

    mark = Mark();
    Xdo("mousemove 300 200 click --repeat 2 --delay 60 1");
    ASSERT_TRUE(PumpUntil([&] { return Saw(mark, WM_LBUTTONUP, 2); }));
    std::vector<UINT> seq;
    for (const Got& g : Input(mark))
        if (g.msg != WM_MOUSEMOVE)
            seq.push_back(g.msg);
    EXPECT_EQ(seq, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}));

    mark = Mark();
    Xdo("click 4 click 5 click 3");
    ASSERT_TRUE(PumpUntil([&] { return Saw(mark, WM_RBUTTONUP); }));
    std::vector<Got> wheel;
    for (const Got& g : Input(mark))
        if (g.msg == WM_MOUSEWHEEL)
            wheel.push_back(g);
    ASSERT_EQ(wheel.size(), 2u);
    EXPECT_EQ(static_cast<short>(wheel[0].wParam >> 16), 120);
    EXPECT_EQ(static_cast<short>(wheel[1].wParam >> 16), -120);
    EXPECT_EQ(wheel[0].x, 300) << "screen coordinates";
    EXPECT_EQ(wheel[0].y, 200);
    EXPECT_TRUE(Saw(mark, WM_RBUTTONDOWN));
}

TEST_F(SdlGui, KeysAndChineseTextReachTheFocusedWindow)
{
    HWND h = Show(L"kit2-keys", RECT{100, 100, 500, 400});
    Xdo("mousemove 200 200"); // no window manager: the keyboard follows the pointer
    const std::size_t mark = Mark();
    Xdo("key Return Escape a");
    // xdotool types Chinese by borrowing a key code for the character; without an input method
    // SDL gets no text for such a key, so the text comes as SDL's text event, through SDL's queue.
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    text.text.windowID = SDL_GetWindowID(SdlWindowSystem::Instance().SdlWindowOf(h));
    std::strcpy(text.text.text, "中文");
    ASSERT_TRUE(PumpUntil([&] { return Saw(mark, WM_KEYUP, 3); }));
    ASSERT_EQ(SDL_PushEvent(&text), 1);
    ASSERT_TRUE(PumpUntil(
        [&]
        {
            for (const Got& g : Input(mark))
                if (g.msg == WM_CHAR && g.wParam == 0x6587)
                    return true;
            return false;
        }))
        << [&]
    {
        std::string seen;
        for (const Got& g : Input(mark))
            seen += std::to_string(g.msg) + ":" + std::to_string(g.wParam) + " ";
        return seen;
    }();
    std::vector<std::pair<UINT, WPARAM>> keys;
    for (const Got& g : Input(mark))
    {
        EXPECT_EQ(g.hwnd, h);
        if (g.msg == WM_KEYDOWN || g.msg == WM_CHAR)
            keys.push_back({g.msg, g.wParam});
    }
    const std::vector<std::pair<UINT, WPARAM>> want{{WM_KEYDOWN, VK_RETURN}, {WM_CHAR, 13},      {WM_KEYDOWN, VK_ESCAPE},
                                                    {WM_CHAR, 27},           {WM_KEYDOWN, 'A'},  {WM_CHAR, 'a'},
                                                    {WM_CHAR, 0x4E2D},       {WM_CHAR, 0x6587}};
    EXPECT_EQ(keys, want);
}

TEST_F(SdlGui, MinimiseMaximiseAndRestoreMatchXsGeometry)
{
    HWND h = Show(L"kit2-state", RECT{100, 120, 500, 420});
    std::string info = XInfo(h);
    EXPECT_EQ(Field(info, "Absolute upper-left X:"), "100") << info;
    EXPECT_EQ(Field(info, "Absolute upper-left Y:"), "120");
    EXPECT_EQ(Field(info, "Width:"), "400");
    EXPECT_EQ(Field(info, "Map State:"), "IsViewable");

    ShowWindow(h, SW_MAXIMIZE);
    PumpUntil([&] { return Field(XInfo(h), "Width:") == "1280"; });
    info = XInfo(h);
    EXPECT_EQ(Field(info, "Absolute upper-left X:"), "0") << info;
    EXPECT_EQ(Field(info, "Width:"), "1280");
    EXPECT_EQ(Field(info, "Height:"), "800");

    ShowWindow(h, SW_MINIMIZE);
    EXPECT_EQ(Field(XInfo(h), "Map State:"), "IsUnMapped");
    ShowWindow(h, SW_RESTORE);
    EXPECT_EQ(Field(XInfo(h), "Map State:"), "IsViewable");
    EXPECT_EQ(Field(XInfo(h), "Width:"), "1280") << "minimised from maximised comes back maximised";
    ShowWindow(h, SW_RESTORE);
    PumpUntil([&] { return Field(XInfo(h), "Width:") == "400"; });
    info = XInfo(h);
    EXPECT_EQ(Field(info, "Absolute upper-left X:"), "100") << info;
    EXPECT_EQ(Field(info, "Height:"), "300");
}

TEST_F(SdlGui, ATopmostWindowStaysAboveAnActivatedOne)
{
    HWND pinned = Show(L"kit2-pinned", RECT{100, 100, 300, 300}, WS_EX_TOPMOST);
    HWND other = Show(L"kit2-other", RECT{150, 150, 350, 350});
    SetActiveWindow(other);
    std::size_t mark = Mark();
    Xdo("mousemove 200 200 click 1");
    ASSERT_TRUE(PumpUntil([&] { return Saw(mark, WM_LBUTTONUP); }));
    EXPECT_EQ(Input(mark).front().hwnd, pinned) << "X stacks the topmost window on top";

    SetWindowPos(pinned, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetActiveWindow(other);
    mark = Mark();
    Xdo("mousemove 210 210 click 1");
    ASSERT_TRUE(PumpUntil([&] { return Saw(mark, WM_LBUTTONUP); }));
    EXPECT_EQ(Input(mark).front().hwnd, other);
}

TEST_F(SdlGui, XTestClicksReachTheRightControl)
{
    SOUI::SObjectFactory::Get().Register<SNoteCtl>(1, L"window");
    SOUI::SXmlDoc doc;
    ASSERT_TRUE(doc.LoadString(L"<SOUI width=\"300\" height=\"100\"><root layout=\"hbox\">"
                               L"<note name=\"left\" size=\"150,-2\" focusable=\"1\"/>"
                               L"<note name=\"right\" weight=\"1\" height=\"-2\" focusable=\"1\"/>"
                               L"</root></SOUI>"));
    SOUI::SHostWnd host;
    ASSERT_TRUE(host.InitFromXml(doc.Root()));
    ASSERT_TRUE(host.CreateEx(nullptr, WS_POPUP, 0, 200, 300, 0, 0));
    SetWindowTextW(host.m_hWnd, L"kit2-host");
    ShowWindow(host.m_hWnd, SW_SHOWNORMAL);
    g_controlHeard.clear();
    Xdo("mousemove 420 340 click --repeat 2 --delay 60 1");
    Xdo("key Down");
    ASSERT_TRUE(PumpUntil(
        [&]
        {
            for (const auto& h : g_controlHeard)
                if (std::get<1>(h) == WM_KEYDOWN)
                    return true;
            return false;
        }));
    ASSERT_GE(g_controlHeard.size(), 5u);
    EXPECT_EQ(g_controlHeard[0], std::make_tuple(SOUI::SStringW(L"right"), WM_LBUTTONDOWN, 220, 40));
    EXPECT_EQ(std::get<1>(g_controlHeard[2]), WM_LBUTTONDBLCLK);
    EXPECT_EQ(std::get<0>(g_controlHeard[4]), L"right") << "the clicked control has the keyboard";

    // The wheel goes to the control with the keyboard, at the pointer's screen point.
    Xdo("click 4");
    ASSERT_TRUE(PumpUntil(
        [&]
        {
            for (const auto& h : g_controlHeard)
                if (std::get<1>(h) == WM_MOUSEWHEEL)
                    return true;
            return false;
        }));
    EXPECT_EQ(g_controlHeard.back(), std::make_tuple(SOUI::SStringW(L"right"), WM_MOUSEWHEEL, 420, 340));
    host.DestroyWindow();
}

TEST_F(SdlGui, AnExplicitRaiseLiftsTheWindowAboveAnotherClientsWindowThatCoversIt)
{
    HWND h = Show(L"kit-raised", RECT{100, 100, 300, 300});
    const unsigned long id = SdlWindowSystem::Instance().NativeWindowId(h);
    ASSERT_NE(id, 0u);
    Display* dpy = XOpenDisplay(x->Display().c_str());
    ASSERT_NE(dpy, nullptr);
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    const ::Window cover = XCreateWindow(dpy, DefaultRootWindow(dpy), 50, 50, 400, 400, 0, CopyFromParent, InputOutput,
                                        CopyFromParent, CWOverrideRedirect, &attrs);
    XMapWindow(dpy, cover);
    const struct
    {
        const char* what;
        std::function<void()> raise;
    } cases[] = {
        {"SetForegroundWindow", [&] { SetForegroundWindow(h); }},
        {"BringWindowToTop", [&] { BringWindowToTop(h); }},
        {"SetWindowPos HWND_TOP",
         [&] { SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        XRaiseWindow(dpy, cover);
        XSync(dpy, False);
        ASSERT_EQ(TopOf(dpy), cover) << "the other client's window covers ours";
        // Ours is already first in our own order and active: only the raise itself can lift it.
        ASSERT_EQ(MessageCore::TopLevelZOrder().front(), h);
        ASSERT_EQ(GetActiveWindow(), h);
        c.raise();
        EXPECT_TRUE(PumpUntil([&] { return TopOf(dpy) == id; })) << "the other client's window stays on top";
    }
    // X delivers a click there to the raised window.
    const std::size_t mark = Mark();
    Xdo("mousemove 150 150 click 1");
    ASSERT_TRUE(PumpUntil([&] { return Saw(mark, WM_LBUTTONUP); }));
    EXPECT_EQ(Input(mark).front().hwnd, h);
    XDestroyWindow(dpy, cover);
    XCloseDisplay(dpy);
}

// What another thread puts into SDL's queue (SDL's own sound-device watch does; so may any code)
// ends the X wait at once, not at the next X event. Each is pushed once the loop sleeps in a wait
// without a time limit; a loop that never sees it is ended by a post after a generous bound.
TEST_F(SdlGui, AnEventPushedFromAnotherThreadEndsTheWaitAtOnce)
{
    const HWND h = Show(L"pushed", RECT{10, 10, 110, 110});
    ASSERT_TRUE(PumpUntil([&] { return SdlWindowSystem::Instance().NativeWindowId(h) != 0; }));
    const Uint32 userType = SDL_RegisterEvents(1);
    ASSERT_NE(userType, static_cast<Uint32>(-1));
    // SDL tells its watchers of an event before it queues it. A watcher after the loop's own holds
    // the pushing thread there until the loop, woken, has gone to sleep again: the event lands
    // after the loop looked for it.
    struct Hold
    {
        std::atomic<bool> armed{false};
        std::thread::id pusher;
        pid_t ui = 0;
        unsigned long sleeps = 0; // the loop's, asleep before the push
    } hold;
    hold.ui = static_cast<pid_t>(::syscall(SYS_gettid));
    SDL_EventFilter holdUntilAsleep = [](void* p, SDL_Event*) -> int
    {
        auto* hold = static_cast<Hold*>(p);
        // armed first: the pusher's id is written before it is armed.
        if (hold->armed.load() && std::this_thread::get_id() == hold->pusher && hold->armed.exchange(false))
            WaitUntilAsleep(hold->ui, hold->sleeps);
        return 0;
    };
    SDL_AddEventWatch(holdUntilAsleep, &hold);
    const struct
    {
        const char* what;
        Uint32 type;
        bool held;
    } cases[] = {
        {"quit", SDL_QUIT, false},
        {"an event of the program's own", userType, false},
        {"one queued only after the woken loop looked", userType, true},
    };
    constexpr UINT kGaveUp = WM_USER + 8;
    SOUI::SdlEventPump& pump = SOUI::SdlEventPump::ForThisThread();
    const pid_t ui = hold.ui;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        int code = 0;
        SOUI::SMessageLoop::PumpPending(&code);
        SOUI::SMessageLoop loop;
        bool handled = false;
        bool gaveUp = false;
        pump.SetEventHandler(
            [&](const SDL_Event& e)
            {
                if (e.type != c.type)
                    return;
                handled = true;
                loop.Quit(0);
            });
        rec.handler = [&](HWND, UINT msg, WPARAM, LPARAM, LRESULT& result)
        {
            if (msg != kGaveUp)
                return false;
            gaveUp = true;
            loop.Quit(0);
            result = 0;
            return true;
        };
        std::mutex m;
        std::condition_variable cv;
        bool ended = false;
        int pushed = 0;
        std::thread pusher(
            [&]
            {
                WaitUntilAsleep(ui);
                SDL_Event e{};
                e.type = c.type;
                hold.pusher = std::this_thread::get_id();
                hold.sleeps = Sleeps(ui);
                hold.armed = c.held;
                pushed = SDL_PushEvent(&e);
                std::unique_lock<std::mutex> lock(m);
                if (!cv.wait_for(lock, std::chrono::seconds(30), [&] { return ended; }))
                    PostMessageW(h, kGaveUp, 0, 0);
            });
        loop.Run();
        {
            std::lock_guard<std::mutex> lock(m);
            ended = true;
        }
        cv.notify_all();
        pusher.join();
        rec.handler = nullptr;
        pump.SetEventHandler(nullptr); // an event still queued must not reach this row's handler
        EXPECT_EQ(pushed, 1);
        EXPECT_TRUE(handled);
        EXPECT_FALSE(gaveUp) << "the pushed event waited in SDL's queue";
    }
    SDL_DelEventWatch(holdUntilAsleep, &hold);
}

// A post from another thread wakes the loop without a round through the X server: a server busy
// drawing for other clients (here: stopped) would hold every post to the UI thread back.
TEST_F(SdlGui, APostFromAnotherThreadWakesTheLoopWhileTheXServerDoesNotAnswer)
{
    const HWND h = Show(L"wake", RECT{10, 10, 110, 110});
    ASSERT_TRUE(PumpUntil([&] { return SdlWindowSystem::Instance().NativeWindowId(h) != 0; }));
    int code = 0;
    SOUI::SMessageLoop::PumpPending(&code); // SDL's queue read empty
    ASSERT_EQ(::kill(x->Pid(), SIGSTOP), 0);
    struct Resume
    {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{x->Pid()};
    constexpr UINT kPosted = WM_USER + 7;
    const pid_t ui = static_cast<pid_t>(::syscall(SYS_gettid));
    std::thread poster(
        [h, ui]
        {
            // Posted once the loop sleeps in its wait, so only the wake can end it.
            WaitUntilAsleep(ui);
            PostMessageW(h, kPosted, 0, 0);
        });
    const auto start = std::chrono::steady_clock::now();
    SOUI::SdlEventPump::ForThisThread().Wait(30000);
    const auto took = std::chrono::steady_clock::now() - start;
    poster.join();
    MSG msg;
    EXPECT_TRUE(PeekMessageW(&msg, h, kPosted, kPosted, PM_NOREMOVE));
    EXPECT_LT(took, std::chrono::seconds(30)) << "the wake waited for the X server";
}

// SDL wakes its waiting loop with an event sent to one of its windows over a second connection;
// a window destroyed just before makes the server answer BadWindow, which must not end the
// program. Every other error still reaches the handler that was in place before.
std::vector<std::pair<int, int>> g_passedOn; // (error, request)
constexpr int kMapWindow = 8; // the protocol's request numbers (its header clashes with BOOL)
TEST(SdlXErrors, AWakeToAWindowThatHasGoneIsDroppedOtherErrorsPassOn)
{
    XvfbServer x;
    ASSERT_TRUE(x.Ok()) << "Xvfb did not start";
    const XErrorHandler before = XSetErrorHandler(
        [](Display*, XErrorEvent* e)
        {
            g_passedOn.emplace_back(e->error_code, e->request_code);
            return 0;
        });
    ASSERT_TRUE(SdlWindowSystem::Instance().Start());
    Display* dpy = XOpenDisplay(x.Display().c_str());
    ASSERT_NE(dpy, nullptr);
    const ::Window gone = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(dpy, gone);
    XEvent wake{};
    wake.xclient.type = ClientMessage;
    wake.xclient.window = gone;
    wake.xclient.format = 32;
    XSendEvent(dpy, gone, False, NoEventMask, &wake);
    XMapWindow(dpy, gone);
    XSync(dpy, False);
    EXPECT_EQ(g_passedOn, (std::vector<std::pair<int, int>>{{BadWindow, kMapWindow}}));
    XCloseDisplay(dpy);
    SdlWindowSystem::Instance().Stop();
    XSetErrorHandler(before);
}

// SDL puts back the handler it found before it closes its connections, and reads then what they
// still hold: a wake-up's BadWindow not yet read must not reach that handler, which in the
// program is Xlib's, ending it.
TEST(SdlXErrors, AWakeToAWindowThatHasGoneStillUnreadAtStopIsDropped)
{
    XvfbServer x;
    ASSERT_TRUE(x.Ok()) << "Xvfb did not start";
    g_passedOn.clear();
    const XErrorHandler before = XSetErrorHandler(
        [](Display*, XErrorEvent* e)
        {
            g_passedOn.emplace_back(e->error_code, e->request_code);
            return 0;
        });
    ASSERT_TRUE(SdlWindowSystem::Instance().Start());
    SDL_Window* w = SDL_CreateWindow("wake", 0, 0, 10, 10, SDL_WINDOW_HIDDEN);
    ASSERT_NE(w, nullptr) << SDL_GetError();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(w, &info)) << SDL_GetError();
    Display* sdl = info.info.x11.display;
    SDL_DestroyWindow(w);

    Display* dpy = XOpenDisplay(x.Display().c_str());
    ASSERT_NE(dpy, nullptr);
    const ::Window gone = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(dpy, gone);
    XSync(dpy, False);
    XCloseDisplay(dpy);
    // The wake-up on SDL's connection, sent and left unread as SDL leaves it.
    XEvent wake{};
    wake.xclient.type = ClientMessage;
    wake.xclient.window = gone;
    wake.xclient.format = 32;
    XSendEvent(sdl, gone, False, NoEventMask, &wake);
    XFlush(sdl);
    SdlWindowSystem::Instance().Stop();
    XSetErrorHandler(before);
    EXPECT_EQ(g_passedOn, (std::vector<std::pair<int, int>>{}));
}
