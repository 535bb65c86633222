/*
 * Runs named tasks on threads created on demand, up to a limit, and lets callers pause, resume and
 * stop them. A worker carries out resume requests first, then takes new tasks, and leaves when it
 * finds neither or when too many run. Requests travel as bits in a task's state: one step sets a
 * request bit, and a second, under the counters lock, turns it into the lasting bit and corrects
 * the running count. A paused task keeps its thread but gives up its place in that count, so
 * another worker can start.
 */
#include "utility/TaskPool.h"

#include "platform/win/DebugOutput.h"
#include "platform/win/WinUser.h"
#include "utility/TextConv.h"
#include "utility/TextFormat.h"

#include <algorithm>
#include <cxxabi.h>
#include <system_error>

// The state is tested under m_lock, the lock that guards its changes, so a resume cannot slip in
// between the test and the wait. A stop clears kPaused as well, so a stopped task also wakes here,
// and its Stop has to tell it to end.
void ITask::PausePoint()
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (!(m_state.load() & kPaused))
        return;
    m_waiting = true;
    m_resumed.wait(lock, [this] { return !(m_state.load() & kPaused); });
    m_waiting = false;
}

CTaskPool::CTaskPool(int maxRunning)
{
    SetMaxRunning(maxRunning);
}

CTaskPool::~CTaskPool()
{
    {
        // StartWorker holds this same lock from its test of m_closing until the worker is listed.
        // A start under way is therefore complete before the flag is set, and a later one is
        // refused.
        std::lock_guard<std::mutex> counters(m_countersLock);
        m_closing = true;
    }
    StopAll(true);
}

void CTaskPool::SetMaxRunning(int maxRunning)
{
    std::lock_guard<std::mutex> counters(m_countersLock);
    m_max = maxRunning <= 0 ? 1 : maxRunning;
}

// doNotStart only withholds a new worker. A fresh task is listed as new either way, so a worker
// already in the pool may take it when it comes free.
void CTaskPool::AddTask(const std::wstring& name, std::shared_ptr<ITask> task, bool doNotStart)
{
    ReapWorkers();
    if (!task)
        return;
    {
        std::lock_guard<std::mutex> tasks(m_tasksLock);
        if (m_tasks.IndexOf(name) >= 0)
            return;
        m_tasks.Set(name, std::move(task));
    }
    // This must stay outside the block above: StartWorker takes m_countersLock, which comes before
    // m_tasksLock in the lock order.
    if (!doNotStart)
        StartWorker(kBelowMax);
}

// --- list access -----------------------------------------------------------------------------

bool CTaskPool::Contains(const std::wstring& name)
{
    std::lock_guard<std::mutex> tasks(m_tasksLock);
    return m_tasks.IndexOf(name) >= 0;
}

std::shared_ptr<ITask> CTaskPool::Find(const std::wstring& name)
{
    std::lock_guard<std::mutex> tasks(m_tasksLock);
    const int index = m_tasks.IndexOf(name);
    return index < 0 ? nullptr : m_tasks.At(index);
}

std::shared_ptr<ITask> CTaskPool::GetAt(int index)
{
    std::lock_guard<std::mutex> tasks(m_tasksLock);
    if (index < 0 || index >= m_tasks.Size())
        return nullptr;
    return m_tasks.At(index);
}

std::shared_ptr<ITask> CTaskPool::FindByState(int bits)
{
    std::lock_guard<std::mutex> tasks(m_tasksLock);
    for (int i = 0; i < m_tasks.Size(); ++i)
        if ((m_tasks.At(i)->GetState() & bits) == bits)
            return m_tasks.At(i);
    return nullptr;
}

int CTaskPool::GetTaskState(const std::wstring& name)
{
    const auto task = Find(name);
    return task ? task->GetState() : -1;
}

int CTaskPool::GetCount()
{
    std::lock_guard<std::mutex> tasks(m_tasksLock);
    return m_tasks.Size();
}

int CTaskPool::GetActiveCount()
{
    return GetCount() - GetPausedCount();
}

