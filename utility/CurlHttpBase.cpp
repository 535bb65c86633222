/*
 * Runs HTTP requests on a libcurl easy handle that is created on first use and kept between
 * requests. Perform is the frame: it clears the last result, makes sure of the handle and headers,
 * sets the options, lets libcurl run the transfer and then calls the finishing step. Received
 * bytes come back through plain functions that find the object again and call its virtual methods,
 * so a subclass can redirect the body. A failed option or transfer leaves libcurl's code and text
 * behind. The process-wide libcurl set-up is guarded by a mutex.
 */
#include "utility/CurlHttpBase.h"

#include "platform/win/DebugOutput.h"
#include "utility/TextConv.h"
#include "utility/TextFormat.h"
#include "utility/TimeText.h"
#include "utility/UrlCode.h"

#include <mutex>

namespace
{
std::mutex g_globalMutex;
bool g_globalDone = false;

// libcurl hands back a bare pointer. It must be the CCurlHttpBase pointer set as
// CURLOPT_WRITEDATA; the virtual call then reaches a subclass's override.
size_t WriteEntry(char* data, size_t size, size_t count, void* self)
{
    return static_cast<CCurlHttpBase*>(self)->onWrite(data, size, count);
}

int DebugEntry(CURL*, curl_infotype type, char* data, size_t size, void* self)
{
    return static_cast<CCurlHttpBase*>(self)->OnDebug(static_cast<int>(type), data, size);
}

// One time-stamped debug line, then the line end in a second write.
void DebugLine(const std::wstring& text)
{
    CDebugStr holder;
    const std::wstring line = FormatLocalTime(L"%.4d%.2d%.2d %.2d-%.2d-%.2d.%.3d") + L" " + text;
    OutputDebugStringW(line.c_str());
    OutputDebugStringW(L"\r\n");
}
} // namespace

bool CurlGlobalInit()
{
    std::lock_guard<std::mutex> lock(g_globalMutex);
    if (g_globalDone)
        return true;
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        return false;
    // Set only after success, so the next caller tries a failed initialisation again.
    g_globalDone = true;
    return true;
}

bool CurlGlobalCleanup()
{
    std::lock_guard<std::mutex> lock(g_globalMutex);
    // Must not run while a libcurl handle is still in use elsewhere in the process.
    curl_global_cleanup();
    // A later request initialises libcurl again.
    g_globalDone = false;
    return true;
}

CCurlHttpBase::CCurlHttpBase() { CCurlHttpBase::Init(); }

CCurlHttpBase::CCurlHttpBase(const char* url, const char* caFile, int connectTimeoutMs, int totalTimeoutMs,
                             bool debug)
{
    CCurlHttpBase::Init();
    m_url = url ? url : "";
    m_caFile = caFile ? caFile : "";
    m_connectTimeoutMs = connectTimeoutMs;
    m_totalTimeoutMs = totalTimeoutMs;
    m_debug = debug;
}

CCurlHttpBase::~CCurlHttpBase() { CCurlHttpBase::Cleanup(false); }

// Overwrites both libcurl pointers without freeing them, so it is for an object that owns no
// handle or header list yet. Zero time-outs mean libcurl's default for connecting and no limit for
// the whole transfer.
void CCurlHttpBase::Init()
{
    CurlGlobalInit();
    m_curl = nullptr;
    m_headers = nullptr;
    m_connectTimeoutMs = 0;
    m_totalTimeoutMs = 0;
    m_debug = false;
    m_inProgress = false;
    m_done = false;
    m_requesting = false;
    m_lastResult = 0;
}

bool CCurlHttpBase::InitRequest()
{
    ResetState();
    return initCurl() && DefaultHeaders();
}

// m_requesting also covers the preparation, when m_inProgress is still false, so IsBusy holds for
// the whole call.
bool CCurlHttpBase::Request()
{
    m_requesting = true;
    const bool ok = Perform();
    m_requesting = false;
    return ok;
}

bool CCurlHttpBase::Perform()
{
    // A second call while a transfer runs must not report the other transfer's result as its own.
    if (m_inProgress)
        return false;
    if (!InitRequest() || !curSetOptPre() || !curSetOptEx() || !curPerformPre())
        return false;
    m_inProgress = true;
    const CURLcode rc = curl_easy_perform(m_curl);
    long status = 0;
    if (rc == CURLE_OK && curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK)
        m_status = status;
    // Called after a failed transfer too, so an override can release what it opened.
    const bool finished = curPerformFinish(rc);
    if (rc != CURLE_OK)
    {
        TransferFailed(rc);
        m_inProgress = false;
        return false;
    }
    m_inProgress = false;
    if (!finished)
        return false;
    m_done = true;
    return true;
}

bool CCurlHttpBase::Cleanup(bool keep)
{
    if (keep)
        return true;
    FreeHeaders();
    if (m_curl)
        curl_easy_cleanup(m_curl);
    m_curl = nullptr;
    return true;
}

