/*
 * Checks how tasks travel from any thread to the UI thread, and what becomes of them when their
 * owner or the host window goes away. A CMgrMainThreadTask owns the tasks posted through it; the
 * dispatcher singleton sends messages to the host window, whose handler passes them back to
 * OnHostMessage to be run. Tasks posted without waiting before a host exists are queued until
 * WM_INITDIALOG flushes them. The singleton, its host window and the loop-ended flag are shared by
 * the tests, so each of these has to be put back after use.
 */
#include "utility/MainThreadDispatcher.h"

#include "platform/win/WinUser.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/UiThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace
{
// The test program's main thread is the UI thread: it is the dispatcher's first user.
class UiThreadIsMain : public ::testing::Environment
{
public:
    void SetUp() override { CMainThreadDispatcher::GetInstance(); }
};
// Registered during static initialisation, so its SetUp runs before the first test body can touch
// the dispatcher from another thread. GoogleTest takes ownership of the object.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new UiThreadIsMain);

// A host window wired the way the dialog kit wires its windows to the dispatcher.
class Dispatcher : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(GetCurrentThreadId(), CMainThreadDispatcher::GetInstance().GetUiThreadId());
        host.handler = [](HWND hwnd, UINT msg, WPARAM w, LPARAM l, LRESULT& r)
        {
            // Flushes but does not claim the message: control falls through to the return of false
            // below, so WM_INITDIALOG still gets its normal handling.
            if (msg == WM_INITDIALOG)
                CMainThreadDispatcher::GetInstance().FlushPending();
            if (msg != UM_MAIN_THREAD_TASK)
                return false;
            CMainThreadDispatcher::GetInstance().OnHostMessage(hwnd, msg, w, l);
            r = 0;
            return true;
        };
        hostWnd = MakeWindow(&host);
        ASSERT_TRUE(hostWnd);
    }
    void TearDown() override
    {
        // The dispatcher outlives the fixture, so it must let go of the window before the window
        // is destroyed; otherwise the next test would start with a dead host.
        CMainThreadDispatcher::GetInstance().SetHostWnd(nullptr);
        DestroyWindow(hostWnd);
    }
    // Handles what is already waiting and returns without blocking. Messages sent from other
    // threads are also served inside PeekMessageW.
    static void Drain()
    {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
    // Wakes the UI thread's pump from a worker that has finished.
    static void Nudge(DWORD uiThread) { PostThreadMessageW(uiThread, WM_NULL, 0, 0); }

public:
    Recorder host;
    // Public because the case lambdas in the last test reach it through a Dispatcher reference,
    // which protected access would not allow.
    HWND hostWnd = nullptr;
};

// Records on which thread each run happened.
struct Runs
{
    // Guards seen while tasks may still run. The tests read seen directly once the runs they
    // expect are over.
    std::mutex mutex;
    std::vector<std::pair<int, DWORD>> seen;
    // The callable keeps a pointer to this object, so a Runs has to outlive its tasks. The tests
    // declare it before the owner for that reason: the owner is then destroyed first, and its
    // destructor may still run pending tasks.
    std::function<int(int, int, int)> Task(int tag)
    {
        return [this, tag](int, int, int)
        {
            std::lock_guard<std::mutex> lock(mutex);
            seen.push_back({tag, GetCurrentThreadId()});
            return 0;
        };
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return seen.size();
    }
};

// The second way to post work, as an object instead of a callable. The test keeps its own
// shared_ptr so that it can read the sum after the task has run.
struct SharedTask : IMainThreadTask
{
    std::atomic<int> sum{0};
    int Run(int a, int b, int c) override
    {
        sum += a + b + c;
        return 0;
    }
};
} // namespace