// Matches the object, not the name, so AfterRun cannot remove a newer task that has since taken
// the name. Removal does not stop a running task; its worker still holds a reference.
bool CTaskPool::Remove(const std::shared_ptr<ITask>& task)
{
    std::lock_guard<std::mutex> tasks(m_tasksLock);
    for (int i = 0; i < m_tasks.Size(); ++i)
        if (m_tasks.At(i) == task)
        {
            m_tasks.RemoveAt(i);
            return true;
        }
    return false;
}

bool CTaskPool::Remove(const std::wstring& name)
{
    std::lock_guard<std::mutex> tasks(m_tasksLock);
    const int index = m_tasks.IndexOf(name);
    m_tasks.RemoveAt(index);
    return index >= 0;
}

std::vector<std::wstring> CTaskPool::GetNames()
{
    std::lock_guard<std::mutex> tasks(m_tasksLock);
    return m_tasks.Keys();
}

bool CTaskPool::IsBusy(bool countPaused)
{
    return m_running > 0 || (countPaused && GetPausedCount() > 0);
}

// The copy lets callers act on tasks without holding m_tasksLock. StopTask depends on that,
// because it takes m_countersLock and, through Remove, m_tasksLock itself.
std::vector<std::shared_ptr<ITask>> CTaskPool::Snapshot()
{
    std::lock_guard<std::mutex> tasks(m_tasksLock);
    std::vector<std::shared_ptr<ITask>> all;
    for (int i = 0; i < m_tasks.Size(); ++i)
        all.push_back(m_tasks.At(i));
    return all;
}

bool CTaskPool::HasPendingWork()
{
    std::lock_guard<std::mutex> tasks(m_tasksLock);
    for (int i = 0; i < m_tasks.Size(); ++i)
        if (m_tasks.At(i)->GetState() & (ITask::kNew | ITask::kResumeRequested))
            return true;
    return false;
}

// --- workers ---------------------------------------------------------------------------------

bool CTaskPool::StartWorker(StartRule rule)
{
    std::lock_guard<std::mutex> counters(m_countersLock);
    if (m_closing || m_running >= m_max)
        return false;
    if (rule == kBelowMaxWithPending && !HasPendingWork())
        return false;
    // Counted before the thread exists, so an add right after this one sees it.
    ++m_alive;
    ++m_running;
    auto worker = std::make_unique<Worker>();
    Worker* self = worker.get();
    // Held across thread creation. The new thread needs this lock in SetCurrentTask, so it cannot
    // run a task before its Worker is in m_workers, where StopAllTasks looks for it.
    std::lock_guard<std::mutex> pool(m_poolLock);
    try
    {
        worker->thread = std::thread(&CTaskPool::WorkerProc, this, self);
    }
    catch (const std::system_error&)
    {
        --m_alive;
        --m_running;
        return false;
    }
    m_workers.push_back(std::move(worker));
    return true;
}

void CTaskPool::StartWorkers()
{
    while (StartWorker(kBelowMax))
    {
    }
}

// A task counts as pending until a worker takes it, so one new task may start several workers;
// those that find nothing to do leave again.
void CTaskPool::StartForPending()
{
    while (StartWorker(kBelowMaxWithPending))
    {
    }
}

