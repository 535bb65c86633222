/*
 * Queues downloads and runs them in the background. One worker thread takes files from the pending
 * list and starts a separate task for each, without a limit on how many run together. A started
 * file also goes into a pool, where GetFileObject can pick it up again once it is idle. Progress
 * and results go from the download threads to a single client. Each list has its own mutex, and
 * m_stop ends the work loop, the transfers and the retries.
 */
#include "utility/CurlHttpFileMgr.h"

#include <chrono>
#include <stdexcept>
#include <thread>

CCurlHttpFileMgr::~CCurlHttpFileMgr() { Stop(); }

int CCurlHttpFileMgr::OnProgress(CCurlHttpFile* file, std::int64_t downloaded, std::int64_t remoteSize)
{
    // A stopping manager ends every transfer at its next report.
    if (m_stop)
        return 1;
    if (!m_client)
        return 0;
    // Downloads report from several threads. The lock gives the client one progress or finish call
    // at a time, so a slow client holds up the other downloads.
    std::lock_guard<std::mutex> lock(m_clientLock);
    return m_client->OnProgress(this, file, downloaded, remoteSize);
}

std::shared_ptr<CCurlHttpFile> CCurlHttpFileMgr::GetFileObject(const std::string& url)
{
    std::shared_ptr<CCurlHttpFile> file;
    {
        std::lock_guard<std::mutex> lock(m_poolLock);
        for (auto it = m_pool.begin(); it != m_pool.end(); ++it)
        {
            // Reused only when nobody else holds it: a caller may still read its result.
            if (!(*it)->IsBusy() && it->use_count() == 1)
            {
                // Taken out of the pool under the lock, so a second caller cannot get the same
                // object. It keeps its libcurl handle and earlier settings, such as the resume
                // flag.
                file = *it;
                m_pool.erase(it);
                break;
            }
        }
    }
    if (!file)
        file = std::make_shared<CCurlHttpFile>();
    file->SetUrl(url);
    file->SetListener(this);
    return file;
}

std::shared_ptr<CCurlHttpFile> CCurlHttpFileMgr::AddDownload(const std::string& url, const std::wstring& localPath,
                                                             int id)
{
    auto file = GetFileObject(url);
    file->SetId(id);
    file->SetLocalPath(localPath);
    std::lock_guard<std::mutex> lock(m_pendingLock);
    m_pending.push_back(file);
    // While the caller keeps this pointer the file is not reused, so its result stays readable.
    return file;
}

// With a folder given, the server is asked for the file name on the calling thread, so this can
// block. Null means that no path could be set up and nothing was queued.
std::shared_ptr<CCurlHttpFile> CCurlHttpFileMgr::AddDownloadToDir(const std::string& url, const std::wstring& folder,
                                                                  int id)
{
    auto file = GetFileObject(url);
    file->SetId(id);
    // The path is emptied explicitly because a reused object may still hold its last one; an empty
    // path keeps the body in memory.
    if (folder.empty())
        file->SetLocalPath(L"");
    else if (!file->SetLocalPathFromUrl(url, folder))
        return nullptr;
    std::lock_guard<std::mutex> lock(m_pendingLock);
    m_pending.push_back(file);
    return file;
}

bool CCurlHttpFileMgr::Start()
{
    if (m_worker.IsRunning(0))
        return true;
    m_worker.SetTask(std::packaged_task<bool()>([this] { return WorkLoop(); }));
    m_worker.SetStopFlag(&m_stop);
    return m_worker.start();
}

bool CCurlHttpFileMgr::Stop()
{
    m_worker.Stop();
    m_stop = true;
    // CancelAll finds the started files through the pool, so it comes before ClearPool. JoinAll
    // stands between them because destroying a file waits for its request to end. Files still
    // pending are dropped without an OnFinished call.
    CancelAll();
    JoinAll();
    ClearPool();
    ClearPending();
    std::lock_guard<std::mutex> lock(m_runningLock);
    m_running.clear();
    return true;
}

