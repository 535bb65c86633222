/*
 * Checks posting, sending between threads, nested loops, timeouts and quitting through the Win32
 * message calls and MessageCore. A message is handled on the thread that owns its window, so
 * RemoteWindow creates and destroys its window on a UiThread, and a Recorder notes what arrives
 * and lets a handler answer. Promises bring the threads into a known order, and an empty ui.Run
 * serves as a barrier behind work queued earlier. The ended mark and the wake handler outlast the
 * call that sets them, so tests reset them before they finish.
 */
#include "platform/win/MessageClock.h"
#include "platform/win/WinUser.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/UiThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace
{
// A window created on a UiThread, destroyed there at the end.
struct RemoteWindow
{
    // A reference, so the UiThread must be declared before the RemoteWindow and thus be destroyed
    // after it: the destructor still runs work on that thread.
    UiThread& ui;
    Recorder rec;
    HWND hwnd = nullptr;

    explicit RemoteWindow(UiThread& thread) : ui(thread)
    {
        ui.Run([this] { hwnd = MakeWindow(&rec); });
    }
    ~RemoteWindow()
    {
        // Run waits for the destruction, and members go after the destructor's body, so the window
        // is gone before the recorder it points to.
        ui.Run([this] { DestroyWindow(hwnd); });
    }
};

// Drains the calling thread's queue without waiting.
int Pump()
{
    // Counts the dispatched messages. A quit message ends the draining and is not counted.
    int n = 0;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        if (msg.message == WM_QUIT)
            break;
        DispatchMessageW(&msg);
        ++n;
    }
    return n;
}
} // namespace

TEST(MessageCore, PostsAndSendsFromOtherThreadsArriveInOrder)
{
    UiThread ui;
    RemoteWindow win(ui);
    // Answers the sent message with ten times its wParam. Posted ones return false and are still
    // recorded, which the check of their order relies on.
    win.rec.handler = [](HWND, UINT msg, WPARAM w, LPARAM, LRESULT& r)
    {
        if (msg == WM_USER + 2)
        {
            r = static_cast<LRESULT>(w * 10);
            return true;
        }
        return false;
    };
    constexpr int kPerThread = 200;
    auto producer = [&](LPARAM who)
    {
        for (int i = 0; i < kPerThread; ++i)
        {
            ASSERT_TRUE(PostMessageW(win.hwnd, WM_USER + 1, static_cast<WPARAM>(i), who));
            // True for i = 0, 50, 100 and 150, so each producer sends four times, which makes the
            // eight sends expected at the end.
            if (i % 50 == 0)
            {
                EXPECT_EQ(SendMessageW(win.hwnd, WM_USER + 2, static_cast<WPARAM>(i), who), i * 10);
            }
        }
    };
    std::thread a(producer, 1), b(producer, 2);
    a.join();
    b.join();
    ui.Run([] {}); // everything posted before this has been handled

    // The next number expected from each sender, indexed by lParam. The senders are 1 and 2, so
    // slot 0 stays unused.
    std::vector<int> next(3, 0);
    int sends = 0;
    for (const Seen& s : win.rec.From(WM_USER))
    {
        EXPECT_EQ(s.thread, ui.ThreadId());
        if (s.msg == WM_USER + 2)
        {
            ++sends;
            continue;
        }
        ASSERT_EQ(s.msg, WM_USER + 1u);
        // How the two producers interleave is left open; what must hold is that each one's posts
        // arrive as 0, 1, 2 and so on. A lost or doubled post breaks the sequence.
        EXPECT_EQ(s.wParam, static_cast<WPARAM>(next[s.lParam]++)) << "sender " << s.lParam;
    }
    EXPECT_EQ(next[1], kPerThread);
    EXPECT_EQ(next[2], kPerThread);
    EXPECT_EQ(sends, 8);
}