void CTaskPool::WorkerProc(Worker* self)
{
    self->id = GetCurrentThreadId();
    bool idle = false;
    bool noWorker = false;
    for (;;)
    {
        const bool over = m_running > m_max;
        const bool mayStart = !m_closing && m_stopping == 0;
        if (!over && mayStart)
        {
            if (auto task = FindByState(ITask::kResumeRequested))
            {
                // A resume may push the count past the maximum, and this worker then gives up its
                // place. With a maximum of 2 and 2 running, the count goes to 3, the next round
                // finds it over, and leaving brings it back to 2.
                CarryOutResume(*task);
                continue;
            }
            if (auto task = FindByState(ITask::kNew))
            {
                // Known to the stoppers before it starts, so a task taken out of the list
                // while it runs is still stopped.
                SetCurrentTask(self, task);
                bool take = false;
                {
                    // Two workers may have found the same task, or a pause or stop may have come
                    // first. The worker that clears kNew runs the task; one that comes too late
                    // searches again.
                    std::lock_guard<std::mutex> lock(task->m_lock);
                    const int state = task->m_state;
                    if (state & ITask::kNew)
                    {
                        task->m_state = (state & ~ITask::kNew) | ITask::kStarted;
                        take = true;
                    }
                }
                if (take)
                {
                    RunGuarded(*task);
                    AfterRun(task);
                }
                SetCurrentTask(self, nullptr);
                continue;
            }
        }
        std::lock_guard<std::mutex> counters(m_countersLock);
        // Decide under the counters lock: an add that came after the search above saw this
        // worker still counted and started none, so the work must be taken here.
        if (!over && !m_closing && m_stopping == 0 && HasPendingWork())
            continue;
        // Others may have left since the count was read above. If the maximum drops from 3 to 1,
        // three workers may all see too many; the first two to get the lock bring the count to 1,
        // and the third stays.
        if (over && m_running <= m_max)
            continue;
        // The two counts differ while tasks are paused: with 2 alive and 1 running, this exit
        // leaves 1 and 0, so only the idle message is posted.
        idle = --m_running <= 0;
        noWorker = --m_alive <= 0;
        break;
    }
    Notify(idle, noWorker);
    // While the list is being stopped the stopper joins and reports every worker itself.
    if (!m_closing && m_stopping == 0)
        ReapWorkers();
    // Set last: a worker that reaps others is never reaped while it reaps.
    self->finished = true;
}

void CTaskPool::RunGuarded(ITask& task)
{
    // A task's failure ends that task, never the program: an exception leaving a thread's
    // function would terminate the process.
    try
    {
        task.Run();
    }
    catch (abi::__forced_unwind&)
    {
        // glibc cancels a thread by unwinding it with this exception and aborts the process if a
        // handler swallows it, so it is caught ahead of catch (...) and passed on.
        throw;
    }
    catch (const std::exception& e)
    {
        OutputDebugStringW(StrFormat(L"task ended by an exception: %s\n", Utf8ToWide(e.what()).c_str()).c_str());
    }
    catch (...)
    {
        OutputDebugStringW(L"task ended by an exception\n");
    }
}

void CTaskPool::SetCurrentTask(Worker* self, std::shared_ptr<ITask> task)
{
    std::lock_guard<std::mutex> pool(m_poolLock);
    self->task.swap(task);
}

void CTaskPool::ReapWorkers()
{
    std::vector<std::unique_ptr<Worker>> done;
    {
        std::lock_guard<std::mutex> pool(m_poolLock);
        for (auto it = m_workers.begin(); it != m_workers.end();)
        {
            if ((*it)->finished && (*it)->thread.get_id() != std::this_thread::get_id())
            {
                done.push_back(std::move(*it));
                it = m_workers.erase(it);
            }
            else
                ++it;
        }
    }
    for (auto& worker : done)
        if (worker->thread.joinable())
            worker->thread.join();
}

void CTaskPool::JoinAllWorkers()
{
    // Workers may still be reaping one another: take what is listed until nothing is left.
    for (;;)
    {
        std::vector<std::unique_ptr<Worker>> all;
        {
            std::lock_guard<std::mutex> pool(m_poolLock);
            for (auto it = m_workers.begin(); it != m_workers.end();)
            {
                // A task that calls StopAll with wait gets here on its own worker. Joining itself
                // would deadlock, so its entry stays listed.
                if ((*it)->thread.get_id() == std::this_thread::get_id())
                {
                    ++it;
                    continue;
                }
                all.push_back(std::move(*it));
                it = m_workers.erase(it);
            }
        }
        if (all.empty())
            return;
        for (auto& worker : all)
        {
            if (worker->thread.joinable())
                worker->thread.join();
            OutputDebugStringW(StrFormat(L"线程取消： id %u\n", static_cast<unsigned>(worker->id)).c_str()); // never shown: the log's
        }
    }
}

void CTaskPool::AfterRun(const std::shared_ptr<ITask>& task)
{
    {
        std::lock_guard<std::mutex> counters(m_countersLock);
        std::lock_guard<std::mutex> lock(task->m_lock);
        task->m_done = true; // a pause asked for from now on finds nothing to pause
        int state = task->m_state & ~ITask::kPauseRequested;
        // Run returned before it reached a pause point: the task is over, not paused.
        if (state & ITask::kPaused)
        {
            state = (state & ~(ITask::kPaused | ITask::kResumeRequested)) | ITask::kResumed;
            // CarryOutPause took this worker off the count, and its exit will subtract it again: 1
            // running goes to 0 at the pause, back to 1 here, and to 0 on leaving.
            ++m_running;
        }
        task->m_state = state;
    }
    Remove(task);
}

