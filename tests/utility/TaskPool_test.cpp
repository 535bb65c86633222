/*
 * Tests CTaskPool together with the state that an ITask shares with it. AddTask lists a task by
 * name, a worker takes it and runs it, and the name leaves the list when the task ends; GetCount
 * looks at the list, GetAliveCount at the workers. A gated ProbeTask holds a worker at a known
 * point, so a test can act on the pool, release the task and wait for an event instead of
 * sleeping. Concurrency measures how many tasks overlap, and ThreadCount shows whether the workers
 * were joined. Tasks still held when a pool goes are ended by its destructor.
 */
#include "utility/TaskPool.h"

#include "platform/win/DebugOutput.h"
#include "platform/win/WinUser.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/TestEvent.h"
#include "tests/support/UiThread.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <random>

#include <atomic>
#include <ios>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

using TestMedia::TestEvent;

namespace
{
// The directory has one numeric entry for each thread of the process; skipping names that begin
// with a dot leaves out "." and "..". The result is 0 if it cannot be opened.
int ThreadCount()
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task"))
    {
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                ++count;
        closedir(dir);
    }
    return count;
}

// A sanitizer may start a helper thread of its own with the first thread a program makes
// (ThreadSanitizer does): one thread made and joined first keeps it out of the counts above.
class FirstThreadMadeEarly : public ::testing::Environment
{
public:
    // The join matters: a thread still running could be counted before a test and be gone after
    // it.
    void SetUp() override { std::thread([] {}).join(); }
};
// Registered while static objects are initialised, before the tests run. GoogleTest takes
// ownership of the object, so nothing deletes it here.
const auto* const g_firstThread = ::testing::AddGlobalTestEnvironment(new FirstThreadMadeEarly);

// Counts tasks that run at the same time, across all tasks of a test.
struct Concurrency
{
    // Raised by Enter and lowered by Leave, so a task must call both.
    std::atomic<int> now{0};
    std::atomic<int> peak{0};
    void Enter()
    {
        const int n = ++now;
        // Raises peak without a lock. A failed exchange loads the current peak into p: with n = 2
        // and another thread storing 3 first, p becomes 3 and the loop ends without lowering the
        // peak.
        int p = peak;
        while (n > p && !peak.compare_exchange_weak(p, n))
        {
        }
    }
    void Leave() { --now; }
};

// A task that records its runs and, when gated, waits in Run until released or stopped.
class ProbeTask : public ITask
{
public:
    // With a null pointer the task is not counted. A gated task keeps its worker until Release or
    // a stop.
    explicit ProbeTask(Concurrency* c = nullptr, bool gated = false) : m_concurrency(c), m_gated(gated) {}

    void Run() override
    {
        ++runs;
        // Not atomic: it is written before started and finished are set, so a test may read it
        // after waiting for either.
        thread = std::this_thread::get_id();
        if (m_concurrency)
            m_concurrency->Enter();
        started.Set();
        if (m_gated)
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The condition is checked under the lock, so a Release or Stop that comes before this
            // wait is not lost.
            m_cv.wait(lock, [&] { return m_release || m_stop; });
        }
        // The lock has been given up by now. Otherwise Stop would block on m_mutex for as long as
        // the task is paused.
        if (m_pauseAfterRelease)
            PausePoint();
        // Leaving before finished is set lets a test that has seen the event rely on the lowered
        // count.
        if (m_concurrency)
            m_concurrency->Leave();
        finished.Set();
    }
    void Stop() override
    {
        ++stops;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_cv.notify_all();
    }
    // Counts through the other Stop, so stops rises by one for each request whichever overload is
    // called.
    bool Stop(int value) override
    {
        stopValue = value;
        Stop();
        return true;
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_release = true;
        m_cv.notify_all();
    }
    // Sets a plain bool that Run reads on the worker, so call it before the task is added or at
    // least before it is released.
    void PauseAfterRelease() { m_pauseAfterRelease = true; }

    std::atomic<int> runs{0};
    std::atomic<int> stops{0};
    std::atomic<int> stopValue{0};
    std::thread::id thread;
    TestEvent started;
    TestEvent finished;

