#pragma once
// An owner of tasks that must run on the UI thread. Tasks are posted asynchronously (the caller goes
// on) or synchronously (the caller waits until the task has run) and delivered by
// CMainThreadDispatcher. A task whose owner is gone, or which the owner withdrew, never runs there;
// tasks still pending when the owner is destroyed run on the destroying thread.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

class CMgrMainThreadTask;

// A task object shared with its poster; Run's result is discarded.
class IMainThreadTask
{
public:
    virtual int Run(int arg1, int arg2, int arg3) = 0;
    virtual ~IMainThreadTask() = default;
};

struct MainThreadTaskItem
{
    CMgrMainThreadTask* owner = nullptr;
    std::int32_t kind = 1; // 1: function object, 0: shared object
    std::int32_t taskId = 0;
    std::int32_t arg1 = 0;
    std::int32_t arg2 = 0;
    std::int32_t arg3 = 0;
    std::shared_ptr<IMainThreadTask> object;
    std::function<int(int, int, int)> function;
    bool synchronous = false;

    void Run() const;
};

// Owner and task ids come from this one process-wide counter (the first value is 1).
std::int32_t NextMainThreadTaskId();

class CMgrMainThreadTask
{
public:
    CMgrMainThreadTask();
    virtual ~CMgrMainThreadTask();
    CMgrMainThreadTask(const CMgrMainThreadTask&) = delete;
    CMgrMainThreadTask& operator=(const CMgrMainThreadTask&) = delete;

    std::int32_t GetId() const { return m_id; }
    std::int32_t PostTask(std::function<int(int, int, int)> function, int arg1, int arg2, int arg3,
                          bool synchronous);
    std::int32_t PostTask(std::shared_ptr<IMainThreadTask> object, int arg1, int arg2, int arg3,
                          bool synchronous);
    bool HasTask(std::int32_t taskId);
    void CancelTask(std::int32_t taskId);
    bool RemoveTask(std::int32_t taskId);
    bool ClearTasks();
    std::size_t PendingCount();

    // The owner's maps live in a shared record so that a task running on the UI thread can finish
    // safely even when the task itself (or another thread) destroys the owner meanwhile.
    struct State
    {
        std::mutex lock;
        std::map<std::int32_t, std::unique_ptr<MainThreadTaskItem>> pending;
        std::map<std::int32_t, std::unique_ptr<MainThreadTaskItem>> withdrawn;
        std::condition_variable idle;
        int running = 0; // tasks taken out by the dispatcher and running now
        std::thread::id runner;

        // Takes a pending task out for running; null when it is not pending (withdrawn, removed,
        // already run). Ids are never reused, so a stale message cannot take a newer task.
        std::unique_ptr<MainThreadTaskItem> TakeForRun(std::int32_t taskId);
        void EndRun();
    };
    std::shared_ptr<State> GetState() const { return m_state; }

private:
    std::int32_t Post(std::unique_ptr<MainThreadTaskItem> item);

    std::int32_t m_id;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