void CTaskPool::Notify(bool idle, bool noWorker)
{
    HWND hwnd;
    std::shared_ptr<void> param;
    {
        std::lock_guard<std::mutex> notify(m_notifyLock);
        hwnd = m_notifyWnd;
        param = m_notifyParam;
    }
    if (!hwnd || !IsWindow(hwnd))
        return;
    const auto wParam = reinterpret_cast<WPARAM>(param.get());
    const auto lParam = reinterpret_cast<LPARAM>(this);
    if (idle)
        PostMessageW(hwnd, UM_TASK_POOL_IDLE, wParam, lParam);
    if (noWorker)
        PostMessageW(hwnd, UM_TASK_POOL_NO_WORKER, wParam, lParam);
}

void CTaskPool::SetNotifyWnd(HWND hwnd)
{
    std::lock_guard<std::mutex> notify(m_notifyLock);
    m_notifyWnd = hwnd;
}

void CTaskPool::SetNotifyParam(std::shared_ptr<void> param)
{
    std::lock_guard<std::mutex> notify(m_notifyLock);
    m_notifyParam = std::move(param);
}

// --- pause, resume, stop ---------------------------------------------------------------------

bool CTaskPool::RequestPause(ITask& task)
{
    // True means that CarryOutPause must follow. An unstarted task just loses kNew, so workers
    // pass it over until a resume restores the bit; Pause returns false in that case although the
    // task is held back.
    std::lock_guard<std::mutex> lock(task.m_lock);
    const int state = task.m_state;
    if (!(state & ITask::kStarted))
    {
        task.m_state = state & ~ITask::kNew; // it will not start
        return false;
    }
    if (state & ITask::kResumeRequested)
    {
        task.m_state = state & ~ITask::kResumeRequested;
        return false;
    }
    if (task.m_done || (state & (ITask::kStopRequested | ITask::kStopped | ITask::kPaused)))
        return false;
    task.m_state = state | ITask::kPauseRequested;
    return true;
}

void CTaskPool::CarryOutPause(ITask& task)
{
    std::lock_guard<std::mutex> counters(m_countersLock);
    std::lock_guard<std::mutex> lock(task.m_lock);
    const int state = task.m_state;
    // The task's lock was released between the two steps because m_countersLock has to be taken
    // first, so a resume, a stop or the end of Run may have come in between. Otherwise state 18
    // (started, pause requested) becomes 34 (started, paused).
    if (!(state & ITask::kPauseRequested) || task.m_done)
        return;
    task.m_state = (state & ~ITask::kPauseRequested) | ITask::kPaused;
    --m_running;
}

bool CTaskPool::RequestResume(ITask& task)
{
    {
        std::lock_guard<std::mutex> lock(task.m_lock);
        int state = task.m_state;
        if (!(state & ITask::kStopRequested))
        {
            if (!(state & ITask::kStarted))
                state |= ITask::kNew;
            state &= ~ITask::kPauseRequested;
            if (state & ITask::kPaused)
                state |= ITask::kResumeRequested;
            task.m_state = state;
        }
    }
    // Tells ResumeAll whether there is room to start a worker for the request. Without room, the
    // request bit waits for a worker that comes free.
    return m_running < m_max;
}

void CTaskPool::CarryOutResume(ITask& task)
{
    std::lock_guard<std::mutex> counters(m_countersLock);
    std::lock_guard<std::mutex> lock(task.m_lock);
    int state = task.m_state;
    // Resume and a worker may both try to carry out one request; the first clears the bit, so the
    // count rises once. State 98 (started, paused, resume requested) becomes 130 (started,
    // resumed).
    if (!(state & ITask::kResumeRequested))
        return;
    state &= ~ITask::kResumeRequested;
    if (state & ITask::kPaused)
    {
        state = (state & ~ITask::kPaused) | ITask::kResumed;
        ++m_running;
    }
    task.m_state = state;
    task.m_resumed.notify_all();
}

