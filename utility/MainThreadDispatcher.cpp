#include "utility/MainThreadDispatcher.h"

#include "platform/win/WinUser.h"

#include <chrono>

CMainThreadDispatcher& CMainThreadDispatcher::GetInstance()
{
    // Never destroyed: owners that outlive static destruction still unregister safely.
    static CMainThreadDispatcher* instance = new CMainThreadDispatcher;
    return *instance;
}

CMainThreadDispatcher::CMainThreadDispatcher() : m_uiThreadId(GetCurrentThreadId()) {}

void CMainThreadDispatcher::SetHostWnd(HWND hwnd)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_hostWnd = hwnd;
    }
    m_hostChanged.notify_all();
}

HWND CMainThreadDispatcher::GetHostWnd()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_hostWnd;
}

void CMainThreadDispatcher::RegisterOwner(CMgrMainThreadTask* owner, bool add)
{
    if (!owner)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    if (add)
        m_owners[owner->GetId()] = owner;
    else
        m_owners.erase(owner->GetId());
}

CMgrMainThreadTask* CMainThreadDispatcher::FindOwner(std::int32_t ownerId)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_owners.find(ownerId);
    return it == m_owners.end() ? nullptr : it->second;
}

void CMainThreadDispatcher::QueueTask(std::int32_t ownerId, MainThreadTaskItem* task)
{
    if (!task)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_queued[ownerId][task->taskId] = TaskRef{task->taskId, task, task->synchronous};
}

void CMainThreadDispatcher::Dispatch(std::int32_t ownerId, MainThreadTaskItem* task, bool synchronous)
{
    if (task)
        Dispatch(ownerId, TaskRef{task->taskId, task, synchronous});
}

void CMainThreadDispatcher::Dispatch(std::int32_t ownerId, const TaskRef& task)
{
    const WPARAM wParam = static_cast<WPARAM>(ownerId);
    // The message names the task by its id, never by the item's address: a freed item's address
    // may come back for a newer task, which a stale message would then run early.
    const LPARAM lParam = static_cast<LPARAM>(task.taskId);
    std::unique_lock<std::mutex> guard(m_lock);
    HWND host = m_hostWnd;
    const bool onUiThread = GetCurrentThreadId() == m_uiThreadId;
    if (!host && !task.synchronous)
    {
        m_queued[ownerId][task.taskId] = task;
        return;
    }
    if (!host && onUiThread)
    {
        guard.unlock();
        // A task whose owner is gone was freed (or run) by that owner: nothing to do here.
        RunIfPending(ownerId, task.taskId);
        return;
    }
    // A worker waits for the host window, but not for one that can never come: once the UI
    // thread's loop has ended the task stays with its owner (it runs when the owner goes).
    while (!host)
    {
        if (MessageCore::IsLoopEnded(m_uiThreadId))
            return;
        m_hostChanged.wait_for(guard, std::chrono::milliseconds(100));
        host = m_hostWnd;
    }
    guard.unlock();
    // A host window that is gone, or whose loop has ended, refuses at once; the task then stays
    // pending with its owner.
    if (task.synchronous)
        SendMessageW(host, UM_MAIN_THREAD_TASK, wParam, lParam);
    else
        PostMessageW(host, UM_MAIN_THREAD_TASK, wParam, lParam);
}

void CMainThreadDispatcher::FlushPending()
{
    std::map<std::int32_t, std::map<std::int32_t, TaskRef>> queued;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_hostWnd)
            return;
        queued.swap(m_queued);
    }
    for (auto& [ownerId, tasks] : queued)
    {
        if (!FindOwner(ownerId))
            continue; // the owner freed them
        for (auto& [taskId, task] : tasks)
            Dispatch(ownerId, task);
    }
}

void CMainThreadDispatcher::OnHostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg != UM_MAIN_THREAD_TASK || hwnd != GetHostWnd())
        return;
    RunIfPending(static_cast<std::int32_t>(wParam), static_cast<std::int32_t>(lParam));
}

bool CMainThreadDispatcher::RunIfPending(std::int32_t ownerId, std::int32_t taskId)
{
    std::shared_ptr<CMgrMainThreadTask::State> state;
    std::unique_ptr<MainThreadTaskItem> task;
    {
        // Under the dispatcher's lock the owner cannot finish unregistering, so its state is
        // reached safely; the task is taken out so that nothing else can run or free it.
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_owners.find(ownerId);
        if (it == m_owners.end())
            return false;
        state = it->second->GetState();
        task = state->TakeForRun(taskId);
    }
    if (!task)
        return false;
    task->Run();
    task.reset();
    state->EndRun();
    return true;
}
