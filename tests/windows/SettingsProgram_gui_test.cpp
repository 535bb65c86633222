// The real program on a private X server, its settings dialog driven through the automation
// socket and X input: the autostart entry comes and goes at once, choices reach config.ini when
// the program ends and show again at the next start, and the wireless connect of
// "127.0.0.1:5555" reaches the simulated adb while the dialog stays live.
#include "tests/support/AutomationLine.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/XvfbServer.h"
#include "tests/support/BonjourService.h"
#include "tests/support/ProgramFirewallRules.h"
#include "utility/ProcessEx.h"
#include "utility/TextConv.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// config.ini as the program writes it: UTF-16LE.
std::string ReadUtf16File(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::wstring text;
    size_t i = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF ? 2 : 0;
    for (; i + 1 < bytes.size(); i += 2)
        text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                     (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return WideToUtf8(text);
}

Json::Value Parse(const std::string& line)
{
    Json::Value v;
    std::istringstream in(line);
    Json::CharReaderBuilder builder;
    std::string errors;
    Json::parseFromStream(builder, in, &v, &errors);
    return v;
}

class SettingsProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A window may go between listing the root's children and reading one.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        x = std::make_unique<XvfbServer>(1600, 1000);
        ASSERT_TRUE(x->Ok()) << "Xvfb did not start";
        const std::string ns = "vnsm-settings-gui-" + std::to_string(::getpid());
        ::setenv("VNSM_MUTEX_NAMESPACE", ns.c_str(), 1);
        ::setenv("VNSM_WINDOWS_NAMESPACE", (ns + "-w").c_str(), 1);
        ::setenv("VNSM_PIPE_NAMESPACE", (ns + "-p").c_str(), 1);
        ::setenv("VNSM_COMMON_APPDATA_DIR", dir.Path().c_str(), 1);
        ::setenv("VNSM_CRASH_DIR", (dir.Path() / "crash").c_str(), 1);
        ::setenv("VNSM_PLATFORM_ROOT", (dir.Path() / "root").c_str(), 1);
        // The iPhone page starts its receiver at once when Bonjour runs.
        vnsm_test::PutBonjourService(SERVICE_RUNNING);
        // The program's firewall rules are in place: its start-up asks nothing.
        ASSERT_TRUE(vnsm_test::SeedProgramFirewallRules(Utf8ToWide(std::string(VNSM_BIN_DIR) + "/VNScreenMirroring")));
        ::setenv("VNSM_SIM_DIR", (dir.Path() / "sim").c_str(), 1);
        ::setenv("VNSM_STARTUP_DIR", (dir.Path() / "autostart").c_str(), 1);
        ::setenv("VNSM_DESKTOP_DIR", (dir.Path() / "desktop").c_str(), 1);
        ::setenv("VNSM_HWENCPROBE", (dir.Path() / "no-probe").c_str(), 1);
        fs::create_directories(dir.Path() / "sim");
        std::ofstream(dir.Path() / "sim" / "reachable") << "127.0.0.1:5555\n";
        ::setenv("VNSM_ADB", (std::string(VNSM_BIN_DIR) + "/fake-adb").c_str(), 1);
        ::setenv("VNSM_HOSTNAME", "gui-test-pc", 1);
        // The GL driver's unloading at the program's end is no leak of ours.
        const char* asan = std::getenv("ASAN_OPTIONS");
        savedAsan = asan ? asan : "";
        ::setenv("ASAN_OPTIONS", (savedAsan + (savedAsan.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
    }
    void TearDown() override { ::setenv("ASAN_OPTIONS", savedAsan.c_str(), 1); }

    // Starts the program and waits until its main window answers.
    void Start()
    {
        program = std::make_unique<CProcessEx>();
        ::setenv("VNSM_AUTOMATION", Socket().c_str(), 1);
        ASSERT_EQ(program->Start(Utf8ToWide(std::string(VNSM_BIN_DIR) + "/VNScreenMirroring"), {}, false), 0);
        ::unsetenv("VNSM_AUTOMATION");
        ASSERT_TRUE(WaitFor([&] { return Get("btn_setting").get("visible", false).asBool(); },
                            std::chrono::seconds(60)))
            << "no main window";
    }
    // Ends the program as the user does: the main window is asked to close.
    void Stop()
    {
        Display* dpy = XOpenDisplay(x->Display().c_str());
        ASSERT_NE(dpy, nullptr);
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        int asked = 0;
        if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count))
        {
            for (unsigned i = 0; i < count; ++i)
            {
                XWindowAttributes wa;
                XTextProperty name{};
                if (!XGetWindowAttributes(dpy, children[i], &wa) || wa.map_state != IsViewable ||
                    !XGetWMName(dpy, children[i], &name) || !name.value)
                    continue;
                const bool main = std::string(reinterpret_cast<const char*>(name.value), name.nitems) ==
                                  "Selvarinth Screen Mirroring";
                XFree(name.value);
                if (!main)
                    continue;
                XEvent e{};
                e.xclient.type = ClientMessage;
                e.xclient.window = children[i];
                e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
                e.xclient.format = 32;
                e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
                e.xclient.data.l[1] = CurrentTime;
                XSendEvent(dpy, children[i], False, NoEventMask, &e);
                ++asked;
            }
            XFree(children);
        }
        XSync(dpy, False);
        XCloseDisplay(dpy);
        EXPECT_EQ(asked, 1) << "one main window";
        DWORD code = 99;
        EXPECT_TRUE(program->WaitTimeout(30000, &code)) << "the program did not end when asked";
        EXPECT_EQ(code, 0u);
        program->Terminate();
        program.reset();
    }
    std::string Socket() const { return (dir.Path() / "automation.sock").string(); }
    fs::path ConfigIni() const { return dir.Path() / "VNScreenMirroring" / "config.ini"; }
    fs::path AutostartEntry() const { return dir.Path() / "autostart" / "VNScreenMirroring.App.desktop"; }
    std::string Ask(const std::string& request)
    {
        AutomationLine line(Socket());
        return line.Ok() ? line.Ask(request) : std::string();
    }
    Json::Value Get(const std::string& name, const std::string& window = "")
    {
        return Parse(Ask(R"({"cmd":"get","name":")" + name + "\"" +
                         (window.empty() ? "" : R"(,"window":")" + window + "\"") + "}"));
    }
    bool Click(const std::string& name, const std::string& window = "")
    {
        const std::string answer = Ask(R"({"cmd":"click","name":")" + name + "\"" +
                                       (window.empty() ? "" : R"(,"window":")" + window + "\"") + "}");
        EXPECT_EQ(answer, R"({"ok":true})") << name;
        return answer == R"({"ok":true})";
    }
    void XTool(const std::string& args)
    {
        const std::string cmd = "DISPLAY=" + x->Display() + " xdotool " + args + " >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << args;
    }
    // Scrolls the pane with the wheel until the control lies inside it (rectangles are
    // [left, top, right, bottom] on the screen).
    void BringIntoView(const std::string& name)
    {
        const Json::Value pane = Get("scroll_setting", kDialog)["rect"];
        const int top = pane[1].asInt(), bottom = pane[3].asInt();
        XTool("mousemove " + std::to_string((pane[0].asInt() + pane[2].asInt()) / 2) + " " +
              std::to_string((top + bottom) / 2));
        for (int i = 0; i < 60; ++i)
        {
            const Json::Value r = Get(name, kDialog)["rect"];
            if (r[1].asInt() >= top && r[3].asInt() <= bottom)
                return;
            XTool(std::string("click ") + (r[1].asInt() < top ? "4" : "5"));
        }
        ADD_FAILURE() << name << " never came into view";
    }
    // Opens the combo box's list and picks the item by a press on it (items 28 pixels high).
    void Choose(const std::string& combo, int item)
    {
        BringIntoView(combo);
        const Json::Value rect = Get(combo, kDialog)["rect"];
        ASSERT_TRUE(Click(combo, kDialog));
        const int x0 = rect[0].asInt() + 20;
        const int y0 = rect[3].asInt() + item * 28 + 14;
        // The program opens the list once it takes the click, which it answered before: the
        // press waits for the list open below the combo box and shown there by X.
        ASSERT_TRUE(WaitFor([&] { return ListShownAt(rect, x0, y0); })) << combo << "'s list never opened";
        XTool("mousemove " + std::to_string(x0) + " " + std::to_string(y0) + " click 1");
    }
    // A window of the program's, open just below `combo` as wide as it and reaching down to
    // (px, py), is the top window X shows at that point.
    bool ListShownAt(const Json::Value& combo, int px, int py)
    {
        int left = 0, top = 0, width = 0, height = 0;
        bool open = false;
        const Json::Value windows = Parse(Ask(R"({"cmd":"list"})"))["windows"];
        for (const Json::Value& w : windows)
        {
            const Json::Value& r = w["rect"];
            if (w["visible"].asBool() && r[0].asInt() == combo[0].asInt() &&
                r[2].asInt() == combo[2].asInt() && r[1].asInt() == combo[3].asInt() && r[3].asInt() > py &&
                px < r[2].asInt())
            {
                left = r[0].asInt();
                top = r[1].asInt();
                width = r[2].asInt() - left;
                height = r[3].asInt() - top;
                open = true;
            }
        }
        if (!open)
            return false;
        Display* dpy = XOpenDisplay(x->Display().c_str());
        if (!dpy)
            return false;
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        bool shown = false;
        // Bottom first: the last viewable window holding the point is the one on top.
        if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count))
        {
            for (unsigned i = 0; i < count; ++i)
            {
                XWindowAttributes wa;
                if (!XGetWindowAttributes(dpy, children[i], &wa) || wa.map_state != IsViewable)
                    continue;
                if (px >= wa.x && px < wa.x + wa.width && py >= wa.y && py < wa.y + wa.height)
                    shown = wa.x == left && wa.y == top && wa.width == width && wa.height == height;
            }
            XFree(children);
        }
        XCloseDisplay(dpy);
        return shown;
    }
    std::string Texts(const std::string& window)
    {
        return Ask(R"({"cmd":"texts","window":")" + window + "\"}");
    }
    template <class F> static bool WaitFor(F done, std::chrono::seconds bound = std::chrono::seconds(20))
    {
        for (auto end = Clock::now() + bound; Clock::now() < end;)
        {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return done();
    }

    const std::string kDialog = "Preferences";
    ScratchDir dir;
    std::unique_ptr<XvfbServer> x;
    std::unique_ptr<CProcessEx> program;
    std::string savedAsan;
};
} // namespace

