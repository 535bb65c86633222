// A host window on SDL's dummy driver: input injected as SDL events reaches the right control.
#include "platform/soui/core/SHostWnd.h"
#include "platform/soui/core/SMessageLoop.h"
#include "platform/soui/core/SObjectFactory.h"
#include "platform/soui/res/SUiContext.h"
#include "platform/soui/sdl/SdlWindowSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace SOUI;

namespace
{
// For a key press x carries the key code and y is 0; for other messages they are the point taken
// from lParam.
struct Heard
{
    SStringW who;
    UINT msg;
    int x, y;
};
std::vector<Heard> g_heard;

// A control that notes each message before handing it to SWindow, whose answer it returns
// unchanged. So the probe keeps a plain window's behaviour, focus included, and messages SWindow
// leaves unhandled are noted too.
class SProbeCtl : public SWindow
{
public:
    static const wchar_t* GetClassName() { return L"probe"; }
    const wchar_t* GetObjectClass() const override { return GetClassName(); }

protected:
    BOOL ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override
    {
        // The halves of lParam are read as signed shorts, so a point left of or above the origin
        // stays negative: 0xFFFE gives -2, not 65534.
        if (msg == WM_KEYDOWN)
            g_heard.push_back({GetName(), msg, static_cast<int>(wParam), 0});
        else
            g_heard.push_back({GetName(), msg, static_cast<short>(lParam & 0xFFFF),
                               static_cast<short>((lParam >> 16) & 0xFFFF)});
        return SWindow::ProcessSwndMessage(msg, wParam, lParam, result);
    }
};

struct Events
{
    std::vector<std::pair<int, SStringW>> seen;
    bool On(EventArgs* e)
    {
        seen.push_back({e->id, e->nameFrom});
        return true;
    }
};

class HostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // SDL reads this variable when its video is started, so it is set before Start. The 0
        // leaves a driver already chosen in the environment in place.
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        SUiContext::Reset();
        SObjectFactory::Get().Register<SProbeCtl>(1, L"window"); // once per process
        ASSERT_TRUE(SdlWindowSystem::Instance().Start());
        MessageCore::ResetKeyStates();
        g_heard.clear();
        // In the vbox top takes y 0 to 50 and cover 50 to 100. Inside cover, glass is a later
        // sibling with the same rectangle as under, so it lies over it and a click at 30,70 meets
        // glass first.
        SXmlDoc doc;
        ASSERT_TRUE(doc.LoadString(
            L"<SOUI title=\"探针\" width=\"300\" height=\"200\"><root layout=\"vbox\">"
            L"<probe name=\"top\" size=\"-2,50\" focusable=\"1\"/>"
            L"<window name=\"cover\" size=\"-2,50\">"
            L"<probe name=\"under\" pos=\"0,0,-0,-0\" focusable=\"1\"/>"
            L"<window name=\"glass\" pos=\"0,0,-0,-0\" msgTransparent=\"1\"/></window>"
            L"</root></SOUI>"));
        ASSERT_TRUE(host.InitFromXml(doc.Root()));
        // The zero size is not the final one: InitFromXml has already read 300 by 200 from the
        // layout, so it has to come first.
        ASSERT_TRUE(host.CreateEx(nullptr, WS_POPUP, 0, 100, 100, 0, 0));
        ShowWindow(host.m_hWnd, SW_SHOWNORMAL);
        // Subscribed at the root, these hear events raised by the controls inside it. Hover and
        // leave are taken from top alone, so under's hover shows up in g_heard but not in events.
        host.GetRoot()->subscribeEvent(EVT_SETFOCUS, Subscriber(&Events::On, &events));
        host.GetRoot()->subscribeEvent(EVT_KILLFOCUS, Subscriber(&Events::On, &events));
        host.GetRoot()->subscribeEvent(EVT_LBUTTONDOWN, Subscriber(&Events::On, &events));
        host.FindChildByName(L"top")->subscribeEvent(EVT_MOUSE_HOVER, Subscriber(&Events::On, &events));
        host.FindChildByName(L"top")->subscribeEvent(EVT_MOUSE_LEAVE, Subscriber(&Events::On, &events));
    }
    void TearDown() override
    {
        host.DestroyWindow();
        SdlWindowSystem::Instance().Stop();
        SUiContext::Reset();
    }
    // Hands the event directly to the window system, past SDL's own queue, then pumps what that
    // posted, so the controls have had their messages when this returns.
    void Inject(SDL_Event e)
    {
        SdlWindowSystem::Instance().HandleEvent(e);
        int code = 0;
        SMessageLoop::PumpPending(&code);
    }
    Uint32 Id() { return SDL_GetWindowID(SdlWindowSystem::Instance().SdlWindowOf(host.m_hWnd)); }
    // One SDL_Event serves for both halves, as press and release use the same button fields. No
    // motion goes first, so the host has to work out from the press itself that the pointer has
    // come over a control.
    void Click(int x, int y)
    {
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.windowID = Id();
        e.button.button = SDL_BUTTON_LEFT;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        Inject(e);
        e.type = SDL_MOUSEBUTTONUP;
        Inject(e);
    }
    void Move(int x, int y)
    {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = Id();
        e.motion.x = x;
        e.motion.y = y;
        Inject(e);
    }
    std::vector<Heard> Of(UINT msg)
    {
        std::vector<Heard> out;
        for (const Heard& h : g_heard)
            if (h.msg == msg)
                out.push_back(h);
        return out;
    }
    SHostWnd host;
    Events events;
};
} // namespace

