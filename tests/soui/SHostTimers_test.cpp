// Kit timers and the timeline on the hand-run clock: headless, on platform/win windows only.
#include "platform/soui/core/SHostWnd.h"
#include "platform/soui/core/SObjectFactory.h"
#include "platform/soui/res/SUiContext.h"
#include "platform/win/MessageClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

using namespace SOUI;

namespace
{
// Checks how controls, the host itself and timeline handlers get timer ticks, on a clock that
// moves only when a test advances it. Advancing the clock handles nothing by itself; FireDue must
// then take the due messages and dispatch them. Ticks that reach a control are collected in
// g_ticks, timer messages the kit does not handle land in the recording host's own list, and
// timeline frames are counted by handlers. As g_ticks outlives a single test, setup clears it.
std::vector<std::pair<SStringW, WPARAM>> g_ticks; // (control, kit timer id)

class STickCtl : public SWindow
{
public:
    // The same name is used for the element in the XML below, which is how the layout creates this
    // control.
    static const wchar_t* GetClassName() { return L"tickctl"; }
    const wchar_t* GetObjectClass() const override { return GetClassName(); }

protected:
    BOOL ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override
    {
        // The id recorded is the control's own, not a native one, so the control's name is stored
        // with it to tell equal ids apart.
        if (msg == WM_TIMER)
            g_ticks.push_back({GetName(), wParam});
        return SWindow::ProcessSwndMessage(msg, wParam, lParam, result);
    }
};

// A host that records the WM_TIMER ids the kit left to it.
class SRecordingHost : public SHostWnd
{
public:
    std::vector<WPARAM> own;
    BOOL ProcessWindowMessage(HWND h, UINT m, WPARAM w, LPARAM l, LRESULT& r, DWORD id) override
    {
        // The base class goes first, and only messages it declines are recorded; a kit timer
        // showing up in the list would mean it was not routed to its control.
        if (SHostWnd::ProcessWindowMessage(h, m, w, l, r, id))
            return TRUE;
        if (m == WM_TIMER)
            own.push_back(w);
        return FALSE;
    }
};

struct Counter : ITimelineHandler
{
    int frames = 0;
    std::function<void()> onFrame;
    void OnNextFrame() override
    {
        ++frames;
        // The frame is counted before the callback runs, so a handler that unregisters itself
        // still shows this tick.
        if (onFrame)
            onFrame();
    }
};

// Handles what is due now; returns how many WM_TIMER messages there were.
int FireDue()
{
    int timers = 0;
    MSG msg;
    // A null window takes messages for every window of this thread, and the loop ends once nothing
    // more is due.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        // Native timer messages are counted whether or not a control receives them, so a result of
        // 0 shows that no timer fired at all.
        timers += msg.message == WM_TIMER;
        DispatchMessageW(&msg);
    }
    return timers;
}

class KitTimers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The manual clock is set before the host exists, so that no timer starts on real time.
        MessageClock::UseManual();
        SUiContext::Reset();
        SObjectFactory::Get().Register<STickCtl>(1, L"window"); // once per process
        g_ticks.clear();
        SXmlDoc doc;
        ASSERT_TRUE(doc.LoadString(L"<SOUI width=\"200\" height=\"100\"><root>"
                                   L"<tickctl name=\"a\" size=\"10,10\"/><tickctl name=\"b\" size=\"10,10\"/>"
                                   L"</root></SOUI>"));
        ASSERT_TRUE(host.InitFromXml(doc.Root()));
        ASSERT_TRUE(host.CreateEx(nullptr, WS_POPUP, 0, 0, 0, 0, 0));
        a = host.FindChildByName(L"a");
        b = host.FindChildByName(L"b");
        // Handles the messages left from creating the window, so the tests start with an empty
        // queue.
        FireDue();
    }
    void TearDown() override
    {
        // The window goes while the context and the manual clock are still in place; the steady
        // clock returns last.
        host.DestroyWindow();
        SUiContext::Reset();
        MessageClock::UseSteady();
    }
    SRecordingHost host;
    SWindow* a = nullptr;
    SWindow* b = nullptr;
};
} // namespace

