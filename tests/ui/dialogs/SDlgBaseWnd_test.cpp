/*
 * Checks what a kit window does on its own, ahead of any message map a derived class adds: it
 * hands main-thread tasks to the dispatcher, ends its native window together with the object,
 * keeps a theme style pushed while it lives, and repairs its size when the display changes. The
 * first tests run no message loop; they send directly or empty the queue by hand. They share one
 * dispatcher, which needs a host window before queued tasks can be delivered. The later tests
 * build their windows from XML on the kit fixture.
 */
#include "ui/dialogs/SDlgBaseWnd.h"

#include "tests/ui/dialogs/DialogKitFixture.h"
#include "tests/ui/dialogs/XmlWnd.h"
#include "utility/MainThreadDispatcher.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// gtest runs this set-up on the thread that starts the tests, before the first of them, so the
// dispatcher is asked for there before a test can do so from another thread.
class UiThreadIsMain : public ::testing::Environment
{
public:
    void SetUp() override { CMainThreadDispatcher::GetInstance(); }
};
// Registration has to happen before RUN_ALL_TESTS, so it hangs on the initialisation of a
// namespace variable. gtest owns the environment and deletes it, so the pointer must not be
// deleted here.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new UiThreadIsMain);

// A window with a map of its own after the kit's steps, recording what reaches that map.
class MapWindow : public SOUI::SDlgBaseWnd
{
public:
    std::vector<UINT> reached;
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD id = 0) override
    {
        // The kit's steps come first, and a TRUE from them ends the message, so the list holds
        // only what the kit let through.
        if (SDlgBaseWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, id))
            return TRUE;
        // Leaves out the system messages that creating a window brings, so that the tests can
        // compare the list exactly.
        if (uMsg == WM_INITDIALOG || uMsg >= WM_USER)
            reached.push_back(uMsg);
        return FALSE;
    }
};

// A null window in PeekMessageW means the messages of the whole thread, so this also runs tasks
// posted to the host. It returns once the queue is empty and does not wait.
void Drain()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}
} // namespace

TEST(SDlgBaseWnd, RoutesTaskMessagesToTheDispatcherAndFlushesOnInitDialog)
{
    CMainThreadDispatcher& dispatcher = CMainThreadDispatcher::GetInstance();
    int ran = 0;
    CMgrMainThreadTask owner;
    owner.PostTask([&](int, int, int) { return ++ran; }, 0, 0, 0, false); // no host yet: queued

    MapWindow host, other;
    ASSERT_TRUE(host.Create(nullptr, L"host"));
    ASSERT_TRUE(other.Create(nullptr, L"other"));
    dispatcher.SetHostWnd(host.m_hWnd);

    // Sent to the window that is not the host, to show that delivery does not depend on which kit
    // window gets its WM_INITDIALOG.
    EXPECT_EQ(SendMessageW(other.m_hWnd, WM_INITDIALOG, 0, 0), 0);
    Drain();
    EXPECT_EQ(ran, 1) << "WM_INITDIALOG on any kit window delivers the queued tasks to the host";
    EXPECT_EQ(other.reached, std::vector<UINT>{WM_INITDIALOG}) << "and goes on to the window's own map";

    // The task message ends in the kit's step with result 0 on any window of the kit; only the
    // host runs it.
    const int second = owner.PostTask([&](int, int, int) { return ++ran; }, 0, 0, 0, false);
    MSG msg;
    // Takes the task message off the queue without dispatching it, so the test can hand the same
    // message first to the wrong window and then to the host.
    ASSERT_TRUE(PeekMessageW(&msg, host.m_hWnd, UM_MAIN_THREAD_TASK, UM_MAIN_THREAD_TASK, PM_REMOVE));
    EXPECT_EQ(SendMessageW(other.m_hWnd, msg.message, msg.wParam, msg.lParam), 0);
    EXPECT_TRUE(owner.HasTask(second)) << "not run through a window that is not the host";
    EXPECT_EQ(SendMessageW(host.m_hWnd, msg.message, msg.wParam, msg.lParam), 0);
    EXPECT_EQ(ran, 2);
    EXPECT_TRUE(host.reached.empty()) << "the task message never reaches the window's own map";

    // The dispatcher outlives this test, so it has to let go of the host before that window is
    // destroyed.
    dispatcher.SetHostWnd(nullptr);
    // DestroyWindow resets m_hWnd, so the handle is copied first to ask afterwards whether the
    // window is gone.
    HWND hwnd = host.m_hWnd;
    host.DestroyWindow();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(host.m_hWnd, nullptr);
}