TEST_F(HostTest, TheLayoutSizesTheHostAndTheTitleIsTheWindowText)
{
    RECT r;
    GetWindowRect(host.m_hWnd, &r);
    EXPECT_EQ(r.right - r.left, 300);
    EXPECT_EQ(r.bottom - r.top, 200);
    wchar_t title[32];
    GetWindowTextW(host.m_hWnd, title, 32);
    EXPECT_STREQ(title, L"探针");
    EXPECT_EQ(host.FindChildByName(L"under")->GetWindowRect().top, 50);
}

TEST_F(HostTest, ClicksReachTheControlUnderThePointerInHostCoordinatesAndMoveTheFocus)
{
    Click(10, 20);
    ASSERT_EQ(Of(WM_LBUTTONDOWN).size(), 1u);
    EXPECT_EQ(Of(WM_LBUTTONDOWN)[0].who, L"top");
    EXPECT_EQ(Of(WM_LBUTTONDOWN)[0].x, 10);
    EXPECT_EQ(Of(WM_LBUTTONDOWN)[0].y, 20);
    EXPECT_EQ(host.GetFocus(), host.FindChildByName(L"top"));

    Click(30, 70); // through the message-transparent glass
    ASSERT_EQ(Of(WM_LBUTTONDOWN).size(), 2u);
    EXPECT_EQ(Of(WM_LBUTTONDOWN)[1].who, L"under");
    EXPECT_EQ(Of(WM_LBUTTONDOWN)[1].y, 70);
    // Hover comes before focus, and focus before the button event; on the second click top is left
    // and loses focus before under gains it. No hover appears for under, since only top is
    // subscribed for it.
    const std::vector<std::pair<int, SStringW>> want{{EVT_MOUSE_HOVER, L"top"},
                                                     {EVT_SETFOCUS, L"top"},
                                                     {EVT_LBUTTONDOWN, L"top"},
                                                     {EVT_MOUSE_LEAVE, L"top"},
                                                     {EVT_KILLFOCUS, L"top"},
                                                     {EVT_SETFOCUS, L"under"},
                                                     {EVT_LBUTTONDOWN, L"under"}};
    EXPECT_EQ(events.seen, want);

    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.windowID = Id();
    key.key.keysym.sym = SDLK_LEFT;
    key.key.keysym.scancode = SDL_SCANCODE_LEFT;
    Inject(key);
    ASSERT_EQ(Of(WM_KEYDOWN).size(), 1u);
    EXPECT_EQ(Of(WM_KEYDOWN)[0].who, L"under") << "keys go to the focused control";

    host.FindChildByName(L"under")->EnableWindow(FALSE);
    Click(30, 70);
    EXPECT_EQ(Of(WM_LBUTTONDOWN).size(), 2u) << "a disabled control takes no click";
}

TEST_F(HostTest, HoverAndLeaveFollowThePointer)
{
    Move(20, 20);
    Move(25, 22);
    // The first two points are inside top, the third at y 80 is over under. The pointer does not
    // leave under again, so one leave is heard against two hovers.
    Move(20, 80);
    const std::vector<std::pair<int, SStringW>> want{{EVT_MOUSE_HOVER, L"top"}, {EVT_MOUSE_LEAVE, L"top"}};
    EXPECT_EQ(events.seen, want) << "one hover while inside";
    EXPECT_EQ(Of(WM_MOUSEHOVER).size(), 2u); // top, then under
    EXPECT_EQ(Of(WM_MOUSELEAVE).size(), 1u);
    EXPECT_EQ(host.GetHover(), host.FindChildByName(L"under"));
}

namespace
{
// A host that notes the size-and-move messages it gets.
class NotingHost : public SHostWnd
{
public:
    std::vector<std::pair<UINT, WPARAM>> seen;
    // Notes the three messages without answering them, so the base class still does the sizing.
    // For WM_SIZING wParam names the edge being pulled.
    BOOL ProcessWindowMessage(HWND h, UINT m, WPARAM w, LPARAM l, LRESULT& r, DWORD id) override
    {
        if (m == WM_SIZING || m == WM_ENTERSIZEMOVE || m == WM_EXITSIZEMOVE)
            seen.push_back({m, w});
        return SHostWnd::ProcessWindowMessage(h, m, w, l, r, id);
    }
};
} // namespace

