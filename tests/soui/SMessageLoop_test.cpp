/*
 * Runs SMessageLoop on the test's own thread with a recording window and checks which messages it
 * serves, in what order and when it ends. A test on the Loop fixture sets rec.handler, starts
 * things off with a post or a timer and calls Run; the handler then does the work until it calls
 * Quit. Worker threads send or post to the window to check that a nested, waiting or ended loop
 * deals with them. The starvation tests drive their timers from a manual clock and stop after a
 * bounded number of rounds, so that a failure is reported instead of hanging.
 */
#include "platform/soui/core/SMessageLoop.h"
#include "platform/soui/sdl/SdlEventPump.h"
#include "platform/soui/sdl/SdlUiThread.h"
#include "platform/win/MessageClock.h"
#include "tests/support/BlockedThread.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/UiThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using SOUI::SdlEventPump;
using SOUI::SMessageLoop;

namespace
{
constexpr UINT kStartModal = WM_USER + 1;
constexpr UINT kAsk = WM_USER + 2;
constexpr UINT kCount = WM_USER + 3;

class Loop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SdlEventPump::ForThisThread(); // the pump's wake is in place before any worker posts
        int code = 0;
        // Done before the window exists, so that what an earlier test left in the queue is not
        // recorded in rec.
        SMessageLoop::PumpPending(&code);
        hwnd = MakeWindow(&rec);
    }
    void TearDown() override
    {
        DestroyWindow(hwnd);
        // The handlers capture a test's locals by reference, and those are gone by now.
        SdlEventPump::ForThisThread().SetEventHandler(nullptr);
        // Once a loop has ended, a send from another thread returns 0 at once; without this reset
        // the next test would start in that state.
        MessageCore::SetLoopEnded(false);
    }
    Recorder rec;
    HWND hwnd = nullptr;
};

// Returning TRUE stops the message from being dispatched, so the window does not record it, and
// seen tells which loop's filters were asked.
struct Swallow : SOUI::IMessageFilter
{
    UINT msg;
    int seen = 0;
    explicit Swallow(UINT m) : msg(m) {}
    BOOL PreTranslateMessage(MSG* m) override
    {
        if (m->message != msg)
            return FALSE;
        ++seen;
        return TRUE;
    }
};
} // namespace

TEST_F(Loop, AWorkersSendDuringAModalLoopIsServed)
{
    SMessageLoop outer;
    SMessageLoop modal;
    std::thread worker;
    // Starts at -1, so that neither a real answer of 42 nor a 0 for an undelivered send can be
    // there by chance.
    std::atomic<LRESULT> answer{-1};
    std::atomic<bool> servedInModal{false};
    rec.handler = [&](HWND, UINT msg, WPARAM, LPARAM, LRESULT& result)
    {
        // The handler runs inside outer.Run and starts modal.Run on top of it. Only kAsk quits the
        // modal loop with 7, so that code shows the worker's send was delivered while the inner
        // Run was active.
        if (msg == kStartModal)
        {
            worker = std::thread([&] { answer = SendMessageW(hwnd, kAsk, 0, 0); });
            const int code = modal.Run(); // the worker's send must be served in here
            EXPECT_EQ(code, 7);
            outer.Quit(3);
            result = 0;
            return true;
        }
        if (msg == kAsk)
        {
            servedInModal = modal.IsRunning();
            modal.Quit(7);
            result = 42;
            return true;
        }
        return false;
    };
    PostMessageW(hwnd, kStartModal, 0, 0);
    EXPECT_EQ(outer.Run(), 3);
    worker.join();
    EXPECT_EQ(answer.load(), 42);
    EXPECT_TRUE(servedInModal.load());
}

TEST_F(Loop, AQuitEndsOnlyTheInnermostLoopAndFiltersSeeMessagesFirst)
{
    SMessageLoop outer;
    SMessageLoop inner;
    Swallow filterOuter(kCount);
    Swallow filterInner(kCount);
    outer.AddMessageFilter(&filterOuter);
    inner.AddMessageFilter(&filterInner);
    EXPECT_FALSE(inner.AddMessageFilter(&filterInner)) << "once only";
    int innerCode = -1;
    rec.handler = [&](HWND, UINT msg, WPARAM, LPARAM, LRESULT& result)
    {
        if (msg != kStartModal)
            return false;
        // The count is queued before the quit, so the inner loop meets it first and then ends with
        // 5. The count posted before kStartModal went through the outer loop, which leaves one for
        // each filter.
        PostMessageW(hwnd, kCount, 0, 0);
        PostQuitMessage(5);
        innerCode = inner.Run();
        // The dialog passes the quit on to the loop around it.
        PostQuitMessage(innerCode);
        result = 0;
        return true;
    };
    PostMessageW(hwnd, kCount, 0, 0);
    PostMessageW(hwnd, kStartModal, 0, 0);
    EXPECT_EQ(outer.Run(), 5);
    EXPECT_EQ(innerCode, 5);
    EXPECT_EQ(filterOuter.seen, 1);
    EXPECT_EQ(filterInner.seen, 1) << "the inner loop's filters only";
    for (UINT m : rec.Messages())
        EXPECT_NE(m, kCount) << "a filtered message is not dispatched";
    EXPECT_TRUE(outer.RemoveMessageFilter(&filterOuter));
    EXPECT_FALSE(outer.RemoveMessageFilter(&filterOuter));
}

