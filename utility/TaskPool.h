#pragma once
// Named tasks run on worker threads of the pool, with a limit on how many run at once.
// A running task can be paused and resumed, and stopped by a request the task honours.
//
// Pausing is cooperative: a paused task waits at its next PausePoint, never at an arbitrary
// place of its work (freezing a thread that holds a lock would stall the whole program).
#include "platform/win/WinTypes.h"
#include "utility/JNVector.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Posted to the notification window when a worker ends and no worker runs any more.
constexpr UINT UM_TASK_POOL_IDLE = WM_USER + 932;
// Posted to the notification window when a worker ends and no worker is left.
constexpr UINT UM_TASK_POOL_NO_WORKER = WM_USER + 933;

class CStateUtil
{
public:
    virtual ~CStateUtil() = default;
    virtual void Set(int word) { m_word = word; }
    virtual void Add(int bits) { m_word |= bits; }
    virtual int Remove(int bits) { return m_word &= ~bits; }
    virtual bool TestAll(int bits) { return (m_word & bits) == bits; }

private:
    int m_word = 0;
};

class ITask
{
public:
    enum State : int
    {
        kNew = 1,
        kStarted = 2,
        kStopRequested = 4,
        kStopped = 8,
        kPauseRequested = 16,
        kPaused = 32,
        kResumeRequested = 64,
        kResumed = 128,
    };

    ITask() = default;
    ITask(const ITask&) = delete;
    ITask& operator=(const ITask&) = delete;
    virtual ~ITask() = default;

    // The task's work, on a worker thread of the pool.
    virtual void Run() = 0;
    // Asks the task to end; Run is expected to return soon after.
    virtual void Stop() = 0;
    virtual bool Stop(int /*value*/) { return true; }

    int GetState() const { return m_state.load(); }
    // True while the task's thread waits at a PausePoint for a resume.
    bool IsWaitingForResume() const { return m_waiting.load(); }

protected:
    // Run calls this where it may safely wait out a pause; it returns at once unless paused.
    void PausePoint();

private:
    friend class CTaskPool;
    std::mutex m_lock; // guards state changes
    std::condition_variable m_resumed;
    std::atomic<int> m_state{kNew};
    std::atomic<bool> m_waiting{false};
    bool m_done = false; // Run has returned; under m_lock
};

class CTaskPool
{
public:
    CTaskPool() = default;
    // A maximum of 0 or less becomes 1.
    explicit CTaskPool(int maxRunning);
    // Stops every task and joins every worker.
    ~CTaskPool();
    CTaskPool(const CTaskPool&) = delete;
    CTaskPool& operator=(const CTaskPool&) = delete;

    // A name already present drops the new task. Unless told not to, starts a worker when
    // fewer than the maximum run.
    void AddTask(const std::wstring& name, std::shared_ptr<ITask> task, bool doNotStart = false);
    void SetMaxRunning(int maxRunning);

    bool Contains(const std::wstring& name);
    std::shared_ptr<ITask> Find(const std::wstring& name);
    std::shared_ptr<ITask> GetAt(int index);
    // The first task, in list order, whose state holds all the bits.
    std::shared_ptr<ITask> FindByState(int bits);
    int GetTaskState(const std::wstring& name); // -1 for an unknown name
    int GetCount();
    // Tasks in the list minus paused workers.
    int GetActiveCount();
    bool Remove(const std::shared_ptr<ITask>& task);
    bool Remove(const std::wstring& name);
    // In ascending name order.
    std::vector<std::wstring> GetNames();
    bool IsBusy(bool countPaused);

    bool Pause(const std::wstring& name);
    void PauseAll();
    bool Resume(const std::wstring& name);
    bool ResumeAll();
    bool Stop(const std::wstring& name);
    bool Stop(const std::wstring& name, int value);
    // With wait, also joins every worker (one debugger line per worker) and empties the list.
    void StopAll(bool wait);
    void StopAll(bool wait, int value);

    void StartWorkers();
    void StartForPending();

    void SetNotifyWnd(HWND hwnd);
    void SetNotifyParam(std::shared_ptr<void> param);

    int GetAliveCount() const { return m_alive.load(); }
    int GetRunningCount() const { return m_running.load(); }
    int GetPausedCount() const { return m_alive.load() - m_running.load(); }
    int GetMaxRunning() const { return m_max.load(); }

private:
    struct Worker
    {
        std::thread thread;
        std::atomic<DWORD> id{0};
        std::atomic<bool> finished{false};
        std::shared_ptr<ITask> task; // the task this worker takes or runs; under the pool lock
    };
    enum StartRule
    {
        kBelowMax,
        kBelowMaxWithPending,
    };

    bool StartWorker(StartRule rule);
    void WorkerProc(Worker* self);
    static void RunGuarded(ITask& task);
    void SetCurrentTask(Worker* self, std::shared_ptr<ITask> task);
    void ReapWorkers();
    void JoinAllWorkers();
    bool HasPendingWork(); // a new task or a resume request; task-list lock inside

    bool RequestPause(ITask& task);
    void CarryOutPause(ITask& task);
    bool RequestResume(ITask& task);
    void CarryOutResume(ITask& task);
    void StopTask(const std::shared_ptr<ITask>& task, const int* value);
    void StopAllTasks(bool wait, const int* value);
    void AfterRun(const std::shared_ptr<ITask>& task);
    void Notify(bool idle, bool noWorker);
    std::vector<std::shared_ptr<ITask>> Snapshot();

    // Lock order: counters before the pool lock, the task list or a task's own lock; a task's
    // lock is taken last and no lock is held while a task runs or stops.
    std::mutex m_poolLock;
    std::vector<std::unique_ptr<Worker>> m_workers;

    std::mutex m_countersLock;
    std::atomic<int> m_alive{0};
    std::atomic<int> m_running{0}; // alive and not paused; counted from the worker's start
    std::atomic<int> m_max{1};
    std::atomic<bool> m_closing{false}; // set by the destructor
    std::atomic<int> m_stopping{0};     // StopAll calls under way: no new task starts meanwhile

    std::mutex m_tasksLock;
    JNVector<std::wstring, std::shared_ptr<ITask>> m_tasks;

    std::mutex m_notifyLock;
    HWND m_notifyWnd = nullptr;
    std::shared_ptr<void> m_notifyParam;
};