private:
    // Not owned; the counter must outlive the task's run.
    Concurrency* m_concurrency;
    bool m_gated;
    bool m_pauseAfterRelease = false;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_release = false;
    bool m_stop = false;
};

// Waits until the pool has no task left and no worker running.
bool WaitDrained(CTaskPool& pool)
{
    // Both parts are needed. The list can be empty while a worker is still on its way out, and
    // there can be no worker while a held task is still listed.
    return TestMedia::WaitUntil([&] { return pool.GetCount() == 0 && pool.GetAliveCount() == 0; });
}
} // namespace

TEST(CStateUtil, SetsAddsRemovesAndTests)
{
    CStateUtil s;
    // No bits are asked for, so even an empty state passes.
    EXPECT_TRUE(s.TestAll(0));
    EXPECT_FALSE(s.TestAll(1));
    s.Set(5);
    // 5 and 2 give 7 (101 and 010 make 111); removing 4 leaves 3, which Remove returns.
    s.Add(2);
    EXPECT_TRUE(s.TestAll(7));
    EXPECT_EQ(s.Remove(4), 3);
    EXPECT_FALSE(s.TestAll(4));
}

TEST(CTaskPool, MaximumOfZeroOrLessMeansOne)
{
    // The pool can thus always run something; a maximum of 0 would leave its tasks waiting for
    // good.
    for (int given : {0, -3, 1})
        EXPECT_EQ(CTaskPool(given).GetMaxRunning(), 1) << given;
    EXPECT_EQ(CTaskPool().GetMaxRunning(), 1);
    EXPECT_EQ(CTaskPool(4).GetMaxRunning(), 4);
}

TEST(CTaskPool, DuplicateNameIsDroppedAndTasksRunOneAfterAnotherOnOneWorker)
{
    // Each test here makes its pool on the heap: ThreadSanitizer forgets the locks of freed memory
    // but not those of a stack frame, so two tests' pools at one stack address would merge their
    // lock orders into a cycle that no single pool takes.
    auto owned = std::make_unique<CTaskPool>();
    CTaskPool& pool = *owned;
    // Gated, so it occupies the only worker while the list is examined.
    auto first = std::make_shared<ProbeTask>(nullptr, true);
    auto second = std::make_shared<ProbeTask>();
    auto duplicate = std::make_shared<ProbeTask>();
    pool.AddTask(L"first", first);
    pool.AddTask(L"second", second);
    // The name is still listed, so the earlier task stays and this one is dropped without a run.
    pool.AddTask(L"first", duplicate);
    EXPECT_EQ(pool.GetCount(), 2);
    EXPECT_EQ(pool.GetNames(), (std::vector<std::wstring>{L"first", L"second"}));

    ASSERT_TRUE(first->started.Wait());
    EXPECT_EQ(pool.GetTaskState(L"second"), ITask::kNew) << "waits while the first runs";
    EXPECT_EQ(pool.GetAliveCount(), 1);
    first->Release();
    ASSERT_TRUE(second->finished.Wait());
    ASSERT_TRUE(WaitDrained(pool));
    EXPECT_EQ(first->thread, second->thread) << "one worker ran both";
    EXPECT_EQ(duplicate->runs, 0);
    // A name that is not listed has the state -1.
    EXPECT_EQ(pool.GetTaskState(L"first"), -1);
}

TEST(CTaskPool, DoNotStartWaitsForALaterAdd)
{
    auto owned = std::make_unique<CTaskPool>();
    CTaskPool& pool = *owned;
    auto held = std::make_shared<ProbeTask>();
    // The third argument puts the task on the list without starting a worker for it.
    pool.AddTask(L"held", held, true);
    EXPECT_EQ(pool.GetAliveCount(), 0) << "no worker was started";
    EXPECT_EQ(pool.GetTaskState(L"held"), ITask::kNew);
    EXPECT_FALSE(pool.IsBusy(true));

    auto next = std::make_shared<ProbeTask>();
    // An ordinary add starts a worker, and that worker serves the held task as well.
    pool.AddTask(L"next", next);
    ASSERT_TRUE(held->finished.Wait());
    ASSERT_TRUE(next->finished.Wait());
    ASSERT_TRUE(WaitDrained(pool));
}

