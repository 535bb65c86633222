#pragma once
// Downloads one URL into a local file, resuming from what is already on disk, with progress
// reports, pause, resume and cancel.
#include "utility/CurlHttpBase.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class CCurlHttpFile;

class CCurlHttpFileInterface
{
public:
    // 0 lets the transfer go on, anything else stops it.
    virtual int OnProgress(CCurlHttpFile* file, std::int64_t downloaded, std::int64_t remoteSize) = 0;
    virtual ~CCurlHttpFileInterface() = default;
};

class CCurlHttpFile : public CCurlHttpBase
{
public:
    CCurlHttpFile();
    CCurlHttpFile(const std::wstring& localPath, const char* url, const char* caFile, int connectTimeoutMs,
                  int totalTimeoutMs, bool debug);
    ~CCurlHttpFile() override;

    void Init() override;
    bool Request() override;
    bool Perform() override;
    bool curSetOptPre() override;
    bool curPerformFinish(int curlResult) override;
    void ResetState() override;
    size_t onWrite(const void* data, size_t size, size_t count) override;
    virtual bool localFileInit();
    virtual bool resumeSizeInit();
    virtual int onProgress(std::int64_t dlTotal, std::int64_t dlNow, std::int64_t ulTotal, std::int64_t ulNow);

    void SetLocalPath(const std::wstring& path) { m_localPath = path; }
    const std::wstring& GetLocalPath() const { return m_localPath; }
    void SetResume(bool on) { m_resume = on; }
    bool GetResume() const { return m_resume; }
    void SetId(int id) { m_id = id; }
    int GetId() const { return m_id; }
    void SetCancel(bool on) { m_cancel = on; }
    bool GetCancel() const { return m_cancel; }
    void SetListener(CCurlHttpFileInterface* listener) { m_listener = listener; }
    CCurlHttpFileInterface* GetListener() const { return m_listener; }
    std::int64_t GetDownloaded() const { return m_downloaded; }
    std::int64_t GetRemoteSize() const { return m_remoteSize; }

    // Pausing and resuming are requests taken up by the transfer's own thread at its next
    // progress report (libcurl handles must not be touched from another thread).
    bool Pause();
    bool Resume();
    bool IsPaused() const { return m_paused; }
    double GetDownloadSpeed();
    bool downloadChkFinish();

    // The size the server announces: 0 when it cannot be had (no answer, an error status or no length).
    std::int64_t GetRemoteFileSize(const std::string& url);
    bool GetRemoteFileName(const std::string& url, std::wstring& name);
    std::wstring BuildLocalPath(const std::string& url, const std::wstring& folder);
    bool SetLocalPathFromUrl(const std::string& url, const std::wstring& folder);

private:
    // A handle of its own for the size and name queries, with this object's time-outs and cancel.
    CURL* NewQueryHandle(const std::string& url);
    void CloseFile();

    std::atomic<std::int64_t> m_downloaded{0};
    std::atomic<std::int64_t> m_remoteSize{0};
    std::atomic<bool> m_cancel{false};
    std::int64_t m_resumeOffset = 0;
    std::wstring m_localPath;
    std::shared_ptr<FILE> m_file;
    bool m_complete = false;
    bool m_resume = false;
    std::atomic<bool> m_paused{false};
    std::atomic<int> m_pauseRequest{0}; // 1 pause, 2 resume
    CCurlHttpFileInterface* m_listener = nullptr;
    int m_id = 0;
};