bool CCurlHttpBase::curSetOptPre()
{
    // The kept handle remembers its options, so a null proxy is needed to drop an earlier one. It
    // restores libcurl's default, where environment variables may still name a proxy.
    if (!SetOpt(CURLOPT_PROXY, m_proxy.empty() ? nullptr : m_proxy.c_str()))
        return false;
    if (m_debug)
    {
        if (!SetOpt(CURLOPT_VERBOSE, 1L) || !SetOpt(CURLOPT_DEBUGFUNCTION, &DebugEntry) ||
            !SetOpt(CURLOPT_DEBUGDATA, static_cast<void*>(this)))
            return false;
    }
    else if (!SetOpt(CURLOPT_VERBOSE, 0L) || !SetOpt(CURLOPT_DEBUGFUNCTION, nullptr) ||
             !SetOpt(CURLOPT_DEBUGDATA, nullptr))
        return false;
    // libcurl copies the URL, so this local string may go when the method returns.
    const std::string url = NormalizeUrl(GetUrl(), true);
    if (!SetOpt(CURLOPT_URL, url.c_str()) || !SetOpt(CURLOPT_READFUNCTION, nullptr) ||
        !SetOpt(CURLOPT_WRITEFUNCTION, &WriteEntry) || !SetOpt(CURLOPT_WRITEDATA, static_cast<void*>(this)))
        return false;
    // Peers are always verified: against the given CA file, else the system's certificates.
    if (!SetOpt(CURLOPT_SSL_VERIFYPEER, 1L) || !SetOpt(CURLOPT_SSL_VERIFYHOST, 2L))
        return false;
    if (!m_caFile.empty() && !SetOpt(CURLOPT_CAINFO, m_caFile.c_str()))
        return false;
    // Otherwise libcurl may use signals for name look-up time-outs, which does not suit a process
    // with several threads.
    if (!SetOpt(CURLOPT_NOSIGNAL, 1L))
        return false;
    // Always set, so a time-out of an earlier request on the kept handle does not linger.
    if (!SetOpt(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_connectTimeoutMs)) ||
        !SetOpt(CURLOPT_TIMEOUT_MS, static_cast<long>(m_totalTimeoutMs)))
        return false;
    if (m_headers && !SetOpt(CURLOPT_HTTPHEADER, m_headers))
        return false;
    return true;
}

bool CCurlHttpBase::FreeHeaders()
{
    curl_slist_free_all(m_headers);
    m_headers = nullptr;
    return true;
}

bool CCurlHttpBase::AddHeader(const char* line)
{
    // On failure curl_slist_append returns null and leaves the old list as it was; storing that
    // null would lose the list.
    if (curl_slist* list = curl_slist_append(m_headers, line))
        m_headers = list;
    return m_headers != nullptr;
}

void CCurlHttpBase::ResetState()
{
    ClearErrText();
    // Keeps the handle and headers: libcurl can reuse an open connection, and headers added before
    // the request are still sent.
    Cleanup(true);
    m_response.clear();
    m_inProgress = false;
    m_done = false;
    m_lastResult = 0;
    m_status = 0;
}

bool CCurlHttpBase::initCurl()
{
    if (!m_curl)
        m_curl = curl_easy_init();
    if (!m_curl)
    {
        SetErrText(L"Error:无法初始化curl,CCurlHttpBase::initCurl");
        return false;
    }
    return true;
}

bool CCurlHttpBase::DefaultHeaders()
{
    // Headers survive from one request to the next, so without this test the two lines would pile
    // up. A caller who added a header beforehand gets neither.
    if (!m_headers)
    {
        AddHeader("Connection: keep-alive");
        AddHeader("Cache-Control: no-cache");
    }
    return true;
}

// Receives body data as well as headers. infoType is libcurl's curl_infotype, so "Type:2" marks a
// sent header. libcurl expects 0 back.
int CCurlHttpBase::OnDebug(int infoType, const char* data, size_t size)
{
    // The data is not NUL-terminated: take exactly its size.
    const std::wstring text = AnsiToWide(std::string(data, size));
    DebugLine(StrFormat(L"Type:%d,%s", infoType, text.c_str()));
    return 0;
}

size_t CCurlHttpBase::onWrite(const void* data, size_t size, size_t count)
{
    const size_t n = size * count;
    if (n == 0)
        return 0; // libcurl passes an empty write for an empty body: not an error
    // A return value other than the byte count makes libcurl end the transfer with a write error.
    if (!data)
        return static_cast<size_t>(-1);
    m_response.append(static_cast<const char*>(data), n);
    return n;
}

bool CCurlHttpBase::SetOptFailed(CURLcode code)
{
    m_lastResult = code;
    SetErrText(AnsiToWide(curl_easy_strerror(code)).c_str());
    return false;
}

// Text left by an earlier step comes first, as it is closer to the cause: after a short disk
// write, the file message is followed by libcurl's write error. ResetState emptied the text at the
// start of the request.
void CCurlHttpBase::TransferFailed(CURLcode code)
{
    m_lastResult = code;
    const std::wstring message = AnsiToWide(curl_easy_strerror(code));
    const std::wstring previous = GetErrText();
    if (previous.empty())
        SetErrText(message.c_str());
    else
        SetErrText((previous + L"\r\n" + message).c_str());
}

// libcurl keeps the pointer to the body, not a copy, so m_body must stay unchanged until the
// transfer ends.
bool CCurlHttpPost::curSetOptEx()
{
    // The length is given so a body with a zero byte is sent whole.
    return SetOpt(CURLOPT_POST, 1L) && SetOpt(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_body.size())) &&
           SetOpt(CURLOPT_POSTFIELDS, m_body.c_str());
}