TEST_F(KitTimers, ControlsGetTheirOwnIdsOnTheHandRunClock)
{
    ASSERT_TRUE(a->SetTimer(1, 100));
    ASSERT_TRUE(b->SetTimer(1, 250)); // the same id on another control is another timer
    ASSERT_TRUE(b->SetTimer(2, 300));
    using Ticks = std::vector<std::pair<SStringW, WPARAM>>;
    struct Step
    {
        std::uint64_t advance;
        Ticks fired;
    };
    // The steps stop at 99, 100, 200, 250 and 300 ms. The timer of a repeats at 100, 200 and 300;
    // b's first fires at 250 and its second at 300, together with a's third tick.
    const Step steps[] = {
        {99, {}},
        {1, {{L"a", 1}}},
        {100, {{L"a", 1}}},
        {50, {{L"b", 1}}},
        {50, {{L"a", 1}, {L"b", 2}}},
    };
    for (const Step& s : steps)
    {
        g_ticks.clear();
        MessageClock::Advance(s.advance);
        FireDue();
        // Sorting makes the comparison independent of the order in which timers due at the same
        // moment are delivered.
        std::sort(g_ticks.begin(), g_ticks.end());
        EXPECT_EQ(g_ticks, s.fired) << "after " << MessageClock::Now();
    }
    EXPECT_TRUE(host.own.empty());
}

TEST_F(KitTimers, KillStopsOneTimerAndSettingAgainRestartsTheCount)
{
    ASSERT_TRUE(a->SetTimer(1, 100));
    ASSERT_TRUE(a->SetTimer(2, 100));
    MessageClock::Advance(60);
    ASSERT_TRUE(a->SetTimer(1, 100)); // due 100 ms from now, not 40
    EXPECT_TRUE(a->KillTimer(2));
    EXPECT_FALSE(a->KillTimer(2));
    // The clock is at 100, when both first settings would have fired. Timer 2 was killed and timer
    // 1 now runs to 160, so nothing may tick until the next advance of 60.
    MessageClock::Advance(40);
    FireDue();
    EXPECT_TRUE(g_ticks.empty());
    MessageClock::Advance(60);
    FireDue();
    EXPECT_EQ(g_ticks, (std::vector<std::pair<SStringW, WPARAM>>{{L"a", 1}}));
}

TEST_F(KitTimers, TheHostsOwnTimerIdsStayTheHosts)
{
    // The host's native timer and the control's timer share the number 1 on purpose: each tick
    // must reach its own owner, once.
    ASSERT_TRUE(SetTimer(host.m_hWnd, 1, 100, nullptr));
    ASSERT_TRUE(a->SetTimer(1, 100));
    MessageClock::Advance(100);
    FireDue();
    EXPECT_EQ(host.own, (std::vector<WPARAM>{1}));
    EXPECT_EQ(g_ticks, (std::vector<std::pair<SStringW, WPARAM>>{{L"a", 1}}));
}

TEST_F(KitTimers, ADestroyedControlsTimerDiesWithIt)
{
    ASSERT_TRUE(a->SetTimer(1, 100));
    ASSERT_TRUE(host.GetRoot()->DestroyChild(a));
    MessageClock::Advance(100);
    // The count is ignored here because a native message may still arrive for the destroyed
    // control; only the next round must be silent.
    FireDue();
    MessageClock::Advance(100);
    EXPECT_EQ(FireDue(), 0); // killed on its first firing after the control went
    EXPECT_TRUE(g_ticks.empty());
}

TEST_F(KitTimers, AControlOutsideAHostHasNoTimers)
{
    STickCtl loose;
    EXPECT_FALSE(loose.SetTimer(1, 100));
}