TEST(CTaskPool, NeverRunsMoreThanTheMaximum)
{
    Concurrency c;
    auto owned = std::make_unique<CTaskPool>(2);
    CTaskPool& pool = *owned;
    std::vector<std::shared_ptr<ProbeTask>> tasks;
    for (int i = 0; i < 5; ++i)
    {
        tasks.push_back(std::make_shared<ProbeTask>(&c, true));
        pool.AddTask(L"t" + std::to_wstring(i), tasks.back());
    }
    EXPECT_LE(pool.GetAliveCount(), 2) << "workers counted from their start";
    // Release running tasks one at a time; at each step exactly the maximum runs.
    for (int done = 0; done < 5; ++done)
    {
        // With done from 0 to 3 two tasks run, and at 4 only the last one is left. The tasks not
        // yet started are 5 - done - expect, so 3 at first and 0 from done = 3 on.
        const int expect = std::min(2, 5 - done);
        // The finished task has already left the count, so reaching the value again means that the
        // next task has really entered.
        ASSERT_TRUE(TestMedia::WaitUntil([&] { return c.now == expect; })) << c.now;
        int newOnes = 0;
        for (auto& t : tasks)
            newOnes += t->GetState() == ITask::kNew;
        EXPECT_EQ(newOnes, 5 - done - expect);
        // Picks one task that is inside its gate and releases only that one, so the count falls by
        // one in each step.
        for (auto& t : tasks)
            if (t->started.IsSet() && !t->finished.IsSet())
            {
                t->Release();
                ASSERT_TRUE(t->finished.Wait());
                break;
            }
    }
    ASSERT_TRUE(WaitDrained(pool));
    // An exact peak shows two things: the limit was reached and it was not passed.
    EXPECT_EQ(c.peak, 2);
    for (auto& t : tasks)
        EXPECT_EQ(t->runs, 1);
}

TEST(CTaskPool, ConcurrentAddsRunEveryTaskOnceWithinTheLimit)
{
    // Taken before the pool and the adding threads exist, to compare with the count after all are
    // gone.
    const int before = ThreadCount();
    Concurrency c;
    std::vector<std::shared_ptr<ProbeTask>> tasks;
    // These tasks are not gated and end quickly, so workers run out of work while adds still
    // arrive. A task added at that moment must not be left without a worker.
    for (int i = 0; i < 80; ++i)
        tasks.push_back(std::make_shared<ProbeTask>(&c));
    {
        // The inner scope destroys the pool before the threads are counted again.
        auto owned = std::make_unique<CTaskPool>(3);
        CTaskPool& pool = *owned;
        std::vector<std::thread> adders;
        for (int a = 0; a < 4; ++a)
            adders.emplace_back(
                [&, a]
                {
                    // Thread a adds every fourth task from a on, 20 in all, so each task is added
                    // once.
                    for (int i = a; i < 80; i += 4)
                        pool.AddTask(L"task" + std::to_wstring(i), tasks[static_cast<size_t>(i)]);
                });
        for (auto& t : adders)
            t.join();
        // Every pending task is served without another add to wake the pool.
        for (auto& t : tasks)
            ASSERT_TRUE(t->finished.Wait());
        ASSERT_TRUE(WaitDrained(pool));
    }
    EXPECT_LE(c.peak, 3);
    for (auto& t : tasks)
        EXPECT_EQ(t->runs, 1);
    EXPECT_EQ(ThreadCount(), before) << "every worker joined";
}