bool CCurlHttpFileMgr::WorkLoop()
{
    while (!m_stop)
    {
        while (!m_stop)
        {
            std::shared_ptr<CCurlHttpFile> file;
            {
                std::lock_guard<std::mutex> lock(m_pendingLock);
                if (m_pending.empty())
                    break;
                file = m_pending.front();
                m_pending.pop_front();
                // Marked busy before it enters the pool: its task may not have begun by then, and
                // GetFileObject must not hand it out.
                file->SetRequesting(true);
            }
            // Zero leaves the file's own time-out in place.
            if (m_connectTimeoutMs)
                file->SetConnectTimeout(m_connectTimeoutMs);
            if (m_totalTimeoutMs)
                file->SetTotalTimeout(m_totalTimeoutMs);
            threadtask<bool> task;
            task.SetTask(std::packaged_task<bool()>([this, file] { return DownloadJob(file); }));
            task.start();
            {
                std::lock_guard<std::mutex> lock(m_poolLock);
                m_pool.push_back(file);
            }
            std::lock_guard<std::mutex> lock(m_runningLock);
            // Drops finished tasks, so the list does not grow with each download.
            m_running.remove_if([](const threadtask<bool>& t) { return !t.IsRunning(0); });
            m_running.push_back(std::move(task));
        }
        // Ten sleeps of 20 ms give about 200 ms between looks at an empty queue, while a stop is
        // noticed after about 20 ms.
        for (int i = 0; i < 10 && !m_stop; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool CCurlHttpFileMgr::DownloadJob(std::shared_ptr<CCurlHttpFile> file)
{
    bool ok = false;
    // The work loop marked the file as requesting; a file that is never requested must lose
    // that mark, or whoever destroys it waits for ever.
    if (m_stop)
        file->SetRequesting(false);
    else
        ok = file->Request();
    if (!ok && m_retryCount > 0)
    {
        // With m_retryCount at 3 there are up to four requests: the first and three retries,
        // numbered 0 to 2 for the client. A client that does not implement the second interface
        // gives a null cast and is retried without being asked.
        for (int i = 0; i < m_retryCount && !m_stop; ++i)
        {
            auto* client2 = dynamic_cast<CCurlHttpFileMgrInterface2*>(m_client);
            if (client2 && client2->OnRetry(this, file.get(), i))
                break;
            ok = file->Request();
            if (ok)
                break;
        }
    }
    // Told once per job, after the last attempt, and also with false when a stop kept the request
    // from starting.
    if (m_client)
    {
        std::lock_guard<std::mutex> lock(m_clientLock);
        m_client->OnFinished(this, file.get(), ok);
    }
    return ok;
}

size_t CCurlHttpFileMgr::PendingCount()
{
    std::lock_guard<std::mutex> lock(m_pendingLock);
    return m_pending.size();
}

// Counts files still downloading as well as idle ones.
size_t CCurlHttpFileMgr::PoolCount()
{
    std::lock_guard<std::mutex> lock(m_poolLock);
    return m_pool.size();
}

void CCurlHttpFileMgr::ClearPending()
{
    std::lock_guard<std::mutex> lock(m_pendingLock);
    m_pending.clear();
}

void CCurlHttpFileMgr::ClearPool()
{
    std::lock_guard<std::mutex> lock(m_poolLock);
    m_pool.clear();
}

void CCurlHttpFileMgr::CancelAll()
{
    std::lock_guard<std::mutex> lock(m_poolLock);
    for (auto& f : m_pool)
        f->SetCancel(true);
}

void CCurlHttpFileMgr::JoinAll()
{
    std::list<threadtask<bool>> running;
    {
        std::lock_guard<std::mutex> lock(m_runningLock);
        // Swapped out under the lock and joined after its release, so the long wait does not hold
        // m_runningLock.
        running.swap(m_running);
    }
    for (auto& t : running)
        t.Join();
}

// A file's destructor waits for this mark to go, so clear it only when no request is running on
// the pooled files.
void CCurlHttpFileMgr::ClearRequesting()
{
    std::lock_guard<std::mutex> lock(m_poolLock);
    for (auto& f : m_pool)
        f->SetRequesting(false);
}