TEST_F(Dispatcher, AsyncTaskBeforeTheHostRunsAfterInitDialog)
{
    Runs runs;
    CMgrMainThreadTask owner;
    auto shared = std::make_shared<SharedTask>();
    std::thread(
        [&]
        {
            owner.PostTask(runs.Task(1), 0, 0, 0, false);
            owner.PostTask(shared, 1, 2, 3, false);
        })
        .join();
    Drain();
    EXPECT_EQ(runs.Count(), 0u);
    CMainThreadDispatcher::GetInstance().SetHostWnd(hostWnd);
    Drain();
    EXPECT_EQ(runs.Count(), 0u) << "queued tasks wait for WM_INITDIALOG";
    // The handler flushes inside this call, but the flushed tasks arrive as messages, so the Drain
    // after it is what runs them.
    SendMessageW(hostWnd, WM_INITDIALOG, 0, 0);
    Drain();
    ASSERT_EQ(runs.Count(), 1u);
    EXPECT_EQ(runs.seen[0].second, GetCurrentThreadId());
    EXPECT_EQ(shared->sum, 6);
    EXPECT_EQ(owner.PendingCount(), 0u);
}

TEST_F(Dispatcher, SyncTaskOnTheUiThreadWithoutHostRunsInsideThePost)
{
    Runs runs;
    CMgrMainThreadTask owner;
    // Waiting here would never end, because the waiting thread is the one that would have to run
    // the task.
    const int id = owner.PostTask(runs.Task(1), 0, 0, 0, true);
    EXPECT_EQ(runs.Count(), 1u);
    EXPECT_FALSE(owner.HasTask(id));
    EXPECT_EQ(owner.PendingCount(), 0u);
}

TEST_F(Dispatcher, SyncTaskFromAWorkerWaitsForTheHostAndRunsOnTheUiThread)
{
    Runs runs;
    CMgrMainThreadTask owner;
    const DWORD ui = GetCurrentThreadId();
    std::atomic<bool> returned{false};
    std::thread worker(
        [&]
        {
            owner.PostTask(runs.Task(1), 0, 0, 0, true);
            EXPECT_EQ(runs.Count(), 1u) << "the post returns only after the task has run";
            returned = true;
            Nudge(ui);
        });
    // The worker may post before or after this line, and both orders must work. No WM_INITDIALOG
    // is sent, so a waiting post does not depend on the flush.
    CMainThreadDispatcher::GetInstance().SetHostWnd(hostWnd);
    // The pump has to come before the join: the worker is blocked until this thread runs its task,
    // so joining first would deadlock.
    EXPECT_TRUE(PumpUntil([&] { return returned.load(); }));
    worker.join();
    ASSERT_EQ(runs.Count(), 1u);
    EXPECT_EQ(runs.seen[0].second, ui);
}

TEST_F(Dispatcher, PostedAndSentTasksFromManyThreadsRunOnTheUiThreadInOrder)
{
    CMainThreadDispatcher::GetInstance().SetHostWnd(hostWnd);
    const DWORD ui = GetCurrentThreadId();
    constexpr int kThreads = 4, kTasks = 50;
    std::vector<std::unique_ptr<Runs>> runs;
    std::vector<std::unique_ptr<CMgrMainThreadTask>> owners;
    for (int t = 0; t < kThreads; ++t)
    {
        // Held by pointer because a Runs contains a mutex and cannot be moved, and because the
        // tasks keep its address while the vector grows.
        runs.push_back(std::make_unique<Runs>());
        owners.push_back(std::make_unique<CMgrMainThreadTask>());
    }
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back(
            [&, t]
            {
                // Every tenth task is sent and waited for, tags 9, 19, 29, 39 and 49, so each
                // worker mixes 45 posted tasks with 5 sent ones.
                for (int i = 0; i < kTasks; ++i)
                    owners[t]->PostTask(runs[t]->Task(i), 0, 0, 0, i % 10 == 9);
                ++finished;
                Nudge(ui);
            });
    EXPECT_TRUE(PumpUntil(
        [&]
        {
            // Finished workers are not enough: a worker's last post can return while its earlier
            // posted tasks still sit in the queue, so the counts are checked as well.
            if (finished < kThreads)
                return false;
            for (auto& r : runs)
                if (r->Count() < kTasks)
                    return false;
            return true;
        }));
    for (auto& w : workers)
        w.join();
    for (int t = 0; t < kThreads; ++t)
    {
        ASSERT_EQ(runs[t]->Count(), static_cast<size_t>(kTasks));
        // Sent tasks may overtake posted ones (sent messages are served first); posted ones keep
        // their order, and each task runs once.
        std::vector<int> posted, all;
        for (auto& [tag, thread] : runs[t]->seen)
        {
            EXPECT_EQ(thread, ui);
            all.push_back(tag);
            if (tag % 10 != 9)
                posted.push_back(tag);
        }
        EXPECT_TRUE(std::is_sorted(posted.begin(), posted.end()));
        std::sort(all.begin(), all.end());
        // Equal tags are neighbours after the sort. Fifty entries without a repeat mean that each
        // tag from 0 to 49 ran once.
        EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
        EXPECT_EQ(owners[t]->PendingCount(), 0u);
    }
}