TEST(CTaskPool, StopBeforeStartRemovesTheTaskButStillStopsIt)
{
    auto owned = std::make_unique<CTaskPool>();
    CTaskPool& pool = *owned;
    auto running = std::make_shared<ProbeTask>(nullptr, true);
    auto waiting = std::make_shared<ProbeTask>();
    pool.AddTask(L"running", running);
    pool.AddTask(L"waiting", waiting);
    ASSERT_TRUE(running->started.Wait());

    // The task has not run, yet it is told to stop with the value 7; something waiting for its end
    // could otherwise wait in vain.
    EXPECT_TRUE(pool.Stop(L"waiting", 7));
    EXPECT_FALSE(pool.Contains(L"waiting"));
    EXPECT_EQ(waiting->stops, 1);
    EXPECT_EQ(waiting->stopValue, 7);
    // The mask looks at two bits at once: kStopped must be set and kNew cleared.
    EXPECT_EQ(waiting->GetState() & (ITask::kNew | ITask::kStopped), ITask::kStopped);

    // Needs no Release: the stop itself opens the gate, and the task leaves the list when Run
    // returns.
    EXPECT_TRUE(pool.Stop(L"running"));
    ASSERT_TRUE(running->finished.Wait()) << "the task honours its stop";
    ASSERT_TRUE(WaitDrained(pool));
    EXPECT_EQ(waiting->runs, 0);
    EXPECT_FALSE(pool.Stop(L"gone"));
}

TEST(CTaskPool, PausedTaskLetsOthersRunAndGoesOnAfterResume)
{
    auto owned = std::make_unique<CTaskPool>();
    CTaskPool& pool = *owned;
    auto paused = std::make_shared<ProbeTask>(nullptr, true);
    paused->PauseAfterRelease();
    auto other = std::make_shared<ProbeTask>();
    pool.AddTask(L"paused", paused);
    // Waiting here makes sure that Pause meets a task that has started; one that has not is
    // treated differently.
    ASSERT_TRUE(paused->started.Wait());
    pool.AddTask(L"other", other);

    // This only asks for the pause. The task is still in its gate and stops at PausePoint once it
    // is released.
    ASSERT_TRUE(pool.Pause(L"paused"));
    EXPECT_TRUE(pool.GetTaskState(L"paused") & ITask::kPaused);
    EXPECT_FALSE(pool.Pause(L"paused")) << "already paused";
    paused->Release();
    ASSERT_TRUE(TestMedia::WaitUntil([&] { return paused->IsWaitingForResume(); }));
    // The maximum is one, so this can happen only if the paused task gives its place to another
    // worker.
    ASSERT_TRUE(other->finished.Wait()) << "the other task ran while the first was paused";
    EXPECT_FALSE(paused->finished.IsSet());
    // The other task and its worker are gone; the paused task keeps both its list entry and its
    // thread.
    ASSERT_TRUE(TestMedia::WaitUntil([&] { return pool.GetCount() == 1 && pool.GetAliveCount() == 1; }));
    // The argument decides whether a paused task counts as busy.
    EXPECT_TRUE(pool.IsBusy(true));
    EXPECT_FALSE(pool.IsBusy(false));
    EXPECT_EQ(pool.GetActiveCount(), 0) << "one task left, and its worker is paused";

    ASSERT_TRUE(pool.Resume(L"paused"));
    ASSERT_TRUE(paused->finished.Wait());
    ASSERT_TRUE(WaitDrained(pool));
    EXPECT_EQ(paused->runs, 1);
    EXPECT_EQ(other->runs, 1);
}