TEST_F(HostTest, TheKitResizesFromTheEdgesDownToTheMinimumAndMovesOnRequest)
{
    NotingHost h;
    SXmlDoc doc;
    ASSERT_TRUE(doc.LoadString(L"<SOUI width=\"300\" height=\"200\" resizable=\"1\" margin=\"4\" minsize=\"100,80\">"
                               L"<root><window name=\"body\" pos=\"0,0,-0,-0\"/></root></SOUI>"));
    ASSERT_TRUE(h.InitFromXml(doc.Root()));
    ASSERT_TRUE(h.CreateEx(nullptr, WS_POPUP, 0, 100, 100, 0, 0));
    ShowWindow(h.m_hWnd, SW_SHOWNORMAL);
    // Id() would name the fixture's host, which is open as well; events meant for h need its own
    // window id.
    const Uint32 id = SDL_GetWindowID(SdlWindowSystem::Instance().SdlWindowOf(h.m_hWnd));
    auto mouse = [&](Uint32 type, int x, int y)
    {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION)
        {
            e.motion.windowID = id;
            e.motion.x = x;
            e.motion.y = y;
        }
        else
        {
            e.button.windowID = id;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.clicks = 1;
            e.button.x = x;
            e.button.y = y;
        }
        Inject(e);
    };
    auto rect = [&]
    {
        RECT r;
        GetWindowRect(h.m_hWnd, &r);
        return std::vector<LONG>{r.left, r.top, r.right, r.bottom};
    };
    // Within the 4 pixel margin of both edges of a 300 by 200 window. The motion by 50,50 then
    // gives 350 by 250, hence 450,350 on the screen.
    mouse(SDL_MOUSEBUTTONDOWN, 298, 198); // the bottom-right corner
    mouse(SDL_MOUSEMOTION, 348, 248);
    EXPECT_EQ(rect(), (std::vector<LONG>{100, 100, 450, 350}));
    EXPECT_EQ(h.GetRoot()->FindChildByName(L"body")->GetWindowRect().right, 350) << "laid out again";
    // The SDL window now starts where it did, so the point is relative to the same origin.
    mouse(SDL_MOUSEMOTION, -400, -400);
    EXPECT_EQ(rect(), (std::vector<LONG>{100, 100, 200, 180})) << "not below minsize";
    mouse(SDL_MOUSEBUTTONUP, -400, -400);
    const std::vector<std::pair<UINT, WPARAM>> want{{WM_ENTERSIZEMOVE, 0},
                                                    {WM_SIZING, WMSZ_BOTTOMRIGHT},
                                                    {WM_SIZING, WMSZ_BOTTOMRIGHT},
                                                    {WM_EXITSIZEMOVE, 0}};
    EXPECT_EQ(h.seen, want);

    mouse(SDL_MOUSEBUTTONDOWN, 2, 50); // the left edge: the right one stays
    // Going 30 to the right would leave 70 of the 100, below the minimum; the left edge stays
    // rather than pushing the right one.
    mouse(SDL_MOUSEMOTION, 32, 50);
    mouse(SDL_MOUSEBUTTONUP, 32, 50);
    EXPECT_EQ(rect(), (std::vector<LONG>{100, 100, 200, 180})) << "100 wide is the least";
    mouse(SDL_MOUSEBUTTONDOWN, 2, 50);
    // From 2 to -18 is 20 to the left: the left edge goes from 100 to 80 and the width to 120,
    // with the right edge still at 200.
    mouse(SDL_MOUSEMOTION, -18, 50);
    mouse(SDL_MOUSEBUTTONUP, -18, 50);
    EXPECT_EQ(rect(), (std::vector<LONG>{80, 100, 200, 180}));

    mouse(SDL_MOUSEMOTION, 50, 50);
    mouse(SDL_MOUSEBUTTONDOWN, 50, 50);
    // Called between press and motion, so the move counts from 50,50: the motion to 60,45 shifts
    // the window by 10,-5 and keeps its 120 by 80. The release ends the move.
    h.BeginMove(); // as a caption does on its press
    mouse(SDL_MOUSEMOTION, 60, 45);
    mouse(SDL_MOUSEBUTTONUP, 60, 45);
    EXPECT_EQ(rect(), (std::vector<LONG>{90, 95, 210, 175}));
    EXPECT_FALSE(h.IsSizingOrMoving());
    // h is not the fixture's, so TearDown would not close it before stopping the window system.
    h.DestroyWindow();
}