TEST_F(Dispatcher, WithdrawnTasksAndOtherWindowsRunNothing)
{
    CMainThreadDispatcher::GetInstance().SetHostWnd(hostWnd);
    Runs runs;
    CMgrMainThreadTask owner;
    const int cancelled = owner.PostTask(runs.Task(1), 0, 0, 0, false);
    const int kept = owner.PostTask(runs.Task(2), 0, 0, 0, false);
    owner.CancelTask(cancelled);
    EXPECT_FALSE(owner.HasTask(cancelled));
    EXPECT_TRUE(owner.HasTask(kept));

    // A UM_MAIN_THREAD_TASK for some other window is ignored, whatever it carries.
    Recorder otherRec;
    HWND other = MakeWindow(&otherRec);
    MSG msg;
    // PM_NOREMOVE leaves the message in the queue, so the Drain below still delivers it to the
    // proper window.
    ASSERT_TRUE(PeekMessageW(&msg, hostWnd, UM_MAIN_THREAD_TASK, UM_MAIN_THREAD_TASK, PM_NOREMOVE));
    CMainThreadDispatcher::GetInstance().OnHostMessage(other, msg.message, msg.wParam, msg.lParam);
    // The mirror case: the right window and parameters, but a different message number.
    CMainThreadDispatcher::GetInstance().OnHostMessage(hostWnd, WM_USER, msg.wParam, msg.lParam);
    EXPECT_EQ(runs.Count(), 0u);
    DestroyWindow(other);

    Drain();
    ASSERT_EQ(runs.Count(), 1u);
    EXPECT_EQ(runs.seen[0].first, 2);
    EXPECT_TRUE(owner.RemoveTask(cancelled));
    EXPECT_TRUE(owner.ClearTasks());
}

// A message names its task by the task's id, which is never given again: a stale message of a
// removed task runs nothing, even when a newer task's item took the removed one's memory.
TEST_F(Dispatcher, MessagesNameTheirTaskByItsId)
{
    CMainThreadDispatcher::GetInstance().SetHostWnd(hostWnd);
    std::string order;
    auto task = [&order](char tag) -> std::function<int(int, int, int)>
    {
        return [&order, tag](int, int, int)
        {
            order += tag;
            return 0;
        };
    };
    CMgrMainThreadTask owner;
    const int a = owner.PostTask(task('A'), 0, 0, 0, false);
    const int c = owner.PostTask(task('C'), 0, 0, 0, false);
    ASSERT_TRUE(owner.RemoveTask(a));
    const int b = owner.PostTask(task('B'), 0, 0, 0, false);

    std::vector<MSG> messages;
    MSG msg;
    while (PeekMessageW(&msg, hostWnd, UM_MAIN_THREAD_TASK, UM_MAIN_THREAD_TASK, PM_REMOVE))
        messages.push_back(msg);
    // Removing a task does not withdraw its message, so three messages are found for two remaining
    // tasks.
    ASSERT_EQ(messages.size(), 3u);
    const int named[] = {a, c, b};
    for (size_t i = 0; i < messages.size(); ++i)
    {
        // The message carries two numbers and no pointer: the owner's id in wParam and the task's
        // id in lParam. Both are looked up on arrival, which is how a stale one can be recognised.
        EXPECT_EQ(messages[i].wParam, static_cast<WPARAM>(owner.GetId()));
        EXPECT_EQ(messages[i].lParam, static_cast<LPARAM>(named[i]));
    }
    for (const MSG& m : messages)
        DispatchMessageW(&m);
    EXPECT_EQ(order, "CB");
    // Delivered again, every message is stale.
    for (const MSG& m : messages)
        DispatchMessageW(&m);
    EXPECT_EQ(order, "CB");
}

