/*
 * Declares a download manager that takes requests by address and target, holds them as shared file
 * objects and runs them through threadtask jobs. Waiting files, pooled files and running jobs have
 * separate lists, each paired with a mutex. The manager is itself a CCurlHttpFileInterface, so a
 * file can report progress to it, and the client's OnProgress has the same arguments with the
 * manager put in front. Retry count, time-outs and client are plain members written without a
 * lock, so set them before Start.
 */
#pragma once
// A queue of downloads: each queued file is started on a thread of its own, failures are
// retried, and progress and completion reach one client, one call at a time.
#include "utility/CurlHttpFile.h"
#include "utility/ThreadTask.h"

#include <atomic>
#include <list>
#include <memory>
#include <mutex>

class CCurlHttpFileMgr;

class CCurlHttpFileMgrInterface
{
public:
    virtual int OnProgress(CCurlHttpFileMgr* mgr, CCurlHttpFile* file, std::int64_t downloaded,
                           std::int64_t remoteSize) = 0;
    virtual void OnFinished(CCurlHttpFileMgr* mgr, CCurlHttpFile* file, bool ok) = 0;
    virtual ~CCurlHttpFileMgrInterface() = default;
};

// Separate from the base interface, so a client with no interest in retries need not define
// OnRetry.
class CCurlHttpFileMgrInterface2 : public CCurlHttpFileMgrInterface
{
public:
    // True gives up the remaining retries.
    virtual bool OnRetry(CCurlHttpFileMgr* mgr, CCurlHttpFile* file, int attempt) = 0;
};

class CCurlHttpFileMgr : public CCurlHttpFileInterface
{
public:
    CCurlHttpFileMgr() = default;
    ~CCurlHttpFileMgr() override;
    CCurlHttpFileMgr(const CCurlHttpFileMgr&) = delete;
    CCurlHttpFileMgr& operator=(const CCurlHttpFileMgr&) = delete;

    int OnProgress(CCurlHttpFile* file, std::int64_t downloaded, std::int64_t remoteSize) override;

    // Only the raw pointer is stored: the client has to outlive its use by the manager.
    void SetCallback(CCurlHttpFileMgrInterface* client) { m_client = client; }
    void SetRetryCount(int n) { m_retryCount = n; }
    int GetRetryCount() const { return m_retryCount; }
    void SetConnectTimeout(int ms) { m_connectTimeoutMs = ms; }
    int GetConnectTimeout() const { return m_connectTimeoutMs; }
    void SetTotalTimeout(int ms) { m_totalTimeoutMs = ms; }
    int GetTotalTimeout() const { return m_totalTimeoutMs; }

    std::shared_ptr<CCurlHttpFile> AddDownload(const std::string& url, const std::wstring& localPath, int id);
    std::shared_ptr<CCurlHttpFile> AddDownloadToDir(const std::string& url, const std::wstring& folder, int id);
    bool Start();
    bool Stop();

    size_t PendingCount();
    size_t PoolCount();
    void ClearPending();
    void ClearPool();
    void CancelAll();
    void JoinAll();
    void ClearRequesting();

private:
    std::shared_ptr<CCurlHttpFile> GetFileObject(const std::string& url);
    bool WorkLoop();
    // Taken by value: the job holds its own reference, so the file survives being dropped from a
    // list meanwhile.
    bool DownloadJob(std::shared_ptr<CCurlHttpFile> file);

    std::list<std::shared_ptr<CCurlHttpFile>> m_pending;
    std::mutex m_pendingLock;
    std::list<std::shared_ptr<CCurlHttpFile>> m_pool;
    std::mutex m_poolLock;
    CCurlHttpFileMgrInterface* m_client = nullptr;
    threadtask<bool> m_worker;
    // Atomic, so one thread can set it while another polls it without taking a list's lock.
    std::atomic<bool> m_stop{false};
    std::list<threadtask<bool>> m_running;
    std::mutex m_runningLock;
    std::mutex m_clientLock;
    int m_retryCount = 0;
    int m_connectTimeoutMs = 0;
    int m_totalTimeoutMs = 0;
};
