#pragma once
// HTTP(S) requests over one libcurl easy handle, one request at a time on the caller's thread;
// the body is collected in memory. Subclasses change single steps of a request.
#include "utility/UniteBase.h"

#include <curl/curl.h>

#include <atomic>
#include <cstddef>
#include <string>

bool CurlGlobalInit();
bool CurlGlobalCleanup();

class CCurlHttpGlobal
{
public:
    virtual ~CCurlHttpGlobal() = default;
};

// Kept for its life cycle only: the debug print holds one on its stack.
class CDebugStr
{
public:
    CDebugStr() = default;
    explicit CDebugStr(int flag) : m_flag(flag) {}
    virtual ~CDebugStr() { Release(); }
    virtual bool Release()
    {
        Clear();
        return true;
    }
    virtual bool Init() { return true; }
    virtual bool UnInit() { return true; }
    virtual void Reset() { m_flag = 1; }
    virtual void Clear() { UnInit(); }
    int Flag() const { return m_flag; }

private:
    int m_flag = 1;
};

class CCurlHttpBase : public CUniteBase
{
public:
    CCurlHttpBase();
    CCurlHttpBase(const char* url, const char* caFile, int connectTimeoutMs, int totalTimeoutMs, bool debug);
    ~CCurlHttpBase() override;
    CCurlHttpBase(const CCurlHttpBase&) = delete;
    CCurlHttpBase& operator=(const CCurlHttpBase&) = delete;

    void Init() override;
    virtual bool InitRequest();
    virtual bool Request();
    virtual bool Perform();
    virtual bool Cleanup(bool keep);
    virtual bool curSetOptPre();
    virtual bool curSetOptEx() { return true; }
    virtual bool curPerformPre() { return true; }
    virtual bool curPerformFinish(int /*curlResult*/) { return true; }
    virtual bool FreeHeaders();
    virtual bool AddHeader(const char* line);
    virtual void ResetState();
    virtual bool initCurl();
    virtual bool DefaultHeaders();
    virtual int OnDebug(int infoType, const char* data, size_t size);
    virtual size_t onWrite(const void* data, size_t size, size_t count);

    void SetUrl(const std::string& url) { m_url = url; }
    void SetOverrideUrl(const std::string& url) { m_overrideUrl = url; }
    const std::string& GetUrl() const { return m_overrideUrl.empty() ? m_url : m_overrideUrl; }
    void SetCaFile(const std::string& path) { m_caFile = path; }
    void SetProxy(const std::string& proxy) { m_proxy = proxy; }
    const std::string& GetProxy() const { return m_proxy; }
    void SetConnectTimeout(int ms) { m_connectTimeoutMs = ms; }
    void SetTotalTimeout(int ms) { m_totalTimeoutMs = ms; }
    void SetDebug(bool on) { m_debug = on; }
    bool GetDebug() const { return m_debug; }
    bool IsDone() const { return m_done; }
    int GetLastResult() const { return m_lastResult; }
    // The HTTP status of the last finished transfer (0 before one): a transfer that ended with an
    // error page still counts as done, so callers that care check this.
    long GetResponseStatus() const { return m_status; }
    void SetRequesting(bool on) { m_requesting = on; }
    bool IsBusy() const { return m_requesting || m_inProgress; }

    // The body bytes, followed by a zero byte.
    const char* GetResponseData() const { return m_response.c_str(); }
    size_t GetResponseSize() const { return m_response.size(); }
    void FreeResponse() { std::string().swap(m_response); }
    void CopyResponse(std::string& out) const { out = m_response; }

protected:
    // Sets one option and, on failure, records the code and libcurl's text.
    template <typename T> bool SetOpt(CURLoption option, T value)
    {
        const CURLcode rc = curl_easy_setopt(m_curl, option, value);
        return rc == CURLE_OK || SetOptFailed(rc);
    }
    bool SetOptFailed(CURLcode code);
    // A failed transfer: libcurl's text appended to what the steps before left.
    void TransferFailed(CURLcode code);
    CURL* Handle() const { return m_curl; }

    CURL* m_curl = nullptr;
    curl_slist* m_headers = nullptr;
    int m_connectTimeoutMs = 0;
    int m_totalTimeoutMs = 0;
    bool m_debug = false;
    std::string m_url;
    std::string m_overrideUrl;
    std::string m_caFile;
    std::string m_response;
    std::string m_proxy;
    std::atomic<bool> m_inProgress{false};
    bool m_done = false;
    std::atomic<bool> m_requesting{false};
    int m_lastResult = 0;
    long m_status = 0;
};

class CCurlHttpQuery : public CCurlHttpBase
{
public:
    using CCurlHttpBase::CCurlHttpBase;
};

class CCurlHttpPost : public CCurlHttpBase
{
public:
    using CCurlHttpBase::CCurlHttpBase;
    void SetPostData(const std::string& body) { m_body = body; }
    bool curSetOptEx() override;

private:
    std::string m_body;
};
