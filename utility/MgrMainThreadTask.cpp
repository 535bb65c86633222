/*
 * Keeps posted tasks in the owner's pending map until one thread claims them. Post stores the item
 * and hands its id to the dispatcher, which later calls TakeForRun, runs the item without the
 * state's lock and then calls EndRun. Whoever takes an item out of the map owns it, so it cannot
 * run twice. The destructor unregisters, waits for a running task and then runs what is left
 * itself.
 */
#include "utility/MgrMainThreadTask.h"

#include "utility/MainThreadDispatcher.h"

#include <atomic>
#include <vector>

void MainThreadTaskItem::Run() const
{
    // An empty function or a null object is skipped without a call.
    if (kind == 1)
    {
        if (function)
            function(arg1, arg2, arg3);
    }
    else if (object)
    {
        object->Run(arg1, arg2, arg3);
    }
}

std::int32_t NextMainThreadTaskId()
{
    static std::atomic<std::int32_t> counter{0};
    return ++counter;
}

std::unique_ptr<MainThreadTaskItem> CMgrMainThreadTask::State::TakeForRun(std::int32_t taskId)
{
    std::lock_guard<std::mutex> guard(lock);
    auto it = pending.find(taskId);
    if (it == pending.end())
        return nullptr;
    std::unique_ptr<MainThreadTaskItem> taken = std::move(it->second);
    pending.erase(it);
    // Counted under the same lock as the removal, so the destructor sees the task either as
    // pending or as running, never as neither.
    ++running;
    runner = std::this_thread::get_id();
    return taken;
}

void CMgrMainThreadTask::State::EndRun()
{
    std::lock_guard<std::mutex> guard(lock);
    --running;
    // Wakes a destructor that waits for running to reach 0.
    idle.notify_all();
}

CMgrMainThreadTask::CMgrMainThreadTask() : m_id(NextMainThreadTaskId())
{
    CMainThreadDispatcher::GetInstance().RegisterOwner(this, true);
}

CMgrMainThreadTask::~CMgrMainThreadTask()
{
    // Must come first: the dispatcher looks owners up under its own lock, so after this call it
    // can take no further task from this state.
    CMainThreadDispatcher::GetInstance().RegisterOwner(this, false);
    std::map<std::int32_t, std::unique_ptr<MainThreadTaskItem>> pending;
    {
        std::unique_lock<std::mutex> guard(m_state->lock);
        // A task of ours taken out just before we unregistered may still be running on the UI
        // thread: let it finish first, unless it is this very thread (a task that ends its owner).
        m_state->idle.wait(
            guard, [this] { return m_state->running == 0 || m_state->runner == std::this_thread::get_id(); });
        pending.swap(m_state->pending);
        m_state->withdrawn.clear();
    }
    // Outside the lock, so a task may still use its owner's other operations.
    for (auto& [id, item] : pending)
        item->Run();
}

std::int32_t CMgrMainThreadTask::PostTask(std::function<int(int, int, int)> function, int arg1, int arg2,
                                          int arg3, bool synchronous)
{
    auto item = std::make_unique<MainThreadTaskItem>();
    item->kind = 1;
    item->function = std::move(function);
    item->arg1 = arg1;
    item->arg2 = arg2;
    item->arg3 = arg3;
    item->synchronous = synchronous;
    return Post(std::move(item));
}

std::int32_t CMgrMainThreadTask::PostTask(std::shared_ptr<IMainThreadTask> object, int arg1, int arg2,
                                          int arg3, bool synchronous)
{
    auto item = std::make_unique<MainThreadTaskItem>();
    item->kind = 0;
    item->object = std::move(object);
    item->arg1 = arg1;
    item->arg2 = arg2;
    item->arg3 = arg3;
    item->synchronous = synchronous;
    return Post(std::move(item));
}

std::int32_t CMgrMainThreadTask::Post(std::unique_ptr<MainThreadTaskItem> item)
{
    item->owner = this;
    // Copied before the item moves into the map, because ClearTasks on another thread may free it
    // from then on.
    CMainThreadDispatcher::TaskRef ref{0, item.get(), item->synchronous};
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        item->taskId = ref.taskId = NextMainThreadTaskId();
        m_state->pending.emplace(ref.taskId, std::move(item));
    }
    // Called without the state's lock: a synchronous task may run before this returns, and
    // TakeForRun needs that lock.
    CMainThreadDispatcher::GetInstance().Dispatch(m_id, ref);
    return ref.taskId;
}

bool CMgrMainThreadTask::HasTask(std::int32_t taskId)
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->pending.count(taskId) != 0;
}

void CMgrMainThreadTask::CancelTask(std::int32_t taskId)
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    auto it = m_state->pending.find(taskId);
    if (it == m_state->pending.end())
        return;
    // The item is moved, not freed: HasTask now gives false, and the object lives until
    // RemoveTask, ClearTasks or the destructor drops it.
    m_state->withdrawn[taskId] = std::move(it->second);
    m_state->pending.erase(it);
}

bool CMgrMainThreadTask::RemoveTask(std::int32_t taskId)
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->pending.erase(taskId);
    m_state->withdrawn.erase(taskId);
    return true;
}

bool CMgrMainThreadTask::ClearTasks()
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->pending.clear();
    m_state->withdrawn.clear();
    return true;
}

std::size_t CMgrMainThreadTask::PendingCount()
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->pending.size();
}