// A message is still waiting when the object goes out of scope. Draining the queue afterwards must
// not bring it to the destroyed object.
TEST(SDlgBaseWnd, DestroyingTheObjectEndsItsWindow)
{
    HWND hwnd = nullptr;
    {
        MapWindow w;
        hwnd = w.Create();
        ASSERT_TRUE(IsWindow(hwnd));
        PostMessageW(hwnd, WM_USER + 5, 0, 0);
    }
    EXPECT_FALSE(IsWindow(hwnd));
    Drain(); // the message posted to it went with it
}

namespace
{
class WindowBase : public DialogKitTest
{
};
} // namespace

// The theme has one style for dark and two for default. The colour must come from the first
// default one, red, and not from the later green one, which defines the same class name.
TEST_F(WindowBase, TheFirstStyleOfTheThemeIsTheWindowsOwnWhileItLives)
{
    // The stack of styles is shared by the whole context, so the depth is compared with its own
    // earlier value and not with a fixed number.
    const size_t depth = SOUI::SUiContext::Get().Styles().Depth();
    {
        XmlWnd wnd(LR"(<SOUI title="w" width="100" height="100">
          <themeStyle>
            <style theme="dark"><class name="c" colorBkgnd="#0000FF"/></style>
            <style theme="default"><class name="c" colorBkgnd="#FF0000"/></style>
            <style theme="default"><class name="c" colorBkgnd="#00FF00"/></style>
          </themeStyle>
          <root><window name="x" class="c" pos="0,0" size="10,10"/></root></SOUI>)");
        ASSERT_TRUE(wnd.Create());
        EXPECT_EQ(wnd.GetStyleName(), L"default");
        EXPECT_EQ(wnd.FindChildByName(L"x")->GetBkgndColor(), SOUI::RGBA(255, 0, 0, 255));
        EXPECT_GT(SOUI::SUiContext::Get().Styles().Depth(), depth);
    }
    EXPECT_EQ(SOUI::SUiContext::Get().Styles().Depth(), depth) << "popped with the window";
}

// The height alone decides whether a repair happens; then each side that is under its minimum
// grows to it, but not past the screen. On a 500 by 350 screen a 300 by 200 window with a minimum
// of 600 by 400 therefore ends at 500 by 350.
TEST_F(WindowBase, DisplayChangeRepairsOnlyATooShortWindow)
{
    struct Case
    {
        const char* what;
        SIZE before;
        int screenW, screenH;
        SIZE want;
    } cases[] = {
        {"tall enough, though narrow: unchanged", {300, 500}, 1920, 1080, {300, 500}},
        {"too short and narrow: both grow", {300, 200}, 1920, 1080, {600, 400}},
        {"too short, wide enough: only the height", {900, 200}, 1920, 1080, {900, 400}},
        {"a small screen caps the growth", {300, 200}, 500, 350, {500, 350}},
        {"a screen size of 0 leaves that side", {300, 200}, 0, 1080, {300, 400}},
    };
    for (const Case& c : cases)
    {
        XmlWnd wnd(LR"(<SOUI title="w" width="600" height="400" minsize="600,400"><root/></SOUI>)");
        ASSERT_TRUE(wnd.Create());
        SetWindowPos(wnd.m_hWnd, nullptr, 10, 20, c.before.cx, c.before.cy, SWP_NOZORDER | SWP_NOACTIVATE);
        // WM_DISPLAYCHANGE carries the colour depth in wParam, and the screen's width in the low
        // and height in the high word of lParam.
        SendMessageW(wnd.m_hWnd, WM_DISPLAYCHANGE, 32, (static_cast<LPARAM>(c.screenH) << 16) | c.screenW);
        RECT r;
        GetWindowRect(wnd.m_hWnd, &r);
        // A repair changes the size only; the top left corner stays at 10,20.
        EXPECT_EQ(r.left, 10) << c.what;
        EXPECT_EQ(r.top, 20) << c.what;
        EXPECT_EQ(r.right - r.left, c.want.cx) << c.what;
        EXPECT_EQ(r.bottom - r.top, c.want.cy) << c.what;
    }
    // Without a minimum size nothing is repaired.
    XmlWnd free(LR"(<SOUI title="w" width="600" height="400"><root/></SOUI>)");
    ASSERT_TRUE(free.Create());
    SetWindowPos(free.m_hWnd, nullptr, 0, 0, 50, 50, SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(free.m_hWnd, WM_DISPLAYCHANGE, 32, (1080 << 16) | 1920);
    RECT r;
    GetWindowRect(free.m_hWnd, &r);
    EXPECT_EQ(r.right - r.left, 50);
}