TEST(CTaskPool, PauseBeforeStartKeepsTheTaskUntilResumed)
{
    auto owned = std::make_unique<CTaskPool>();
    CTaskPool& pool = *owned;
    auto blocker = std::make_shared<ProbeTask>(nullptr, true);
    auto later = std::make_shared<ProbeTask>();
    pool.AddTask(L"blocker", blocker);
    pool.AddTask(L"later", later);
    ASSERT_TRUE(blocker->started.Wait());
    // The result is false but the call still has an effect: the task is passed over until Resume.
    EXPECT_FALSE(pool.Pause(L"later")) << "a task that has not started is held back, not paused";
    blocker->Release();
    ASSERT_TRUE(blocker->finished.Wait());
    // The worker finds nothing it may run and ends, although one task is still listed.
    ASSERT_TRUE(TestMedia::WaitUntil([&] { return pool.GetAliveCount() == 0; }));
    EXPECT_EQ(later->runs, 0);
    EXPECT_EQ(pool.GetCount(), 1);

    // No worker is left by now, so Resume has to start one itself.
    ASSERT_TRUE(pool.Resume(L"later"));
    ASSERT_TRUE(later->finished.Wait());
    ASSERT_TRUE(WaitDrained(pool));
}

TEST(CTaskPool, DestructionStopsEveryTaskAndJoinsEveryWorker)
{
    const int before = ThreadCount();
    std::vector<std::wstring> lines;
    std::mutex linesLock;
    // The sink refers to locals and is called from other threads, so it takes a lock and is
    // replaced before lines is read without one.
    auto previous = DebugOutput::SetSink(
        [&](const std::wstring& line)
        {
            std::lock_guard<std::mutex> lock(linesLock);
            lines.push_back(line);
        });
    auto a = std::make_shared<ProbeTask>(nullptr, true);
    auto b = std::make_shared<ProbeTask>(nullptr, true);
    b->PauseAfterRelease();
    auto c = std::make_shared<ProbeTask>(nullptr, true);
    auto never = std::make_shared<ProbeTask>();
    {
        auto owned = std::make_unique<CTaskPool>(2);
        CTaskPool& pool = *owned;
        pool.AddTask(L"a", a);
        pool.AddTask(L"b", b);
        // The pool's two places go to a and b. Pausing b frees one for c, which could not start
        // otherwise.
        ASSERT_TRUE(a->started.Wait());
        ASSERT_TRUE(b->started.Wait());
        ASSERT_TRUE(pool.Pause(L"b"));
        b->Release();
        ASSERT_TRUE(TestMedia::WaitUntil([&] { return b->IsWaitingForResume(); }));
        pool.AddTask(L"c", c); // runs beside a, since b is paused
        ASSERT_TRUE(c->started.Wait());
        pool.AddTask(L"never", never, true);
        // Three workers exist, for a, b and c, but the one of the paused b does not count as
        // running.
        EXPECT_EQ(pool.GetAliveCount(), 3);
        EXPECT_EQ(pool.GetRunningCount(), 2);
    }
    DebugOutput::SetSink(previous);
    // Each task is stopped exactly once, including the one that no worker ever took.
    for (const auto& t : {a, b, c, never})
        EXPECT_EQ(t->stops, 1);
    EXPECT_EQ(never->runs, 0);
    EXPECT_TRUE(a->finished.IsSet());
    EXPECT_TRUE(b->finished.IsSet()) << "a paused task is resumed to end";
    EXPECT_TRUE(c->finished.IsSet());
    EXPECT_EQ(ThreadCount(), before);
    // One line for each of the three live workers; the task that never ran adds none.
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& line : lines)
    {
        EXPECT_EQ(line.rfind(L"线程取消： id ", 0), 0u) << line;
        EXPECT_EQ(line.back(), L'\n');
    }
}