TEST_F(KitTimers, TheTimelineTicksEvery10MsOnlyWhileAHandlerIsRegistered)
{
    Counter one, two;
    EXPECT_TRUE(host.RegisterTimelineHandler(&one));
    EXPECT_FALSE(host.RegisterTimelineHandler(&one)); // a repeated registration ticks once
    EXPECT_TRUE(host.RegisterTimelineHandler(&two));
    struct Step
    {
        std::uint64_t advance;
        int one, two;
        std::function<void()> then;
    };
    // Frames fall at 10, 20 and 30 ms. The callback of a step runs after its checks, so removing
    // the second handler at 20 shows at 30, where only the first counts on to 3. With both gone,
    // even 1000 ms adds nothing.
    const Step steps[] = {
        {9, 0, 0, nullptr},
        {1, 1, 1, nullptr},
        {10, 2, 2, [&] { EXPECT_TRUE(host.UnregisterTimelineHandler(&two)); }},
        {10, 3, 2, [&] { EXPECT_TRUE(host.UnregisterTimelineHandler(&one)); }},
        {10, 3, 2, nullptr},
        {1000, 3, 2, nullptr},
    };
    for (const Step& s : steps)
    {
        MessageClock::Advance(s.advance);
        FireDue();
        EXPECT_EQ(one.frames, s.one) << MessageClock::Now();
        EXPECT_EQ(two.frames, s.two) << MessageClock::Now();
        if (s.then)
            s.then();
    }
    EXPECT_FALSE(host.Timers().IsTimelineRunning());
    MessageClock::Advance(1000);
    EXPECT_EQ(FireDue(), 0); // no native timer left behind
    // The handler was already removed in the steps above, so a second removal reports false.
    EXPECT_FALSE(host.UnregisterTimelineHandler(&one));
}

TEST_F(KitTimers, AHandlerMayUnregisterItselfOrAnotherDuringItsTick)
{
    Counter first, second;
    // The first handler removes both while the tick is being handed out. The second, registered
    // later, must then be skipped in that same tick, so its count stays 0.
    first.onFrame = [&]
    {
        host.UnregisterTimelineHandler(&first);
        host.UnregisterTimelineHandler(&second);
    };
    host.RegisterTimelineHandler(&first);
    host.RegisterTimelineHandler(&second);
    MessageClock::Advance(10);
    FireDue();
    EXPECT_EQ(first.frames, 1);
    EXPECT_EQ(second.frames, 0);
    MessageClock::Advance(100);
    // With no handler left, the timer behind the timeline must have stopped too.
    EXPECT_EQ(FireDue(), 0);
}

TEST(KitTimeline, AHandlerRegisteredBeforeTheWindowExistsStartsWithIt)
{
    MessageClock::UseManual();
    SUiContext::Reset();
    {
        // The inner scope destroys the host before the context is reset and the clock is switched
        // back.
        SHostWnd host;
        Counter c;
        EXPECT_TRUE(host.RegisterTimelineHandler(&c));
        // Without a window there is no timer to run on, so the registration is only remembered
        // until the window is created.
        EXPECT_FALSE(host.Timers().IsTimelineRunning());
        SXmlDoc doc;
        ASSERT_TRUE(doc.LoadString(L"<SOUI width=\"20\" height=\"20\"><root/></SOUI>"));
        ASSERT_TRUE(host.InitFromXml(doc.Root()));
        ASSERT_TRUE(host.CreateEx(nullptr, WS_POPUP, 0, 0, 0, 0, 0));
        MessageClock::Advance(10);
        FireDue();
        EXPECT_EQ(c.frames, 1);
        host.DestroyWindow();
        // The handler is still registered; it is the loss of the window that stops the timeline,
        // and the count below stays at 1.
        EXPECT_FALSE(host.Timers().IsTimelineRunning());
        MessageClock::Advance(10);
        FireDue();
        EXPECT_EQ(c.frames, 1);
    }
    SUiContext::Reset();
    MessageClock::UseSteady();
}