bool CTaskPool::Pause(const std::wstring& name)
{
    const auto task = Find(name);
    if (!task || !RequestPause(*task))
        return false;
    CarryOutPause(*task);
    // The paused task no longer counts as running: let the others go on.
    StartForPending();
    return true;
}

void CTaskPool::PauseAll()
{
    for (const auto& task : Snapshot())
        if (RequestPause(*task))
            CarryOutPause(*task);
    StartForPending();
}

bool CTaskPool::Resume(const std::wstring& name)
{
    const auto task = Find(name);
    if (!task)
        return false;
    // Carried out at once, even above the maximum, unlike ResumeAll, which leaves this step to
    // workers. A surplus worker leaves after its task.
    RequestResume(*task);
    CarryOutResume(*task);
    // A task paused before it started is new again.
    StartForPending();
    return true;
}

bool CTaskPool::ResumeAll()
{
    const auto all = Snapshot();
    for (const auto& task : all)
        if (RequestResume(*task))
            StartWorker(kBelowMax);
    return !all.empty();
}

void CTaskPool::StopTask(const std::shared_ptr<ITask>& task, const int* value)
{
    bool unstarted = false;
    {
        std::lock_guard<std::mutex> lock(task->m_lock);
        const int state = task->m_state;
        if (state & ITask::kStarted)
            task->m_state = state | ITask::kStopRequested;
        else
        {
            task->m_state = (state & ~ITask::kNew) | ITask::kStopRequested;
            unstarted = true;
        }
    }
    if (unstarted)
        Remove(task);
    bool call = false;
    {
        std::lock_guard<std::mutex> counters(m_countersLock);
        std::lock_guard<std::mutex> lock(task->m_lock);
        int state = task->m_state;
        // Two callers that both set the request before either gets here make one Stop call between
        // them, since the first clears the bit.
        if (state & ITask::kStopRequested)
        {
            state &= ~ITask::kPauseRequested;
            if (state & ITask::kPaused)
            {
                // A paused task must wake up before it can end, so it takes back its place in the
                // count. State 38 (started, stop requested, paused) ends as 138 (started, stopped,
                // resumed).
                state = (state & ~(ITask::kPaused | ITask::kResumeRequested)) | ITask::kResumed;
                ++m_running;
                task->m_resumed.notify_all();
            }
            task->m_state = (state & ~ITask::kStopRequested) | ITask::kStopped;
            call = true;
        }
    }
    if (!call)
        return;
    // The Stop(int) of ITask itself does nothing, so a task stopped with a value is told to end
    // only if its class overrides it.
    if (value)
        task->Stop(*value);
    else
        task->Stop();
}

bool CTaskPool::Stop(const std::wstring& name)
{
    const auto task = Find(name);
    if (task)
        StopTask(task, nullptr);
    return task != nullptr;
}

bool CTaskPool::Stop(const std::wstring& name, int value)
{
    const auto task = Find(name);
    if (task)
        StopTask(task, &value);
    return task != nullptr;
}

void CTaskPool::StopAll(bool wait)
{
    StopAllTasks(wait, nullptr);
}

void CTaskPool::StopAll(bool wait, int value)
{
    StopAllTasks(wait, &value);
}

void CTaskPool::StopAllTasks(bool wait, const int* value)
{
    // A worker that comes free while the list is being stopped must not start a task that
    // is about to be stopped.
    ++m_stopping;
    auto all = Snapshot();
    // A task removed from the list while it runs (or waits paused) is stopped too; otherwise
    // the join below would wait for it forever.
    {
        std::lock_guard<std::mutex> pool(m_poolLock);
        for (const auto& worker : m_workers)
        {
            if (!worker->task || std::find(all.begin(), all.end(), worker->task) != all.end())
                continue;
            std::lock_guard<std::mutex> lock(worker->task->m_lock);
            if (!worker->task->m_done)
                all.push_back(worker->task);
        }
    }
    for (const auto& task : all)
        StopTask(task, value);
    if (wait)
    {
        // Joined before m_tasksLock is taken, because a worker needs that lock in AfterRun to take
        // its task off the list and finish.
        JoinAllWorkers();
        std::lock_guard<std::mutex> tasks(m_tasksLock);
        m_tasks.Clear();
    }
    --m_stopping;
}