TEST(CTaskPool, DestructionStopsATaskRemovedFromTheListWhileItRuns)
{
    for (const bool paused : {false, true})
    {
        SCOPED_TRACE(paused ? "paused" : "running");
        auto task = std::make_shared<ProbeTask>(nullptr, true);
        if (paused)
            task->PauseAfterRelease();
        // Shared between the test and the destroying thread, so that pool and event still exist if
        // the test gives up and returns first.
        struct Teardown
        {
            std::unique_ptr<CTaskPool> pool = std::make_unique<CTaskPool>();
            TestEvent done;
        };
        auto teardown = std::make_shared<Teardown>();
        CTaskPool& pool = *teardown->pool;
        pool.AddTask(L"t", task);
        ASSERT_TRUE(task->started.Wait());
        if (paused)
        {
            ASSERT_TRUE(pool.Pause(L"t"));
            task->Release();
            ASSERT_TRUE(TestMedia::WaitUntil([&] { return task->IsWaitingForResume(); }));
        }
        // The name leaves the list while the task runs on. The pool must still know the task
        // through its worker, or its destructor would wait for a thread that nobody stops.
        ASSERT_TRUE(pool.Remove(L"t"));
        EXPECT_EQ(pool.GetCount(), 0);

        // Destroyed on a thread of its own, so that a pool that never ends fails the test
        // instead of hanging it.
        std::thread destroyer(
            [teardown]
            {
                teardown->pool.reset();
                teardown->done.Set();
            });
        if (!teardown->done.Wait())
        {
            // Destroying a std::thread that is still joinable ends the whole program, so it is let
            // go before FAIL returns.
            destroyer.detach();
            FAIL() << "the pool waits for a task it never stopped";
        }
        destroyer.join();
        EXPECT_EQ(task->stops, 1);
        EXPECT_TRUE(task->finished.IsSet());
    }
}

TEST(CTaskPool, PostsIdleAndNoWorkerToTheNotifyWindow)
{
    Recorder rec;
    UiThread ui;
    HWND hwnd = nullptr;
    TestEvent both;
    // Signals on the later of the two messages, so that both have been recorded when the test goes
    // on.
    rec.handler = [&](HWND, UINT msg, WPARAM, LPARAM, LRESULT&)
    {
        if (msg == UM_TASK_POOL_NO_WORKER)
            both.Set();
        return false;
    };
    // A window belongs to the thread that creates it, and only that thread may destroy it, so both
    // happen on the UI thread.
    ASSERT_TRUE(ui.Run([&] { hwnd = MakeWindow(&rec); }));
    auto param = std::make_shared<int>(42);
    {
        auto owned = std::make_unique<CTaskPool>();
        CTaskPool& pool = *owned;
        // Window and parameter are set before the add, as the one short task could otherwise end
        // before the pool knows whom to tell.
        pool.SetNotifyWnd(hwnd);
        pool.SetNotifyParam(param);
        auto task = std::make_shared<ProbeTask>();
        pool.AddTask(L"one", task);
        ASSERT_TRUE(both.Wait());
        const auto seen = rec.From(UM_TASK_POOL_IDLE);
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].msg, UM_TASK_POOL_IDLE);
        EXPECT_EQ(seen[1].msg, UM_TASK_POOL_NO_WORKER);
        for (const auto& s : seen)
        {
            // wParam is the bare address of the parameter and lParam that of the pool; the
            // messages themselves keep neither alive.
            EXPECT_EQ(s.wParam, reinterpret_cast<WPARAM>(param.get()));
            EXPECT_EQ(s.lParam, reinterpret_cast<LPARAM>(&pool));
        }

        // A window that is gone receives nothing and the pool goes on.
        ASSERT_TRUE(ui.Run([&] { DestroyWindow(hwnd); }));
        auto next = std::make_shared<ProbeTask>();
        pool.AddTask(L"two", next);
        ASSERT_TRUE(next->finished.Wait());
        ASSERT_TRUE(WaitDrained(pool));
    }
    // Still the two messages of the first task: the second one and the end of the pool have added
    // none.
    EXPECT_EQ(rec.From(UM_TASK_POOL_IDLE).size(), 2u);
}

namespace
{
// Works in small steps and may be paused between them.
class SteppingTask : public ITask
{
public:
    void Run() override
    {
        ++runs;
        // A pause is taken up at the next step and a stop ends the loop, so a request can arrive
        // at any point of the run.
        for (int i = 0; i < 50 && !m_stop; ++i)
        {
            PausePoint();
            std::this_thread::yield();
        }
    }
    void Stop() override { m_stop = true; }