TEST_F(Dispatcher, DestroyedOwnerRunsItsPendingTasksOnceOnTheDestroyingThread)
{
    CMainThreadDispatcher::GetInstance().SetHostWnd(hostWnd);
    Runs runs;
    auto owner = std::make_unique<CMgrMainThreadTask>();
    owner->PostTask(runs.Task(1), 0, 0, 0, false);
    owner->PostTask(runs.Task(2), 0, 0, 0, false);
    DWORD destroyer = 0;
    std::thread(
        [&]
        {
            destroyer = GetCurrentThreadId();
            // The destructor runs what is still pending, in posting order, on this worker and not
            // on the UI thread.
            owner.reset();
        })
        .join();
    ASSERT_EQ(runs.Count(), 2u);
    EXPECT_EQ(runs.seen[0], std::make_pair(1, destroyer));
    EXPECT_EQ(runs.seen[1], std::make_pair(2, destroyer));
    Drain(); // their messages arrive now and run nothing
    EXPECT_EQ(runs.Count(), 2u);
}

TEST_F(Dispatcher, QueuedTasksOfAGoneOwnerAreDroppedAtFlush)
{
    Runs runs;
    auto gone = std::make_unique<CMgrMainThreadTask>();
    CMgrMainThreadTask alive;
    gone->PostTask(runs.Task(1), 0, 0, 0, false); // queued: no host yet
    alive.PostTask(runs.Task(2), 0, 0, 0, false);
    gone.reset(); // runs its task here and frees it
    ASSERT_EQ(runs.Count(), 1u);
    CMainThreadDispatcher::GetInstance().SetHostWnd(hostWnd);
    SendMessageW(hostWnd, WM_INITDIALOG, 0, 0);
    Drain();
    // One run came from the destructor and one from the flush. A third would mean that the flush
    // had also run the task of the owner that is gone.
    ASSERT_EQ(runs.Count(), 2u);
    EXPECT_EQ(runs.seen[1].first, 2);
    SendMessageW(hostWnd, WM_INITDIALOG, 0, 0); // a second flush has nothing left
    Drain();
    EXPECT_EQ(runs.Count(), 2u);
}

TEST_F(Dispatcher, OwnerAndTaskIdsShareOneCounter)
{
    CMainThreadDispatcher::GetInstance().SetHostWnd(hostWnd);
    CMgrMainThreadTask first;
    std::vector<int> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back(first.PostTask(std::function<int(int, int, int)>(), 0, 0, 0, false));
    CMgrMainThreadTask second;
    // The owner takes a number when it is created and each post takes the next. Three posts after
    // first therefore use +1 to +3, and second gets +4.
    EXPECT_EQ(ids, (std::vector<int>{first.GetId() + 1, first.GetId() + 2, first.GetId() + 3}));
    EXPECT_EQ(second.GetId(), first.GetId() + 4);
    EXPECT_EQ(CMainThreadDispatcher::GetInstance().FindOwner(second.GetId()), &second);
    Drain(); // empty callables run as nothing
    EXPECT_EQ(first.PendingCount(), 0u);
}

// Owners dying on workers while their messages are in flight: every task runs exactly once, on
// the UI thread or on the thread that destroyed its owner, and nothing is touched after it is freed.
TEST_F(Dispatcher, OwnersDyingWhileTheirMessagesAreInFlight)
{
    CMainThreadDispatcher::GetInstance().SetHostWnd(hostWnd);
    const DWORD ui = GetCurrentThreadId();
    // 40 rounds of 8 tasks give 320 counters, one per task; round 2, task 3 uses slot 2 * 8 + 3 =
    // 19.
    constexpr int kRounds = 40, kTasks = 8;
    std::vector<std::atomic<int>> runs(kRounds * kTasks);
    std::atomic<int> finished{0};
    auto worker = std::thread(
        [&]
        {
            for (int r = 0; r < kRounds; ++r)
            {
                auto owner = std::make_unique<CMgrMainThreadTask>();
                for (int i = 0; i < kTasks; ++i)
                {
                    const int slot = r * kTasks + i;
                    // The last task of a round is sent and may overtake the posted ones, so the
                    // owner can be destroyed while their messages are still queued.
                    owner->PostTask([&runs, slot](int, int, int) { return ++runs[slot]; }, 0, 0, 0,
                                    i == kTasks - 1);
                }
                owner.reset();
            }
            finished = 1;
            Nudge(ui);
        });
    EXPECT_TRUE(PumpUntil([&] { return finished.load() == 1; }));
    worker.join();
    Drain();
    for (size_t i = 0; i < runs.size(); ++i)
        EXPECT_EQ(runs[i].load(), 1) << "task " << i;
}