TEST_F(SettingsProgram, ChoicesReachConfigIniAndShowAgainTheAutostartEntryAndTheWirelessConnectActAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(Click("btn_setting"));
    ASSERT_TRUE(WaitFor([&] { return Get("scroll_setting", kDialog).get("visible", false).asBool(); }))
        << Ask(R"({"cmd":"list"})");

    // Start with the system: the entry is there at once, while the dialog is open.
    BringIntoView("check_autostart");
    ASSERT_TRUE(Click("check_autostart", kDialog));
    EXPECT_TRUE(WaitFor([&] { return fs::exists(AutostartEntry()); }));

    // Formats chosen from the lists.
    ASSERT_NO_FATAL_FAILURE(Choose("cbx_recordfmt", 3));
    EXPECT_TRUE(WaitFor([&] { return Get("cbx_recordfmt", kDialog)["text"].asString() == "FLV"; }))
        << Get("cbx_recordfmt", kDialog);
    ASSERT_NO_FATAL_FAILURE(Choose("cbx_screenfmt", 2));
    EXPECT_TRUE(WaitFor([&] { return Get("cbx_screenfmt", kDialog)["text"].asString() == "BMP"; }));

    // The wireless connect: the address typed, adb asked, the dialog answers meanwhile.
    BringIntoView("btn_adbaddr");
    ASSERT_TRUE(Click("edit_adbaddr", kDialog));
    XTool("type --delay 20 127.0.0.1:5555");
    EXPECT_TRUE(WaitFor([&] { return Get("edit_adbaddr", kDialog)["text"].asString() == "127.0.0.1:5555"; }));
    ASSERT_TRUE(Click("btn_adbaddr", kDialog));
    std::string box;
    EXPECT_TRUE(WaitFor([&] { return (box = Texts("Tip")).find("Connected") != std::string::npos; }))
        << box << Ask(R"({"cmd":"list"})");
    EXPECT_EQ(box.find("Error"), std::string::npos) << "a success is no error: " << box;
    std::ifstream adbLog(dir.Path() / "sim" / "adb.log");
    const std::string calls((std::istreambuf_iterator<char>(adbLog)), {});
    EXPECT_NE(calls.find("connect 127.0.0.1:5555"), std::string::npos) << calls;
    ASSERT_TRUE(Click("btn_ok", "Tip"));

    // The dialog takes input again once the box is gone.
    ASSERT_TRUE(WaitFor([&] { return Get("btn_close", kDialog).get("enabled", false).asBool(); }));
    ASSERT_TRUE(Click("btn_close", kDialog));
    EXPECT_TRUE(WaitFor([&] { return !Get("scroll_setting", kDialog).isMember("rect"); }));
    Stop();

    const std::string ini = ReadUtf16File(ConfigIni());
    EXPECT_NE(ini.find("recordfmt=3"), std::string::npos) << ini;
    EXPECT_NE(ini.find("screenfmt=2"), std::string::npos) << ini;

    // The next start shows them, and unchecking the autostart takes the entry away at once.
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(Click("btn_setting"));
    ASSERT_TRUE(WaitFor([&] { return Get("scroll_setting", kDialog).get("visible", false).asBool(); }));
    EXPECT_EQ(Get("cbx_recordfmt", kDialog)["text"].asString(), "FLV");
    EXPECT_EQ(Get("cbx_screenfmt", kDialog)["text"].asString(), "BMP");
    BringIntoView("check_autostart");
    ASSERT_TRUE(Click("check_autostart", kDialog));
    EXPECT_TRUE(WaitFor([&] { return !fs::exists(AutostartEntry()); }));
    ASSERT_TRUE(Click("btn_close", kDialog));
    Stop();
}