TEST_F(Loop, AWindowDestroyedWithASendPendingAnswersItWithZero)
{
    SMessageLoop loop;
    std::thread worker;
    std::atomic<LRESULT> answer{-1};
    std::atomic<bool> asked{false};
    const unsigned wakes = SdlEventPump::ForThisThread().WakesPushed();
    rec.handler = [&](HWND h, UINT msg, WPARAM, LPARAM, LRESULT& result)
    {
        // The comma expression notes the failure and still yields true, so a kAsk that does arrive
        // counts as handled. Other messages yield false.
        if (msg != kStartModal)
            return msg == kAsk && (ADD_FAILURE() << "a destroyed window's send was delivered", true);
        worker = std::thread(
            [&]
            {
                asked = true;
                answer = SendMessageW(hwnd, kAsk, 0, 0);
            });
        // The send is queued once it has woken the loop; the loop is busy here and does not serve it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // asked is set before the send and shows only that the thread ran, so the wait goes by the
        // wake count. The deadline keeps a missing wake from hanging the test.
        while (SdlEventPump::ForThisThread().WakesPushed() == wakes && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        // The queued send still has its sender waiting; destroying the window is what releases it,
        // with 0.
        DestroyWindow(h);
        loop.Quit(0);
        result = 0;
        return true;
    };
    PostMessageW(hwnd, kStartModal, 0, 0);
    loop.Run();
    worker.join();
    EXPECT_TRUE(asked.load());
    EXPECT_EQ(answer.load(), 0);
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(Loop, ASendAfterTheLoopEndedReturnsZeroAtOnce)
{
    SMessageLoop loop;
    rec.handler = [&](HWND, UINT msg, WPARAM, LPARAM, LRESULT&)
    {
        if (msg == kStartModal)
            loop.Quit(0);
        return false;
    };
    PostMessageW(hwnd, kStartModal, 0, 0);
    loop.Run();
    std::atomic<LRESULT> answer{-1};
    // Nothing pumps messages on this thread during the join, so a send that waited for an answer
    // would never come back.
    std::thread([&] { answer = SendMessageW(hwnd, kAsk, 0, 0); }).join();
    EXPECT_EQ(answer.load(), 0);
    for (UINT m : rec.Messages())
        EXPECT_NE(m, kAsk);
}

TEST_F(Loop, AFloodOfPostsLosesNoInput)
{
    constexpr int kPosts = 100000;
    constexpr int kInputs = 2000;
    const Uint32 inputType = SDL_RegisterEvents(1);
    int inputs = 0;
    int posts = 0;
    SMessageLoop loop;
    // The typist posts once more after its last input, so kPosts + 1 posts arrive in all.
    auto check = [&]
    {
        // Called from both handlers, because either an input or a post may be the last to arrive.
        if (posts == kPosts + 1 && inputs == kInputs)
            loop.Quit(0);
    };
    SdlEventPump::ForThisThread().SetEventHandler(
        [&](const SDL_Event& e)
        {
            if (e.type != inputType)
                return;
            ++inputs;
            check();
        });
    rec.handler = [&](HWND, UINT msg, WPARAM, LPARAM, LRESULT& result)
    {
        if (msg != kCount)
            return false;
        ++posts;
        check();
        result = 0;
        return true;
    };
    const unsigned wakesBefore = SdlEventPump::ForThisThread().WakesPushed();
    std::atomic<int> refused{0};
    std::thread poster(
        [&]
        {
            for (int i = 0; i < kPosts; ++i)
                PostMessageW(hwnd, kCount, 0, 0);
        });
    std::thread typist(
        [&]
        {
            SDL_Event input{};
            input.type = inputType;
            for (int i = 0; i < kInputs; ++i)
                if (SDL_PushEvent(&input) != 1)
                    ++refused;
            PostMessageW(hwnd, kCount, 0, 0);
        });
    // The inputs are queued before the loop takes out the first, while the poster goes on. SDL's
    // queue is bounded, so one wake event for each of 100000 posts could crowd out the 2000
    // inputs.
    typist.join();
    if (refused > 0)
        loop.Quit(0); // they will never all arrive
    loop.Run();
    poster.join();
    EXPECT_EQ(refused.load(), 0) << "SDL's queue overflowed";
    EXPECT_EQ(inputs, kInputs);
    EXPECT_EQ(posts, kPosts + 1);
    EXPECT_LT(SdlEventPump::ForThisThread().WakesPushed() - wakesBefore, static_cast<unsigned>(kPosts))
        << "wakes are coalesced";
}

// Pictures arriving faster than a window composes them keep a paint always waiting: the user's
// input and the window's timers still come between two paints.
TEST_F(Loop, AWindowThatPaintsAllTheTimeStillTakesInputAndTimers)
{
    // Time moves only through Advance, so when the timer falls due depends on the handler and not
    // on the machine's speed.
    MessageClock::UseManual();
    const Uint32 inputType = SDL_RegisterEvents(1);
    int paints = 0;
    bool input = false, timer = false;
    SMessageLoop loop;
    SdlEventPump::ForThisThread().SetEventHandler([&](const SDL_Event& e) { input = input || e.type == inputType; });
    rec.handler = [&](HWND h, UINT msg, WPARAM id, LPARAM, LRESULT& result)
    {
        result = 0;
        if (msg == WM_TIMER && id == 9)
            timer = true;
        else if (msg != WM_PAINT)
            return false;
        else if (++paints == 1)
        {
            // The first paint brings both rivals: an input event, and 50 ms that make timer 9 due.
            // Until both have come, each paint posts the next, so a paint is waiting whenever the
            // loop chooses.
            SDL_Event e{};
            e.type = inputType;
            SDL_PushEvent(&e);
            MessageClock::Advance(50);
        }
        if ((input && timer) || paints == 1000)
            loop.Quit(0);
        else if (msg == WM_PAINT)
            PostMessageW(h, WM_PAINT, 0, 0);
        return true;
    };
    SetTimer(hwnd, 9, 50, nullptr);
    PostMessageW(hwnd, WM_PAINT, 0, 0);
    loop.Run();
    KillTimer(hwnd, 9);
    MessageClock::UseSteady();
    EXPECT_TRUE(input) << "input waited behind " << paints << " paints";
    EXPECT_TRUE(timer) << "the timer waited behind " << paints << " paints";
    EXPECT_LT(paints, 1000);
}

// On a slow machine a short timer (the kit's 10 ms animation tick) is due again by the time its
// handler returns: the windows still paint between two ticks.
TEST_F(Loop, ATimerAlwaysDueStillLetsTheWindowPaint)
{
    MessageClock::UseManual();
    int ticks = 0;
    bool painted = false;
    SMessageLoop loop;
    rec.handler = [&](HWND, UINT msg, WPARAM id, LPARAM, LRESULT& result)
    {
        result = 0;
        if (msg == WM_PAINT)
            painted = true;
        else if (msg == WM_TIMER && id == 9)
        {
            ++ticks;
            MessageClock::Advance(20); // the tick took longer than its period
        }
        else
            return false;
        if (painted || ticks == 1000)
            loop.Quit(0);
        return true;
    };
    SetTimer(hwnd, 9, 10, nullptr);
    // Makes the first tick due before the loop starts, so that it competes with the paint posted
    // next.
    MessageClock::Advance(10);
    PostMessageW(hwnd, WM_PAINT, 0, 0);
    loop.Run();
    KillTimer(hwnd, 9);
    MessageClock::UseSteady();
    EXPECT_TRUE(painted) << "the paint waited behind " << ticks << " ticks";
    EXPECT_LT(ticks, 1000);
}

// A message that posts itself again each time it is handled keeps the queue from ever emptying:
// SDL's input (a request to end among it), a paint and a due timer still come round.
TEST_F(Loop, AMessageThatAlwaysPostsItselfAgainStarvesNeitherInputNorPaintNorTimers)
{
    constexpr int kBound = 20000;
    MessageClock::UseManual();
    const Uint32 inputType = SDL_RegisterEvents(1);
    int posts = 0;
    bool input = false, painted = false, timer = false;
    SMessageLoop loop;
    SdlEventPump::ForThisThread().SetEventHandler([&](const SDL_Event& e) { input = input || e.type == inputType; });
    rec.handler = [&](HWND h, UINT msg, WPARAM id, LPARAM, LRESULT& result)
    {
        result = 0;
        if (msg == WM_PAINT)
            painted = true;
        else if (msg == WM_TIMER && id == 9)
            timer = true;
        else if (msg != kCount)
            return false;
        else if (++posts == 1)
        {
            // Only the first post brings the three rivals, an input, a paint and a due timer;
            // later ones just post themselves again until the three have come or kBound is
            // reached.
            SDL_Event e{};
            e.type = inputType;
            SDL_PushEvent(&e);
            PostMessageW(h, WM_PAINT, 0, 0);
            MessageClock::Advance(50);
        }
        if ((input && painted && timer) || posts == kBound)
            loop.Quit(0);
        else if (msg == kCount)
            PostMessageW(h, kCount, 0, 0);
        return true;
    };
    SetTimer(hwnd, 9, 50, nullptr);
    PostMessageW(hwnd, kCount, 0, 0);
    loop.Run();
    KillTimer(hwnd, 9);
    MessageClock::UseSteady();
    EXPECT_TRUE(input) << "input waited behind " << posts << " posts";
    EXPECT_TRUE(painted) << "the paint waited behind " << posts << " posts";
    EXPECT_TRUE(timer) << "the timer waited behind " << posts << " posts";
    EXPECT_LT(posts, kBound);
}

// A test that waited with PumpUntil leaves the kit's wake in place: a post from another thread
// brings the loop round at once, not only when its next timer is due.
TEST_F(Loop, APostFromAnotherThreadWakesTheLoopAfterAPumpUntil)
{
    ASSERT_TRUE(PumpUntil([] { return true; }));
    using Clock = std::chrono::steady_clock;
    SMessageLoop loop;
    // Enter marks the loop's thread, and WaitUntilAsleep lets the worker post only once that
    // thread sleeps. A post made earlier could be found without a wake and would prove nothing.
    vnsm_test::BlockedThread waiting;
    std::thread worker;
    Clock::time_point posted{};
    Clock::duration took{};
    bool byPost = false;
    rec.handler = [&](HWND h, UINT msg, WPARAM id, LPARAM, LRESULT& result)
    {
        result = 0;
        if (msg == kStartModal)
        {
            // Posted once the loop waits in SDL.
            waiting.Enter();
            worker = std::thread(
                [&]
                {
                    EXPECT_TRUE(waiting.WaitUntilAsleep()) << "the loop never waited";
                    posted = Clock::now();
                    PostMessageW(hwnd, kCount, 0, 0);
                });
        }
        else if (msg == kCount)
        {
            took = Clock::now() - posted;
            byPost = true;
            loop.Quit(0);
        }
        else if (msg == WM_TIMER && id == 9)
        {
            KillTimer(h, 9); // the bound: without the wake, only this brings the loop round
            loop.Quit(0);
        }
        else
            return false;
        return true;
    };
    // Ten seconds on the real clock, far from the one second allowed for the post, so the two ways
    // of waking cannot be confused.
    SetTimer(hwnd, 9, 10000, nullptr);
    PostMessageW(hwnd, kStartModal, 0, 0);
    loop.Run();
    KillTimer(hwnd, 9);
    worker.join();
    EXPECT_TRUE(byPost);
    EXPECT_LT(took, std::chrono::seconds(1)) << "the post waited for the loop's timer";
}

TEST_F(Loop, TheWaitEndsForTheNextTimer)
{
    SMessageLoop loop;
    rec.handler = [&](HWND h, UINT msg, WPARAM id, LPARAM, LRESULT& result)
    {
        if (msg != WM_TIMER || id != 9)
            return false;
        KillTimer(h, 9);
        loop.Quit(11);
        result = 0;
        return true;
    };
    // No message is posted, so Run returns only if its wait is cut to the 20 ms of this timer.
    SetTimer(hwnd, 9, 20, nullptr);
    EXPECT_EQ(loop.Run(), 11) << "nothing else wakes the loop";
}

TEST(SdlUiThreadDeathTest, AVideoCallOffTheUiThreadStopsTheProgram)
{
    // This style runs the child process from the start of the program instead of forking in the
    // middle, which suits a test that starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Release drops whatever claim was there before, so that Claim gives the role to this thread.
    SOUI::SdlUiThread::Release();
    SOUI::SdlUiThread::Claim();
    SOUI::SdlUiThread::Assert("SDL_ShowWindow"); // the UI thread passes
    // The join keeps the child process waiting until the other thread has hit the assertion.
    EXPECT_DEATH(std::thread([] { SOUI::SdlUiThread::Assert("SDL_ShowWindow"); }).join(),
                 "SDL_ShowWindow off the UI thread");
}
