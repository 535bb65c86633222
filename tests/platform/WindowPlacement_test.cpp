/*
 * Checks the emulated window manager: showing, placing, stacking, enabling, focus, capture, key
 * state and monitor lookup. Most tests make windows that log their messages in a shared Recorder,
 * take a mark, make one call, and compare the messages since the mark together with the resulting
 * state. Two tests call from a foreign thread, so the log is read under its mutex. The fixture
 * sets up two monitors and destroys the windows it made; window and monitor state belongs to the
 * process, so it has to be put back after each test.
 */
#include "platform/win/VirtualKeys.h"
#include "platform/win/WinUser.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/UiThread.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

// Found by argument lookup, so at global scope beside RECT.
static bool operator==(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Makes a failed comparison print the four edges instead of raw bytes.
static std::ostream& operator<<(std::ostream& os, const RECT& r)
{
    return os << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
}

namespace
{
RECT WindowRect(HWND h)
{
    // Starts with values that no test expects, so a failed GetWindowRect cannot pass unnoticed.
    RECT r{-1, -1, -1, -1};
    GetWindowRect(h, &r);
    return r;
}

// The placement messages a window saw since `from`, as (message, wParam) pairs.
std::vector<std::pair<UINT, WPARAM>> Placement(Recorder& rec, std::size_t from = 0)
{
    std::vector<std::pair<UINT, WPARAM>> out;
    std::lock_guard<std::mutex> lock(rec.mutex);
    for (std::size_t i = from; i < rec.seen.size(); ++i)
    {
        const UINT m = rec.seen[i].msg;
        // The wParam of a focus message is the handle of the other window, which differs from run
        // to run. It is replaced by 0 so that expected lists can be written out; a test that cares
        // about the handle reads the log directly.
        if (m == WM_SHOWWINDOW || m == WM_SIZE || m == WM_MOVE || m == WM_ACTIVATE || m == WM_SETFOCUS ||
            m == WM_KILLFOCUS || m == WM_ENABLE || m == WM_GETMINMAXINFO)
            out.push_back({m, m == WM_SETFOCUS || m == WM_KILLFOCUS ? 0 : rec.seen[i].wParam});
    }
    return out;
}

// Gives the current length of the log. Passed to Placement as `from`, it leaves out everything
// recorded earlier, such as the messages of window creation.
std::size_t Mark(Recorder& rec)
{
    std::lock_guard<std::mutex> lock(rec.mutex);
    return rec.seen.size();
}

LPARAM Last(Recorder& rec, UINT msg)
{
    std::lock_guard<std::mutex> lock(rec.mutex);
    // Searches from the newest entry back; -1 means that the message never arrived.
    for (auto it = rec.seen.rbegin(); it != rec.seen.rend(); ++it)
        if (it->msg == msg)
            return it->lParam;
    return -1;
}

class WindowPlacement : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The first monitor is primary and loses 40 pixels at the bottom to its work area. The
        // second stands to its right and loses 24 at the top. Different margins show which monitor
        // a result came from.
        MessageCore::SetMonitors({{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}},
                                  {RECT{1920, 0, 3200, 1024}, RECT{1920, 24, 3200, 1024}}});
    }
    void TearDown() override
    {
        for (HWND h : made)
            DestroyWindow(h);
        // Leaves one monitor whose work area is the whole screen, so that later tests in this
        // process do not see the two-monitor layout.
        MessageCore::SetMonitors({{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1080}}});
    }
    // Windows made here are destroyed by TearDown. A test that destroys one itself has to take it
    // out of `made`.
    HWND Make(Recorder* rec, DWORD style, DWORD ex, RECT r, HWND parent = nullptr)
    {
        HWND h = MakeStyledWindow(rec, style, ex, r, parent);
        made.push_back(h);
        return h;
    }
    Recorder rec; // outlives the windows, which TearDown destroys
    std::vector<HWND> made;
};
} // namespace

