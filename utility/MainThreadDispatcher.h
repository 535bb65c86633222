#pragma once
// Delivers the tasks of CMgrMainThreadTask owners to the UI thread as UM_MAIN_THREAD_TASK messages
// to its host window (the main window), posted or sent. Before a host window exists, asynchronous
// tasks wait in a queue until FlushPending, and synchronous ones run at once on the UI thread or
// make a worker wait for the host.
#include "platform/win/WinTypes.h"
#include "utility/MgrMainThreadTask.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

constexpr UINT UM_MAIN_THREAD_TASK = WM_USER + 30003; // wParam: owner id, lParam: task id
static_assert(UM_MAIN_THREAD_TASK == 31027);

class CMainThreadDispatcher
{
public:
    static CMainThreadDispatcher& GetInstance();

    void SetHostWnd(HWND hwnd);
    HWND GetHostWnd();
    void RegisterOwner(CMgrMainThreadTask* owner, bool add);
    CMgrMainThreadTask* FindOwner(std::int32_t ownerId);
    void QueueTask(std::int32_t ownerId, MainThreadTaskItem* task);
    void Dispatch(std::int32_t ownerId, MainThreadTaskItem* task, bool synchronous);
    void FlushPending();
    void OnHostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    DWORD GetUiThreadId() const { return m_uiThreadId; }

private:
    CMainThreadDispatcher();

    // A task as the dispatcher knows it: its id and flag are copied, so the item is never read
    // after its owner may have freed it.
    struct TaskRef
    {
        std::int32_t taskId;
        MainThreadTaskItem* item;
        bool synchronous;
    };
    friend class CMgrMainThreadTask;
    void Dispatch(std::int32_t ownerId, const TaskRef& task);
    // Runs the task when its owner is registered and still holds it; false when nothing ran.
    bool RunIfPending(std::int32_t ownerId, std::int32_t taskId);

    std::mutex m_lock;
    std::condition_variable m_hostChanged;
    DWORD m_uiThreadId;
    HWND m_hostWnd = nullptr;
    std::map<std::int32_t, std::map<std::int32_t, TaskRef>> m_queued;
    std::map<std::int32_t, CMgrMainThreadTask*> m_owners;
};