    std::atomic<int> runs{0};

private:
    std::atomic<bool> m_stop{false};
};
} // namespace

TEST(CTaskPool, MixedRequestsFromManyThreadsLeaveTheCountsBalanced)
{
    // Pauses, resumes and stops race with tasks that end by themselves; whatever the order,
    // once everything is resumed every task ends and no worker stays counted.
    for (int round = 0; round < 40; ++round)
    {
        std::mutex madeLock;
        std::vector<std::shared_ptr<SteppingTask>> made;
        // The maximum goes through 1, 2 and 3 from round to round.
        auto owned = std::make_unique<CTaskPool>(1 + round % 3);
        CTaskPool& pool = *owned;
        std::vector<std::thread> callers;
        for (int a = 0; a < 3; ++a)
            callers.emplace_back(
                [&, a]
                {
                    // A fixed seed for each round and thread, 15 for round 2 and thread 1, repeats
                    // the same requests in every run; only their interleaving varies.
                    std::mt19937 random(static_cast<unsigned>(round * 7 + a));
                    for (int i = 0; i < 40; ++i)
                    {
                        // 120 requests share 20 names, so adds hit names in use and other requests
                        // hit names that are not listed.
                        const std::wstring name = L"t" + std::to_wstring(random() % 20);
                        switch (random() % 6)
                        {
                        case 0:
                        case 1:
                        {
                            auto task = std::make_shared<SteppingTask>();
                            {
                                std::lock_guard<std::mutex> lock(madeLock);
                                // Recorded before the add and even if the add is then dropped as a
                                // duplicate, so the later check covers that case too.
                                made.push_back(task);
                            }
                            // About one add in four asks for no worker.
                            pool.AddTask(name, task, random() % 4 == 0);
                            break;
                        }
                        case 2:
                            pool.Pause(name);
                            break;
                        case 3:
                            pool.Resume(name);
                            break;
                        case 4:
                            pool.Stop(name);
                            break;
                        default:
                            pool.ResumeAll();
                            break;
                        }
                    }
                });
        for (auto& c : callers)
            c.join();
        // The order counts: first paused and held-back tasks are let go, then workers are started
        // for tasks added without one. Without the second call such tasks might stay listed and
        // the wait below would fail.
        pool.ResumeAll();
        pool.StartForPending();
        ASSERT_TRUE(WaitDrained(pool)) << "round " << round << ": " << pool.GetCount() << " tasks left";
        EXPECT_EQ(pool.GetRunningCount(), 0) << "round " << round;
        // At most one run, not exactly one: a duplicate, or a task stopped before its start, never
        // runs.
        for (const auto& task : made)
            EXPECT_LE(task->runs, 1) << "round " << round;
    }
}

TEST(CTaskPool, ATaskThatThrowsEndsAloneAndTheNextOneRuns)
{
    struct Throwing : ITask
    {
        // Chooses between an exception derived from std::exception and a plain int, which only a
        // catch-all handler takes. Either would end the program if it left the worker's thread
        // function.
        explicit Throwing(bool standard) : standard(standard) {}
        void Run() override
        {
            if (standard)
                throw std::ios_base::failure("basic_filebuf::underflow error reading the file");
            throw 42;
        }
        void Stop() override {}
        bool standard;
    };
    // With a maximum of one the tasks run in the order added, so the third can finish only if the
    // pool got past both exceptions.
    CTaskPool pool(1);
    auto after = std::make_shared<ProbeTask>();
    pool.AddTask(L"a", std::make_shared<Throwing>(true));
    pool.AddTask(L"b", std::make_shared<Throwing>(false));
    pool.AddTask(L"c", after);
    ASSERT_TRUE(after->finished.Wait());
    ASSERT_TRUE(WaitDrained(pool));
    EXPECT_EQ(after->runs, 1);
    EXPECT_FALSE(pool.Contains(L"a")) << "a task ended by its exception leaves the list";
}