TEST_F(WindowPlacement, ShowAndHideSendTheirMessagesAndActivate)
{
    HWND h = Make(&rec, WS_POPUP, 0, RECT{100, 50, 500, 350});
    EXPECT_FALSE(IsWindowVisible(h));
    const std::size_t mark = Mark(rec);
    // The return value is the visibility before the call, not whether the call worked.
    EXPECT_FALSE(ShowWindow(h, SW_SHOWNORMAL)) << "it was hidden";
    // The order matters: the window learns its place and size before it is activated, and gets the
    // focus last.
    const std::vector<std::pair<UINT, WPARAM>> shown{
        {WM_SHOWWINDOW, TRUE}, {WM_MOVE, 0}, {WM_SIZE, SIZE_RESTORED}, {WM_ACTIVATE, WA_ACTIVE}, {WM_SETFOCUS, 0}};
    EXPECT_EQ(Placement(rec, mark), shown);
    // Width goes in the low 16 bits and height in the high 16. The rectangle 100,50 to 500,350
    // gives 400 and 300.
    EXPECT_EQ(Last(rec, WM_SIZE), static_cast<LPARAM>(400 | (300 << 16)));
    EXPECT_EQ(Last(rec, WM_MOVE), static_cast<LPARAM>(100 | (50 << 16)));
    EXPECT_TRUE(IsWindowVisible(h));
    EXPECT_EQ(GetActiveWindow(), h);
    EXPECT_EQ(GetFocus(), h);
    EXPECT_EQ(GetForegroundWindow(), h);
    EXPECT_TRUE(GetWindowLongPtrW(h, GWL_STYLE) & WS_VISIBLE);

    const std::size_t again = Mark(rec);
    EXPECT_TRUE(ShowWindow(h, SW_SHOW)) << "already visible";
    EXPECT_TRUE(Placement(rec, again).empty()) << "nothing changed, nothing reported";

    EXPECT_TRUE(ShowWindow(h, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(h));
    // The window has no owner to pass activation to, so no window is active afterwards.
    EXPECT_EQ(GetActiveWindow(), nullptr);
    EXPECT_EQ(GetFocus(), nullptr) << "a hidden window keeps no focus";
    EXPECT_FALSE(ShowWindow(h, SW_HIDE));
}

TEST_F(WindowPlacement, NoActivateShowsLeaveTheActiveWindowAlone)
{
    HWND main = Make(&rec, WS_POPUP, 0, RECT{0, 0, 100, 100});
    // For a popup the last argument names the owner, not a parent, so the rectangle is in screen
    // coordinates.
    HWND tip = Make(&rec, WS_POPUP, WS_EX_TOOLWINDOW, RECT{10, 10, 50, 30}, main);
    ShowWindow(main, SW_SHOWNORMAL);
    for (int cmd : {SW_SHOWNOACTIVATE, SW_SHOWNA})
    {
        // Each command has to start from a hidden window; without this the second pass would find
        // the window already visible and prove nothing.
        ShowWindow(tip, SW_HIDE);
        ShowWindow(tip, cmd);
        EXPECT_TRUE(IsWindowVisible(tip)) << cmd;
        EXPECT_EQ(GetActiveWindow(), main) << cmd;
    }
    // SWP_NOMOVE and SWP_NOSIZE make the four zeros meaningless; without them the window would
    // shrink to nothing at the origin.
    SetWindowPos(tip, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_FALSE(IsWindowVisible(tip));
    EXPECT_EQ(WindowRect(tip), (RECT{10, 10, 50, 30})) << "hiding keeps the place";
}

TEST_F(WindowPlacement, MinimiseMaximiseAndRestoreFollowTheWorkArea)
{
    HWND h = Make(&rec, WS_POPUP | WS_VISIBLE, 0, RECT{100, 100, 500, 400});
    ASSERT_TRUE(IsWindowVisible(h)) << "WS_VISIBLE shows at creation";

    std::size_t mark = Mark(rec);
    ShowWindow(h, SW_MAXIMIZE);
    EXPECT_TRUE(IsZoomed(h));
    EXPECT_EQ(WindowRect(h), (RECT{0, 0, 1920, 1040})) << "the work area, not the screen";
    // The window is asked for its limits before it is moved, since its answer can change the final
    // size.
    EXPECT_EQ(Placement(rec, mark),
              (std::vector<std::pair<UINT, WPARAM>>{{WM_GETMINMAXINFO, 0}, {WM_MOVE, 0}, {WM_SIZE, SIZE_MAXIMIZED}}));

    mark = Mark(rec);
    // The system command must have the same effect as ShowWindow with a minimise command.
    SendMessageW(h, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(IsIconic(h));
    EXPECT_FALSE(IsZoomed(h));
    EXPECT_EQ(Placement(rec, mark), (std::vector<std::pair<UINT, WPARAM>>{{WM_SIZE, SIZE_MINIMIZED},
                                                                          {WM_ACTIVATE, WA_INACTIVE},
                                                                          {WM_KILLFOCUS, 0}}));
    EXPECT_EQ(GetActiveWindow(), nullptr);
    EXPECT_TRUE(GetWindowLongPtrW(h, GWL_STYLE) & WS_MINIMIZE);

    // Restoring takes two steps here. The first undoes the minimising and returns to the maximised
    // state, and the second returns to the rectangle from creation. Both the earlier state and the
    // normal rectangle must therefore survive the minimising.
    ShowWindow(h, SW_RESTORE);
    EXPECT_TRUE(IsZoomed(h)) << "minimised from maximised comes back maximised";
    EXPECT_EQ(Last(rec, WM_SIZE) & 0xFFFF, 1920);
    ShowWindow(h, SW_RESTORE);
    EXPECT_FALSE(IsZoomed(h));
    EXPECT_EQ(WindowRect(h), (RECT{100, 100, 500, 400}));
    EXPECT_EQ(Last(rec, WM_SIZE), static_cast<LPARAM>(400 | (300 << 16)));
}

TEST_F(WindowPlacement, MaximisingUsesTheWindowsMonitorAndItsMinMaxAnswer)
{
    rec.handler = [](HWND, UINT msg, WPARAM, LPARAM lParam, LRESULT& result)
    {
        if (msg != WM_GETMINMAXINFO)
            return false;
        auto* mmi = reinterpret_cast<MINMAXINFO*>(lParam);
        // The structure arrives filled in with the work area size, 1280 by 1000 on the second
        // monitor. Taking 100 off leaves 1180, so the right edge becomes 1920 + 1180 = 3100.
        mmi->ptMaxSize.x -= 100; // a window that keeps a margin on the right
        result = 0;
        return true;
    };
    HWND h = Make(&rec, WS_POPUP | WS_VISIBLE, 0, RECT{2000, 100, 2400, 400});
    ShowWindow(h, SW_MAXIMIZE);
    EXPECT_EQ(WindowRect(h), (RECT{1920, 24, 3100, 1024}));
    RECT desk;
    GetWindowRect(GetDesktopWindow(), &desk);
    EXPECT_EQ(desk, (RECT{0, 0, 1920, 1080})) << "the desktop is the primary screen";
}

TEST_F(WindowPlacement, MovingAMinimisedWindowMovesWhereItIsRestored)
{
    HWND h = Make(&rec, WS_POPUP | WS_VISIBLE, 0, RECT{10, 10, 110, 110});
    ShowWindow(h, SW_MINIMIZE);
    const std::size_t mark = Mark(rec);
    // The window stays minimised, so it reports no move or size now. Only the stored rectangle
    // changes, to 300 + 50 = 350 and 200 + 60 = 260 at the far edges.
    MoveWindow(h, 300, 200, 50, 60, TRUE);
    EXPECT_TRUE(Placement(rec, mark).empty());
    ShowWindow(h, SW_RESTORE);
    EXPECT_EQ(WindowRect(h), (RECT{300, 200, 350, 260}));
}

TEST_F(WindowPlacement, SetWindowPosReportsOnlyWhatChanged)
{
    HWND h = Make(&rec, WS_POPUP | WS_VISIBLE, 0, RECT{0, 0, 200, 100});
    // The rows build on each other, each starting where the last one ended. The first moves the
    // 200 by 100 window to 30,40, giving 230,140. The second keeps that corner and only resizes.
    // The third asks for what is already there, so no message may follow.
    struct Case
    {
        int x, y, cx, cy;
        UINT flags;
        std::vector<std::pair<UINT, WPARAM>> seen;
        RECT after;
    } cases[] = {
        {30, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE, {{WM_MOVE, 0}}, {30, 40, 230, 140}},
        {0, 0, 300, 120, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE, {{WM_SIZE, SIZE_RESTORED}}, {30, 40, 330, 160}},
        {30, 40, 300, 120, SWP_NOZORDER | SWP_NOACTIVATE, {}, {30, 40, 330, 160}},
        {-5, -7, 10, 10, SWP_NOZORDER | SWP_NOACTIVATE, {{WM_MOVE, 0}, {WM_SIZE, SIZE_RESTORED}}, {-5, -7, 5, 3}},
    };
    for (const Case& c : cases)
    {
        const std::size_t mark = Mark(rec);
        EXPECT_TRUE(SetWindowPos(h, nullptr, c.x, c.y, c.cx, c.cy, c.flags));
        EXPECT_EQ(Placement(rec, mark), c.seen) << c.x << "," << c.y;
        EXPECT_EQ(WindowRect(h), c.after);
    }
    // The last move went to -5,-7. As 16-bit values these are 0xFFFB in the low half and 0xFFF9 in
    // the high half, so a reader has to sign-extend each half.
    EXPECT_EQ(Last(rec, WM_MOVE), static_cast<LPARAM>(0xFFF9FFFB)) << "coordinates as signed 16-bit halves";
}

TEST_F(WindowPlacement, ZOrderKeepsTopmostWindowsAndOwnedWindowsOnTop)
{
    const RECT r{0, 0, 10, 10};
    HWND a = Make(&rec, WS_POPUP | WS_VISIBLE, 0, r);
    HWND b = Make(&rec, WS_POPUP | WS_VISIBLE, 0, r);
    HWND dlg = Make(&rec, WS_POPUP | WS_VISIBLE, 0, r, a); // owned by a
    HWND pin = Make(&rec, WS_POPUP | WS_VISIBLE, WS_EX_TOPMOST, r);
    // Lists the test's own windows from top to bottom and drops others that may exist in the
    // process.
    auto order = [&]
    {
        std::vector<HWND> mine;
        for (HWND h : MessageCore::TopLevelZOrder())
            if (h == a || h == b || h == dlg || h == pin)
                mine.push_back(h);
        return mine;
    };
    // Newer windows start above older ones within their band, and the topmost window stands above
    // all normal ones.
    EXPECT_EQ(order(), (std::vector<HWND>{pin, dlg, b, a}));
    SetActiveWindow(a);
    EXPECT_EQ(order(), (std::vector<HWND>{pin, dlg, a, b})) << "an owner raised keeps its dialog above it";
    SetWindowPos(b, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // The window enters the topmost band at its upper end, above the older topmost window.
    EXPECT_EQ(order(), (std::vector<HWND>{b, pin, dlg, a}));
    EXPECT_TRUE(GetWindowLongPtrW(b, GWL_EXSTYLE) & WS_EX_TOPMOST);
    SetActiveWindow(a);
    EXPECT_EQ(order(), (std::vector<HWND>{b, pin, dlg, a})) << "activation never lifts above the topmost band";
    SetWindowPos(b, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // Leaving the topmost band puts the window at the top of the normal band, above the dialog,
    // and not back where it was before.
    EXPECT_EQ(order(), (std::vector<HWND>{pin, b, dlg, a}));
    SetWindowPos(b, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(order(), (std::vector<HWND>{pin, dlg, a, b}));
    EXPECT_EQ(GetWindow(dlg, GW_OWNER), a);

    EXPECT_EQ(WindowFromPoint(POINT{5, 5}), pin);
    ShowWindow(pin, SW_HIDE);
    ShowWindow(dlg, SW_MINIMIZE);
    // With the two upper windows out of the way, `a` comes before `b` in the order, so it takes
    // the point that both contain. The point 50,50 lies outside every 10 by 10 window.
    EXPECT_EQ(WindowFromPoint(POINT{5, 5}), a) << "hidden and minimised windows take no point";
    EXPECT_EQ(WindowFromPoint(POINT{50, 50}), nullptr);
}

TEST_F(WindowPlacement, ChildRectanglesAreRelativeToTheParent)
{
    HWND top = Make(&rec, WS_POPUP, 0, RECT{100, 200, 500, 600});
    HWND child = Make(&rec, WS_CHILD | WS_VISIBLE, 0, RECT{10, 20, 60, 70}, top);
    // The parent's corner 100,200 is added to both corners of the child: 10,20 becomes 110,220 and
    // 60,70 becomes 160,270.
    EXPECT_EQ(WindowRect(child), (RECT{110, 220, 160, 270}));
    RECT client;
    GetClientRect(child, &client);
    EXPECT_EQ(client, (RECT{0, 0, 50, 50}));
    POINT p{5, 5};
    ClientToScreen(child, &p);
    // The child's screen corner is 110,220, so 5,5 maps to 115,225. Seen from the parent, whose
    // left edge is at 100, the same point then has x = 15.
    EXPECT_EQ(p.x, 115);
    EXPECT_EQ(p.y, 225);
    ScreenToClient(top, &p);
    EXPECT_EQ(p.x, 15);
    EXPECT_FALSE(IsWindowVisible(child)) << "its parent is hidden";
    ShowWindow(top, SW_SHOWNA);
    // The child's own WS_VISIBLE never changed; what counts is that its whole chain of parents is
    // visible.
    EXPECT_TRUE(IsWindowVisible(child));
    EXPECT_TRUE(IsChild(top, child));
    EXPECT_EQ(GetWindow(top, GW_CHILD), child);
    for (HWND h : MessageCore::TopLevelZOrder())
        EXPECT_NE(h, child) << "children are not stacked with top-level windows";
}

TEST_F(WindowPlacement, EnablingReportsTheOldStateAndDisablingTakesTheFocus)
{
    HWND h = Make(&rec, WS_POPUP | WS_VISIBLE, 0, RECT{0, 0, 10, 10});
    HWND edit = Make(&rec, WS_CHILD | WS_VISIBLE, 0, RECT{0, 0, 5, 5}, h);
    // SetFocus returns the previous holder. The parent had the focus because it was activated when
    // created visible.
    EXPECT_EQ(SetFocus(edit), h);
    std::size_t mark = Mark(rec);
    EXPECT_FALSE(EnableWindow(h, FALSE)) << "it was enabled";
    // The focus was on the child, not on the disabled window itself. Disabling a parent must also
    // take the focus from its children, and the loss is reported before WM_ENABLE.
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_EQ(Placement(rec, mark), (std::vector<std::pair<UINT, WPARAM>>{{WM_KILLFOCUS, 0}, {WM_ENABLE, FALSE}}));
    EXPECT_FALSE(IsWindowEnabled(h));
    EXPECT_TRUE(GetWindowLongPtrW(h, GWL_STYLE) & WS_DISABLED);
    mark = Mark(rec);
    EXPECT_TRUE(EnableWindow(h, FALSE)) << "already disabled";
    EXPECT_TRUE(Placement(rec, mark).empty()) << "no WM_ENABLE without a change";
    EXPECT_EQ(SetFocus(h), nullptr) << "a disabled window takes no focus";
    EXPECT_EQ(SetActiveWindow(h), nullptr);
    EXPECT_TRUE(EnableWindow(h, TRUE));
    EXPECT_TRUE(IsWindowEnabled(h));
    EXPECT_TRUE(IsWindowEnabled(GetDesktopWindow()));
    // The style given at creation must disable the window without a call to EnableWindow.
    HWND off = Make(&rec, WS_POPUP | WS_DISABLED, 0, RECT{0, 0, 1, 1});
    EXPECT_FALSE(IsWindowEnabled(off));
}

TEST_F(WindowPlacement, FocusMovesWithItsMessagesAndHidingTheActiveWindowActivatesItsOwner)
{
    HWND owner = Make(&rec, WS_POPUP | WS_VISIBLE, 0, RECT{0, 0, 10, 10});
    HWND dlg = Make(&rec, WS_POPUP, 0, RECT{0, 0, 10, 10}, owner);
    HWND edit = Make(&rec, WS_CHILD | WS_VISIBLE, 0, RECT{0, 0, 5, 5}, dlg);
    ShowWindow(dlg, SW_SHOWNORMAL);
    EXPECT_EQ(GetActiveWindow(), dlg);
    const std::size_t mark = Mark(rec);
    EXPECT_EQ(SetFocus(edit), dlg);
    std::vector<Seen> seen;
    {
        // Reads the log directly, because Placement blanks the handles this test is about.
        std::lock_guard<std::mutex> lock(rec.mutex);
        for (std::size_t i = mark; i < rec.seen.size(); ++i)
            if (rec.seen[i].msg == WM_KILLFOCUS || rec.seen[i].msg == WM_SETFOCUS)
                seen.push_back(rec.seen[i]);
    }
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].hwnd, dlg);
    // Each message names the other side: the loser is told who gains the focus, and the gainer is
    // told who lost it.
    EXPECT_EQ(seen[0].wParam, reinterpret_cast<WPARAM>(edit));
    EXPECT_EQ(seen[1].hwnd, edit);
    EXPECT_EQ(seen[1].wParam, reinterpret_cast<WPARAM>(dlg));

    ShowWindow(dlg, SW_HIDE);
    EXPECT_EQ(GetActiveWindow(), owner);
    EXPECT_EQ(GetFocus(), owner);
    DestroyWindow(owner);
    // Destroying the owner takes the dialog and its child with it, so no handle is left for
    // TearDown to destroy.
    made.clear();
    EXPECT_EQ(GetActiveWindow(), nullptr);
    EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(WindowPlacement, CaptureChangesAreAnnounced)
{
    HWND a = Make(&rec, WS_POPUP, 0, RECT{0, 0, 1, 1});
    HWND b = Make(&rec, WS_POPUP, 0, RECT{0, 0, 1, 1});
    EXPECT_EQ(SetCapture(a), nullptr);
    EXPECT_EQ(SetCapture(b), a);
    // The window that loses the capture is told the handle of the new holder in lParam.
    EXPECT_EQ(Last(rec, WM_CAPTURECHANGED), reinterpret_cast<LPARAM>(b));
    EXPECT_TRUE(ReleaseCapture());
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(WindowPlacement, AForeignThreadsCallRunsOnTheOwnerThread)
{
    // Hides the fixture's recorder. It is declared before the thread so that it outlives the
    // window that writes to it.
    Recorder rec;
    HWND h = nullptr;
    DWORD owner = 0;
    {
        UiThread ui;
        // A window belongs to the thread that creates it, so it has to be made inside the UI
        // thread for the calls below to be foreign.
        ui.Run([&] { h = MakeStyledWindow(&rec, WS_POPUP, 0, RECT{0, 0, 50, 50}); });
        owner = ui.ThreadId();
        ASSERT_TRUE(h);
        EXPECT_FALSE(ShowWindow(h, SW_SHOWNOACTIVATE));
        EXPECT_TRUE(SetWindowPos(h, nullptr, 5, 6, 70, 80, SWP_NOZORDER | SWP_NOACTIVATE));
        EXPECT_FALSE(EnableWindow(h, FALSE));
        // The new state can be read straight after the calls, so a foreign call must not return
        // before the owner thread has carried it out. The edges are 5 + 70 = 75 and 6 + 80 = 86.
        EXPECT_EQ(WindowRect(h), (RECT{5, 6, 75, 86}));
        EXPECT_TRUE(IsWindowVisible(h));
        {
            std::lock_guard<std::mutex> lock(rec.mutex);
            for (const Seen& s : rec.seen)
                EXPECT_EQ(s.thread, owner) << "message " << s.msg;
        }
        // Destroyed on its own thread while that thread still runs; the handle is kept to test a
        // call on a dead window.
        ui.Run([&] { DestroyWindow(h); });
    }
    EXPECT_FALSE(ShowWindow(h, SW_SHOW)) << "a window that is gone does nothing";
}

TEST_F(WindowPlacement, AForeignCallAfterTheLoopEndedReturnsAtOnce)
{
    Recorder rec;
    HWND h = nullptr;
    // The first promise tells the test that the window exists and its loop is marked as ended. The
    // second keeps the owner thread alive, with its window, until the foreign calls have returned.
    std::promise<void> made_, release;
    std::thread owner(
        [&]
        {
            h = MakeStyledWindow(&rec, WS_POPUP, 0, RECT{0, 0, 10, 10});
            // This thread handles no messages, so a call handed to it would wait for ever. The
            // mark lets foreign callers give up instead.
            MessageCore::SetLoopEnded(true);
            made_.set_value();
            release.get_future().wait();
            DestroyWindow(h);
        });
    made_.get_future().wait();
    EXPECT_FALSE(SetWindowPos(h, nullptr, 1, 1, 1, 1, SWP_NOZORDER));
    EXPECT_FALSE(ShowWindow(h, SW_SHOW));
    EXPECT_FALSE(IsWindowVisible(h));
    // The owner thread waits for this, so joining it first would never return.
    release.set_value();
    owner.join();
}

TEST(KeyState, DownAndToggleBitsFollowTheReportedTransitions)
{
    // Key states are shared by the whole process, so the toggle bits must start from zero for the
    // table to hold.
    MessageCore::ResetKeyStates();
    // Bit 0x8000 means the key is down, and bit 0x0001 flips on each new press. Caps Lock
    // therefore goes 0x8001, 0x0001, 0x8000, 0x0000 over two presses and releases. VK_SHIFT joins
    // both shift keys: pressing the second while the first is held is no new press, so its toggle
    // bit stays set. The steps run in sequence and depend on the ones before.
    struct Step
    {
        int vk;
        bool down;
        int ask;
        SHORT want;
    } steps[] = {
        {VK_LSHIFT, true, VK_SHIFT, static_cast<SHORT>(0x8001)},
        {VK_RSHIFT, true, VK_SHIFT, static_cast<SHORT>(0x8001)},
        {VK_LSHIFT, false, VK_SHIFT, static_cast<SHORT>(0x8001)}, // the right one still holds it
        {VK_RSHIFT, false, VK_SHIFT, 0x0001},
        {VK_CAPITAL, true, VK_CAPITAL, static_cast<SHORT>(0x8001)},
        {VK_CAPITAL, true, VK_CAPITAL, static_cast<SHORT>(0x8001)}, // auto-repeat toggles nothing
        {VK_CAPITAL, false, VK_CAPITAL, 0x0001},
        {VK_CAPITAL, true, VK_CAPITAL, static_cast<SHORT>(0x8000)},
        {VK_CAPITAL, false, VK_CAPITAL, 0x0000},
        {'A', true, 'A', static_cast<SHORT>(0x8001)},
    };
    for (const Step& s : steps)
    {
        MessageCore::SetKeyDown(s.vk, s.down);
        EXPECT_EQ(GetKeyState(s.ask), s.want) << s.vk << " " << s.down;
    }
    // The down bit is the sign bit of a SHORT, so 0x8001 reads as -32767.
    EXPECT_LT(GetKeyState('A'), 0) << "callers test the sign";
    // Codes outside the key table must read as "up", not reach past its ends.
    EXPECT_EQ(GetKeyState(-1), 0);
    EXPECT_EQ(GetKeyState(300), 0);
    MessageCore::ResetKeyStates();
    EXPECT_EQ(GetKeyState('A'), 0);
}

TEST_F(WindowPlacement, MonitorsAreFoundByRectanglePointAndWindow)
{
    // The second row has 20 of its 300 columns on the first monitor and 280 on the second, so the
    // larger overlap decides. The flags matter only for a rectangle that touches no monitor: they
    // choose none, the primary or the nearest one.
    struct Case
    {
        RECT r;
        DWORD flags;
        int want; // monitor index, -1 none
    } cases[] = {
        {{10, 10, 20, 20}, MONITOR_DEFAULTTONULL, 0},
        {{1900, 10, 2200, 20}, MONITOR_DEFAULTTONULL, 1}, // most of it on the second
        {{5000, 10, 5100, 20}, MONITOR_DEFAULTTONULL, -1},
        {{5000, 10, 5100, 20}, MONITOR_DEFAULTTOPRIMARY, 0},
        {{5000, 10, 5100, 20}, MONITOR_DEFAULTTONEAREST, 1},
        {{-300, -300, -200, -200}, MONITOR_DEFAULTTONEAREST, 0},
    };
    for (const Case& c : cases)
    {
        HMONITOR m = MonitorFromRect(&c.r, c.flags);
        if (c.want < 0)
        {
            EXPECT_EQ(m, nullptr);
            continue;
        }
        // The first member holds the structure's size, which Win32 requires the caller to fill in
        // before the call.
        MONITORINFO mi{sizeof(mi), {}, {}, 0};
        ASSERT_TRUE(GetMonitorInfoW(m, &mi)) << c.r;
        EXPECT_EQ(mi.rcMonitor, MessageCore::GetMonitors()[c.want].area) << c.r;
        EXPECT_EQ(mi.dwFlags, c.want == 0 ? MONITORINFOF_PRIMARY : 0u);
    }
    MONITORINFO mi{sizeof(mi), {}, {}, 0};
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint(POINT{2000, 500}, MONITOR_DEFAULTTONULL), &mi));
    EXPECT_EQ(mi.rcWork, (RECT{1920, 24, 3200, 1024}));
    EXPECT_FALSE(GetMonitorInfoW(nullptr, &mi));
    HWND h = Make(&rec, WS_POPUP, 0, RECT{2500, 100, 2600, 200});
    // The window has never been shown, yet its rectangle still decides its monitor. The 0 is
    // MONITOR_DEFAULTTONULL, and equal handles show that both lookups name the same monitor.
    EXPECT_EQ(MonitorFromWindow(h, MONITOR_DEFAULTTONULL), MonitorFromPoint(POINT{2000, 500}, 0));
}