TEST(MessageCore, SendOnOwnerThreadIsADirectCall)
{
    Recorder rec;
    HWND hwnd = MakeWindow(&rec);
    ASSERT_TRUE(hwnd);
    rec.handler = [](HWND, UINT msg, WPARAM, LPARAM, LRESULT& r)
    {
        r = 77;
        return msg == WM_USER;
    };
    // This thread runs no message loop, so a send that was queued instead of called directly would
    // never be answered.
    EXPECT_EQ(SendMessageW(hwnd, WM_USER, 0, 0), 77);
    EXPECT_FALSE(PeekMessageW(nullptr, nullptr, 0, 0, PM_NOREMOVE));
    DestroyWindow(hwnd);
}

TEST(MessageCore, NestedLoopServesSendsFromOtherThreads)
{
    UiThread ui;
    RemoteWindow win(ui);
    std::promise<void> inNested;
    std::atomic<bool> nestedDone{false};
    // The first message opens a modal-style loop; the send arrives while it runs.
    win.rec.handler = [&](HWND, UINT msg, WPARAM, LPARAM, LRESULT& r)
    {
        if (msg == WM_USER + 1)
        {
            // Signalled just before the nested loop starts. A send that comes in between waits in
            // the queue and is served by that loop.
            inNested.set_value();
            r = MessageCore::RunMessageLoop();
            nestedDone = true;
            return true;
        }
        if (msg == WM_USER + 2)
        {
            // The flag is set once the nested loop has returned, so 42 proves that the nested loop
            // served the send; the outer loop would have answered -1.
            r = nestedDone ? -1 : 42;
            PostQuitMessage(5); // ends only the nested loop
            return true;
        }
        return false;
    };
    ASSERT_TRUE(PostMessageW(win.hwnd, WM_USER + 1, 0, 0));
    ASSERT_EQ(inNested.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_EQ(SendMessageW(win.hwnd, WM_USER + 2, 0, 0), 42);
    ASSERT_TRUE(ui.Run([] {})); // the outer loop still runs after the nested one ended
    EXPECT_TRUE(nestedDone);
    // The end of a nested loop must not mark the whole thread as ended, or later sends to it would
    // be answered with zero.
    EXPECT_FALSE(MessageCore::IsLoopEnded(ui.ThreadId()));
}

TEST(MessageCore, ThreadsSendingToEachOtherDoNotDeadlock)
{
    UiThread left, right;
    RemoteWindow a(left), b(right);
    // Each handler sends to the other thread's window before answering.
    a.rec.handler = [&](HWND, UINT msg, WPARAM w, LPARAM, LRESULT& r)
    {
        if (msg != WM_USER)
            return false;
        // Each hop adds one and the hop with w = 0 answers 1, so a start at 6 returns 7. The chain
        // comes back to this thread while its own send is still waiting, so a waiting sender has
        // to serve incoming sends.
        r = w == 0 ? 1 : 1 + SendMessageW(b.hwnd, WM_USER, w - 1, 0);
        return true;
    };
    b.rec.handler = [&](HWND, UINT msg, WPARAM w, LPARAM, LRESULT& r)
    {
        if (msg != WM_USER)
            return false;
        r = w == 0 ? 1 : 1 + SendMessageW(a.hwnd, WM_USER, w - 1, 0);
        return true;
    };
    // Both chains start from threads of their own, so each UI thread can be waiting for the other
    // at the same moment.
    auto fromA = std::async(std::launch::async, [&] { return SendMessageW(a.hwnd, WM_USER, 6, 0); });
    auto fromB = std::async(std::launch::async, [&] { return SendMessageW(b.hwnd, WM_USER, 5, 0); });
    ASSERT_EQ(fromA.wait_for(10s), std::future_status::ready);
    ASSERT_EQ(fromB.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(fromA.get(), 7);
    EXPECT_EQ(fromB.get(), 6);
}

TEST(MessageCore, SendsThatCanNeverBeServedReturnAtOnce)
{
    struct Case
    {
        const char* name;
        std::function<HWND(UiThread&, Recorder&)> setup; // returns the target window
    };
    const Case cases[] = {
        {"destroyed window",
         [](UiThread& ui, Recorder& rec)
         {
             HWND h = nullptr;
             ui.Run(
                 [&]
                 {
                     h = MakeWindow(&rec);
                     // The handle is kept after the window is gone, and the thread itself goes on
                     // running.
                     DestroyWindow(h);
                 });
             return h;
         }},
        {"owner's loop declared ended",
         [](UiThread& ui, Recorder& rec)
         {
             HWND h = nullptr;
             ui.Run(
                 [&]
                 {
                     h = MakeWindow(&rec);
                     // The window still exists here; the mark alone must make a send to it return.
                     MessageCore::SetLoopEnded(true);
                 });
             return h;
         }},
        {"owner thread exited",
         [](UiThread&, Recorder& rec)
         {
             HWND h = nullptr;
             // The thread creates the window and exits without ever running a loop, and join makes
             // sure it is gone before the send.
             std::thread([&] { h = MakeWindow(&rec); }).join();
             return h;
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        UiThread ui;
        Recorder rec;
        HWND target = c.setup(ui, rec);
        ASSERT_TRUE(target);
        // The handler would answer 9, so the zero below shows that it did not run.
        rec.handler = [](HWND, UINT, WPARAM, LPARAM, LRESULT& r)
        {
            r = 9;
            return true;
        };
        auto sent = std::async(std::launch::async, [&] { return SendMessageW(target, WM_USER, 0, 0); });
        ASSERT_EQ(sent.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(sent.get(), 0);
        // Starts at a value other than zero to show that a failed call writes the result as well.
        DWORD_PTR result = 5;
        EXPECT_EQ(SendMessageTimeoutW(target, WM_USER, 0, 0, SMTO_NORMAL, 10000, &result), 0);
        EXPECT_EQ(result, 0u);
        EXPECT_TRUE(rec.From(WM_USER).empty());
        ui.Run([] { MessageCore::SetLoopEnded(false); });
    }
}

TEST(MessageCore, SendWaitingWhenTheLoopEndsOrTheWindowGoesIsAnsweredWithZero)
{
    struct Case
    {
        const char* name;
        std::function<void(HWND)> end; // run on the owner thread while the send waits
        bool loopEnded;
    };
    const Case cases[] = {
        {"owner declares its loop ended", [](HWND) { MessageCore::SetLoopEnded(true); }, true},
        // The owner does not pump again before it waits for the sender (as when it joins the
        // sender's thread after destroying the window): the answer must not need another pump.
        {"owner destroys the window", [](HWND h) { DestroyWindow(h); }, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        UiThread ui;
        RemoteWindow win(ui);
        // busy tells that the owner sits in its handler, queued that the send has reached its
        // queue, and release lets the owner end the loop or the window. In this order the send is
        // surely waiting when its target goes.
        std::promise<void> busy, queued, release;
        auto released = release.get_future().share();
        std::once_flag once;
        std::shared_future<LRESULT> sent;
        std::atomic<bool> answeredBeforePump{false};
        // The UI thread is busy in a handler when the send arrives, then ends what served it and
        // waits for the sender without handling another message.
        ui.Post(
            [&]
            {
                // The wake handler runs when an item is queued. A later item would run it again,
                // and a second set_value on a promise throws, hence the call_once.
                MessageCore::SetWakeHandler([&] { std::call_once(once, [&] { queued.set_value(); }); });
                busy.set_value();
                released.wait();
                c.end(win.hwnd);
                // The test thread assigns sent before it sets release, so the assignment is
                // complete when the owner reads it here. The wait can succeed only if the sender
                // is answered while the owner is still inside this block.
                answeredBeforePump = sent.wait_for(10s) == std::future_status::ready;
                MessageCore::SetWakeHandler(nullptr);
            });
        ASSERT_EQ(busy.get_future().wait_for(10s), std::future_status::ready);
        sent = std::async(std::launch::async, [&] { return SendMessageW(win.hwnd, WM_USER, 0, 0); }).share();
        ASSERT_EQ(queued.get_future().wait_for(10s), std::future_status::ready);
        release.set_value();
        // The limit is longer than the owner's ten seconds, so an answer that does need another
        // pump shows up as answeredBeforePump being false and not as a timeout here.
        ASSERT_EQ(sent.wait_for(20s), std::future_status::ready);
        EXPECT_EQ(sent.get(), 0);
        EXPECT_EQ(MessageCore::IsLoopEnded(ui.ThreadId()), c.loopEnded);
        // Run also waits for the posted block to finish, so answeredBeforePump has its final value
        // when it is checked next.
        ui.Run([] { MessageCore::SetLoopEnded(false); });
        EXPECT_TRUE(answeredBeforePump);
        EXPECT_TRUE(win.rec.From(WM_USER).empty());
    }
}

TEST(MessageCore, SendTimeoutGivesUpOnABusyOwnerAndReportsTheAnswerOtherwise)
{
    UiThread ui;
    RemoteWindow win(ui);
    win.rec.handler = [](HWND, UINT msg, WPARAM w, LPARAM, LRESULT& r)
    {
        r = static_cast<LRESULT>(w + 1);
        return msg == WM_USER;
    };
    DWORD_PTR result = 0;
    EXPECT_NE(SendMessageTimeoutW(win.hwnd, WM_USER, 41, 0, SMTO_BLOCK, 10000, &result), 0);
    EXPECT_EQ(result, 42u);

    std::promise<void> busy, release;
    auto released = release.get_future().share();
    // Holds the owner inside a posted block, so it cannot take the send below before the 30
    // milliseconds are over.
    ui.Post(
        [&]
        {
            busy.set_value();
            released.wait();
        });
    ASSERT_EQ(busy.get_future().wait_for(10s), std::future_status::ready);
    result = 7;
    EXPECT_EQ(SendMessageTimeoutW(win.hwnd, WM_USER, 1, 0, SMTO_NORMAL, 30, &result), 0);
    EXPECT_EQ(result, 0u);
    release.set_value();
    // A send the owner had not taken when the time ran out is withdrawn: it is never delivered,
    // so a handler never reads data the sender has since freed.
    ui.Run([] {});
    // The one recorded message is the first send, the one answered with 42.
    EXPECT_EQ(win.rec.From(WM_USER).size(), 1u);

    // A send the owner is already handling when the time runs out runs to its end.
    std::promise<void> handling, finish;
    auto finished = finish.get_future().share();
    std::atomic<bool> completed{false};
    win.rec.handler = [&](HWND, UINT msg, WPARAM, LPARAM, LRESULT& r)
    {
        if (msg != WM_USER + 1)
            return false;
        handling.set_value();
        finished.wait();
        completed = true;
        r = 5;
        return true;
    };
    auto late = std::async(std::launch::async,
                           [&]
                           {
                               DWORD_PTR answer = 9;
                               const LRESULT ok =
                                   SendMessageTimeoutW(win.hwnd, WM_USER + 1, 0, 0, SMTO_NORMAL, 30, &answer);
                               return ok == 0 && answer == 0;
                           });
    // Shows that the owner took the message before the time ran out, which sets this case apart
    // from the withdrawn send above.
    ASSERT_EQ(handling.get_future().wait_for(10s), std::future_status::ready);
    // finish is still unset, so the sender must come back while the handler is running. The
    // handler completes only after the next step.
    ASSERT_EQ(late.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(late.get());
    finish.set_value();
    ui.Run([] {});
    EXPECT_TRUE(completed);
}

TEST(MessageCore, WakeHandlerRunsForEveryQueuedItem)
{
    UiThread ui;
    RemoteWindow win(ui);
    std::atomic<int> wakes{0};
    ui.Run([&] { MessageCore::SetWakeHandler([&] { ++wakes; }); });
    PostMessageW(win.hwnd, WM_USER, 0, 0);
    PostThreadMessageW(ui.ThreadId(), WM_USER + 1, 0, 0);
    SendMessageW(win.hwnd, WM_USER + 2, 0, 0);
    // One wake each for the window post, the thread post and the send from another thread.
    EXPECT_EQ(wakes.load(), 3);
    // The handler refers to the local counter, which is destroyed before win and ui are, and win's
    // destructor still runs work on that thread.
    ui.Run([] { MessageCore::SetWakeHandler(nullptr); });
}

TEST(MessageCore, PostsToGoneTargetsFail)
{
    Recorder rec;
    HWND hwnd = MakeWindow(&rec);
    ASSERT_TRUE(PostMessageW(hwnd, WM_USER, 1, 0));
    DestroyWindow(hwnd);
    EXPECT_FALSE(PostMessageW(hwnd, WM_USER, 2, 0));
    EXPECT_EQ(Pump(), 0) << "a message posted before the window went is dropped with it";

    DWORD gone = 0;
    // The id is used after the join, so it names a thread that has surely ended; such a thread
    // also counts as one whose loop has ended.
    std::thread([&] { gone = GetCurrentThreadId(); }).join();
    EXPECT_FALSE(PostThreadMessageW(gone, WM_USER, 0, 0));
    EXPECT_TRUE(MessageCore::IsLoopEnded(gone));
}

TEST(MessageCore, QuitEndsTheInnermostLoopAfterPostedMessages)
{
    Recorder rec;
    HWND hwnd = MakeWindow(&rec);
    int innerCode = -1;
    rec.handler = [&](HWND, UINT msg, WPARAM, LPARAM, LRESULT&)
    {
        if (msg == WM_USER + 1)
        {
            // This post comes before the quit, so the inner loop handles it first and then returns
            // 3. That quit is used up by then, and a second one with code 4 is needed to end the
            // outer loop.
            PostMessageW(hwnd, WM_USER + 2, 0, 0);
            PostQuitMessage(3);
            innerCode = MessageCore::RunMessageLoop();
            PostQuitMessage(4);
        }
        return false;
    };
    PostMessageW(hwnd, WM_USER + 1, 0, 0);
    EXPECT_EQ(MessageCore::RunMessageLoop(), 4);
    EXPECT_EQ(innerCode, 3);
    ASSERT_EQ(rec.From(WM_USER).size(), 2u);
    EXPECT_EQ(rec.From(WM_USER)[1].msg, WM_USER + 2) << "posted before the quit, so handled before it";
    // Later tests may run on this same thread, and with the ended mark set, sends to its windows
    // from other threads would be answered with zero.
    MessageCore::SetLoopEnded(false);
    DestroyWindow(hwnd);
}

TEST(MessageCore, PeekFiltersAndKeepsWhatItOnlyLooksAt)
{
    Recorder rec;
    HWND a = MakeWindow(&rec), b = MakeWindow(&rec);
    PostMessageW(a, WM_USER + 1, 0, 0);
    PostMessageW(b, WM_USER + 2, 0, 0);
    PostMessageW(nullptr, WM_USER + 3, 0, 0);
    struct Case
    {
        // A window limits the search to its own messages, null accepts what belongs to any window
        // or to none, and -1 accepts just those posted without a window.
        HWND filter;
        // With both bounds 0 the message number is not filtered.
        UINT lo, hi;
        UINT removeFlags;
        bool found;
        UINT message;
    };
    // The rows work on one queue in turn, so their order matters. The first two look without
    // removing, the third takes the message without a window and the fourth finds it gone. The
    // fifth matches nothing and must remove nothing although it asks to. The last three take
    // WM_USER + 1 and WM_USER + 2 in the order they were posted and then find the queue empty.
    const Case cases[] = {
        {b, 0, 0, PM_NOREMOVE, true, WM_USER + 2},
        {nullptr, WM_USER + 2, WM_USER + 3, PM_NOREMOVE, true, WM_USER + 2},
        {reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE, true, WM_USER + 3},
        {reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE, false, 0},
        {nullptr, WM_USER + 5, WM_USER + 9, PM_REMOVE, false, 0},
        {nullptr, 0, 0, PM_REMOVE, true, WM_USER + 1},
        {nullptr, 0, 0, PM_REMOVE, true, WM_USER + 2},
        {nullptr, 0, 0, PM_REMOVE, false, 0},
    };
    for (const Case& c : cases)
    {
        MSG msg{};
        EXPECT_EQ(PeekMessageW(&msg, c.filter, c.lo, c.hi, c.removeFlags) != FALSE, c.found);
        if (c.found)
        {
            EXPECT_EQ(msg.message, c.message);
        }
    }
    DestroyWindow(a);
    DestroyWindow(b);
}