TEST_F(Dispatcher, TaskThatDestroysItsOwnOwner)
{
    CMainThreadDispatcher::GetInstance().SetHostWnd(hostWnd);
    Runs runs;
    // A raw pointer, because the task itself deletes the owner. The destructor must not wait for
    // the running task here: it is called from inside that task and would wait forever.
    auto* owner = new CMgrMainThreadTask;
    owner->PostTask(
        [&](int, int, int)
        {
            delete owner; // runs the other pending task here, once
            return 0;
        },
        0, 0, 0, false);
    owner->PostTask(runs.Task(2), 0, 0, 0, false);
    Drain();
    // The deleting task records nothing, so this single run is the second task, run by the
    // destructor.
    EXPECT_EQ(runs.Count(), 1u);
}

TEST_F(Dispatcher, DestroyingAnOwnerWaitsForItsRunningTask)
{
    CMainThreadDispatcher::GetInstance().SetHostWnd(hostWnd);
    auto owner = std::make_unique<CMgrMainThreadTask>();
    std::promise<void> running, destroyed;
    auto destroyedFuture = destroyed.get_future();
    std::atomic<bool> taskDone{false};
    owner->PostTask(
        [&](int, int, int)
        {
            running.set_value();
            // The destroyer must not get past the destructor while we run: this wait should
            // run out, not see the owner gone.
            EXPECT_EQ(destroyedFuture.wait_for(200ms), std::future_status::timeout);
            taskDone = true;
            return 0;
        },
        0, 0, 0, false);
    // The destroyer waits until the task has started, so the reset falls in the middle of the run.
    // It then reads taskDone, which is true only if the destructor held it back until the task had
    // finished.
    auto destroyer = std::async(std::launch::async,
                                [&]
                                {
                                    running.get_future().wait();
                                    owner.reset();
                                    destroyed.set_value();
                                    return taskDone.load();
                                });
    Drain(); // runs the task, which lets the destroyer start
    ASSERT_EQ(destroyer.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(destroyer.get()) << "the owner was gone while its task still ran";
}

TEST_F(Dispatcher, SyncPostReturnsWhenTheHostCanNeverServeIt)
{
    struct Case
    {
        const char* name;
        // Puts the dispatcher into a state in which no message can be served, before the post is
        // made.
        std::function<void(Dispatcher&)> arrange;
    };
    const Case cases[] = {
        {"host window destroyed",
         [](Dispatcher& f)
         {
             Recorder gone;
             HWND h = MakeWindow(&gone);
             DestroyWindow(h);
             CMainThreadDispatcher::GetInstance().SetHostWnd(h);
             (void)f;
         }},
        {"no host and the UI loop has ended",
         [](Dispatcher&)
         {
             CMainThreadDispatcher::GetInstance().SetHostWnd(nullptr);
             MessageCore::SetLoopEnded(true);
         }},
        {"host alive but the UI loop has ended",
         [](Dispatcher& f)
         {
             CMainThreadDispatcher::GetInstance().SetHostWnd(f.hostWnd);
             MessageCore::SetLoopEnded(true);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.arrange(*this);
        Runs runs;
        auto owner = std::make_unique<CMgrMainThreadTask>();
        // Posted from another thread, because a waiting post on the UI thread without a host would
        // run the task on the spot instead of testing the wait.
        auto posted = std::async(std::launch::async, [&] { owner->PostTask(runs.Task(1), 0, 0, 0, true); });
        ASSERT_EQ(posted.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(runs.Count(), 0u);
        EXPECT_EQ(owner->PendingCount(), 1u) << "the task stays with its owner";
        // The flag is global, so it is cleared before the owner is destroyed and the next case
        // begins.
        MessageCore::SetLoopEnded(false);
        owner.reset();
        EXPECT_EQ(runs.Count(), 1u) << "and runs when the owner goes";
    }
}
