/*
 * Downloads a URL into a file, or into memory when no local path is set. Before the transfer a
 * separate handle asks the server for the size: without one the download is refused, with a
 * resumed file of that length it is skipped, and at the end the byte count must equal it. Data is
 * written on the requesting thread, while cancel and pause arrive from other threads as atomic
 * values that the progress callback reads. A similar query can find the file name and build the
 * local path, which has to happen before the request.
 */
#include "utility/CurlHttpFile.h"

#include "utility/FilePath.h"
#include "utility/FolderOps.h"
#include "utility/RegEx.h"
#include "utility/TextConv.h"
#include "utility/UrlCode.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

namespace
{
int ProgressEntry(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow)
{
    return static_cast<CCurlHttpFile*>(self)->onProgress(dlTotal, dlNow, ulTotal, ulNow);
}

// The size and name queries only need the cancel flag.
int QueryProgressEntry(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // Non-zero makes libcurl abort the query. The pointer leads to the file's own m_cancel, so a
    // cancel set during the query is seen.
    return static_cast<std::atomic<bool>*>(cancel)->load() ? 1 : 0;
}

// libcurl passes one header line at a time, without a NUL, so the lines are gathered by size and
// searched together later.
size_t HeaderEntry(char* data, size_t size, size_t count, void* text)
{
    static_cast<std::string*>(text)->append(data, size * count);
    return size * count;
}

// Reports the bytes as taken; a smaller count would make libcurl fail the query.
size_t DiscardEntry(char*, size_t size, size_t count, void*) { return size * count; }

// A name from a server is only ever a plain file name inside the target folder (the last
// component keeps a trailing separator, as in "../").
bool IsSafeFileName(const std::wstring& name)
{
    return !name.empty() && name != L"." && name != L".." && name.find_first_of(L"/\\") == std::wstring::npos;
}
} // namespace

CCurlHttpFile::CCurlHttpFile() { CCurlHttpFile::Init(); }

CCurlHttpFile::CCurlHttpFile(const std::wstring& localPath, const char* url, const char* caFile,
                             int connectTimeoutMs, int totalTimeoutMs, bool debug)
    : CCurlHttpBase(url, caFile, connectTimeoutMs, totalTimeoutMs, debug)
{
    CCurlHttpFile::Init();
    m_localPath = localPath;
}

CCurlHttpFile::~CCurlHttpFile()
{
    // The progress callbacks read this flag and end the running transfer or query. The loop below
    // waits until Request has returned on its own thread, since that thread still uses the
    // members. A file left marked as requesting would keep the wait going.
    m_cancel = true;
    if (m_paused)
        Resume();
    while (m_requesting)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    CloseFile();
}

// Leaves the base fields alone: running the base version here would wipe the time-outs and debug
// flag that the constructor has just stored.
void CCurlHttpFile::Init()
{
    m_downloaded = 0;
    m_remoteSize = 0;
    m_cancel = false;
    m_resumeOffset = 0;
    m_complete = false;
    m_resume = false;
    m_paused = false;
    m_pauseRequest = 0;
    m_listener = nullptr;
    m_id = 0;
}

bool CCurlHttpFile::Request()
{
    m_requesting = true;
    const bool ok = Perform();
    m_requesting = false;
    return ok;
}

// Follows the base sequence with two differences: it can end early when the file is already whole,
// and it checks the length after libcurl reports success.
bool CCurlHttpFile::Perform()
{
    if (m_inProgress)
    {
        // Another thread runs the transfer: a call now only lifts a pause.
        if (m_paused)
            Resume();
        return false;
    }
    if (!InitRequest() || !curSetOptPre())
    {
        // An option may have failed after the file was opened, so it is closed here too.
        CloseFile();
        return false;
    }
    // With resume on, 1000 bytes on disk and 1000 announced, nothing is left to fetch: the file is
    // not opened and the request counts as done.
    if (m_complete)
    {
        m_done = true;
        return true;
    }
    if (!curSetOptEx() || !curPerformPre())
    {
        CloseFile();
        return false;
    }
    m_inProgress = true;
    const CURLcode rc = curl_easy_perform(m_curl);
    const bool finished = curPerformFinish(rc);
    m_paused = false;
    // Drops a request that came too late to be taken up, so it cannot act on a later transfer.
    m_pauseRequest = 0;
    if (rc != CURLE_OK)
    {
        TransferFailed(rc);
        m_inProgress = false;
        return false;
    }
    m_inProgress = false;
    if (!finished || !downloadChkFinish())
        return false;
    m_done = true;
    return true;
}

bool CCurlHttpFile::curSetOptPre()
{
    const std::string url = GetUrl();
    // The result needs no check: if the file cannot be examined, m_downloaded stays 0 and the
    // download starts at the first byte.
    resumeSizeInit();
    const std::int64_t remote = GetRemoteFileSize(url);
    m_remoteSize = remote;
    // No length (or no answer) means the download could never be checked for completeness.
    if (remote <= 0)
    {
        SetErrText(L"remote file size can't get,%s,%s", Utf8ToWide(url).c_str(), L"CCurlHttpFile::curSetOptPre");
        return false;
    }
    if (m_downloaded == remote)
    {
        m_complete = true;
        return true;
    }
    // The space asked for is the whole remote size, even when part of the file is already there.
    if (!m_localPath.empty() && !HasFreeSpace(m_localPath, static_cast<std::uint64_t>(remote), 0))
    {
        SetErrText(L"disk not enough space,%s,%s", m_localPath.c_str(), L"CCurlHttpFile::curSetOptPre");
        return false;
    }
    // The file is opened (and, without resume, emptied) only once the checks have passed.
    if (!localFileInit())
        return false;
    if (!CCurlHttpBase::curSetOptPre())
        return false;
    // Set even when 0, to replace an offset left on the kept handle. With 400 bytes on disk and
    // 1000 announced, the server is asked for the data from offset 400, and the 600 bytes that
    // arrive bring m_downloaded to 1000.
    return SetOpt(CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(m_downloaded.load())) &&
           SetOpt(CURLOPT_XFERINFOFUNCTION, &ProgressEntry) && SetOpt(CURLOPT_XFERINFODATA, static_cast<void*>(this)) &&
           SetOpt(CURLOPT_NOPROGRESS, 0L) && SetOpt(CURLOPT_TCP_KEEPALIVE, 1L) && SetOpt(CURLOPT_TCP_KEEPIDLE, 120L) &&
           SetOpt(CURLOPT_FAILONERROR, 1L); // an error page is never written into the file
}

bool CCurlHttpFile::curPerformFinish(int)
{
    // Closing hands the buffered bytes to the system before the request is reported as done.
    CloseFile();
    return true;
}

// Clears results, not settings: path, resume flag, listener and id survive, so the same object can
// be requested again, as a retry does.
void CCurlHttpFile::ResetState()
{
    CCurlHttpBase::ResetState();
    m_downloaded = 0;
    m_remoteSize = 0;
    m_cancel = false;
    m_resumeOffset = 0;
    CloseFile();
    m_complete = false;
    m_paused = false;
    m_pauseRequest = 0;
}

size_t CCurlHttpFile::onWrite(const void* data, size_t size, size_t count)
{
    const size_t n = size * count;
    // Without an open file the bytes go to the in-memory response, and onProgress does the
    // counting instead.
    if (!m_file)
        return CCurlHttpBase::onWrite(data, size, count);
    if (n == 0)
        return 0;
    if (!data)
        return static_cast<size_t>(-1);
    // Written to the file only: a download is not also kept whole in memory.
    if (std::fwrite(data, 1, n, m_file.get()) != n)
    {
        SetErrText(L"file down size is not match,%s", L"CCurlHttpFile::onWrite");
        return static_cast<size_t>(-1);
    }
    m_downloaded += static_cast<std::int64_t>(n);
    return n;
}

bool CCurlHttpFile::localFileInit()
{
    if (m_localPath.empty())
        return true;
    // Append mode keeps the existing bytes, writes after them and creates a missing file; write
    // mode empties the file.
    FILE* f = std::fopen(ToNativePath(m_localPath).c_str(), m_resume ? "abe" : "wbe");
    if (!f)
    {
        SetErrText(L"file can't open,%s,%s", m_localPath.c_str(), L"CCurlHttpFile::localFileInit");
        return false;
    }
    // The deleter closes the file when the pointer is dropped, so CloseFile only has to reset it.
    m_file.reset(f, [](FILE* p) { std::fclose(p); });
    return true;
}

bool CCurlHttpFile::resumeSizeInit()
{
    if (!m_resume || m_localPath.empty())
        return true;
    struct stat st{};
    if (::stat(ToNativePath(m_localPath).c_str(), &st) != 0)
        return false;
    m_resumeOffset = st.st_size;
    m_downloaded = st.st_size;
    return true;
}

// Runs on the transfer's thread. libcurl calls it about once a second even when no data moves, so
// cancel and resume still work during a pause.
int CCurlHttpFile::onProgress(std::int64_t, std::int64_t dlNow, std::int64_t, std::int64_t)
{
    if (m_cancel)
        return 1;
    // Pause and resume requested from other threads take effect here, on the transfer's thread.
    const int request = m_pauseRequest.exchange(0);
    // The exchange took the request exactly once; of two made between reports, the later one wins.
    // m_paused changes only when libcurl accepts the call.
    if (request == 1 && curl_easy_pause(m_curl, CURLPAUSE_RECV) == CURLE_OK)
        m_paused = true;
    else if (request == 2 && curl_easy_pause(m_curl, CURLPAUSE_CONT) == CURLE_OK)
        m_paused = false;
    if (dlNow > 0 && !m_file)
        m_downloaded = m_resumeOffset + dlNow;
    // A non-zero answer from the listener aborts the transfer.
    if (m_listener)
        return m_listener->OnProgress(this, m_downloaded, m_remoteSize);
    return 0;
}

// True means only that the request was noted; IsPaused changes once onProgress has acted on it.
bool CCurlHttpFile::Pause()
{
    if (!m_inProgress || !m_curl)
        return false;
    m_pauseRequest = 1;
    return true;
}

bool CCurlHttpFile::Resume()
{
    if (!m_inProgress)
        return false;
    if (!m_curl)
        return false;
    m_pauseRequest = 2;
    return true;
}

double CCurlHttpFile::GetDownloadSpeed()
{
    if (!m_curl)
        return 0;
    curl_off_t speed = 0;
    curl_easy_getinfo(m_curl, CURLINFO_SPEED_DOWNLOAD_T, &speed);
    return static_cast<double>(speed);
}

// Compares with the size queried before the transfer, so a body of another length is a failure
// even when libcurl reports success.
bool CCurlHttpFile::downloadChkFinish()
{
    if (m_downloaded == m_remoteSize)
        return true;
    SetErrText(L"file download not finish,%s", L"CCurlHttpFile::downloadChkFinish");
    return false;
}

CURL* CCurlHttpFile::NewQueryHandle(const std::string& url)
{
    CURL* h = curl_easy_init();
    if (!h)
        return nullptr;
    const std::string normalized = NormalizeUrl(url, 1);
    curl_easy_setopt(h, CURLOPT_URL, normalized.c_str());
    // CURLOPT_NOBODY alone would send HEAD. With this the server sees a GET, which some servers
    // answer differently, while libcurl still skips the body.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "GET");
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    // An error status fails the query, so the length of an error page is not taken for that of the
    // file.
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_caFile.empty())
        curl_easy_setopt(h, CURLOPT_CAINFO, m_caFile.c_str());
    if (!m_proxy.empty())
        curl_easy_setopt(h, CURLOPT_PROXY, m_proxy.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // A silent server must not hold the download (and a Stop waiting for it) forever.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_connectTimeoutMs));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(m_totalTimeoutMs));
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &QueryProgressEntry);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, static_cast<void*>(&m_cancel));
    // libcurl calls the progress function only when this is 0; without it a cancel would go
    // unseen.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &DiscardEntry);
    return h;
}

std::int64_t CCurlHttpFile::GetRemoteFileSize(const std::string& url)
{
    if (url.empty())
        return 0;
    CURL* h = NewQueryHandle(url);
    if (!h)
        return 0;
    std::int64_t size = 0;
    if (curl_easy_perform(h) == CURLE_OK)
    {
        curl_off_t length = -1;
        // libcurl gives -1 when no length was announced, and that is passed on; curSetOptPre turns
        // away 0 and below alike.
        if (curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
            size = length;
    }
    curl_easy_reset(h);
    curl_easy_cleanup(h);
    return size;
}

// Tries the Content-Disposition header first, then the last part of the URL. The query runs on the
// calling thread and blocks it.
bool CCurlHttpFile::GetRemoteFileName(const std::string& url, std::wstring& name)
{
    name.clear();
    if (url.empty())
        return false;
    std::string headers;
    if (CURL* h = NewQueryHandle(url))
    {
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &HeaderEntry);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, static_cast<void*>(&headers));
        const bool ok = curl_easy_perform(h) == CURLE_OK;
        curl_easy_reset(h);
        curl_easy_cleanup(h);
        if (ok)
        {
            CRegExA regex;
            std::vector<std::string> groups;
            if (regex.fetch(groups, "Content-Disposition:.+?filename=([^\\s]+)", headers) && groups.size() > 1)
            {
                name = Utf8ToWide(groups[1]);
                // A value of "a.zip"; loses its semicolon, then the closing quote, then the
                // opening one, leaving a.zip. The semicolon goes first because the closing quote
                // is not last until then.
                if (!name.empty() && name.back() == L';')
                    name.pop_back();
                if (!name.empty() && name.back() == L'"')
                    name.pop_back();
                if (!name.empty() && name.front() == L'"')
                    name.erase(0, 1);
                name = GetFileNameFromPath(name, 0);
                // Clearing a refused name gives the URL its turn below.
                if (!IsSafeFileName(name))
                    name.clear();
            }
        }
    }
    if (name.empty())
    {
        // Decoding comes before the split, so an encoded slash also acts as a separator.
        name = GetFileNameFromPath(Utf8ToWide(UrlDecode(url)), 0);
        if (!IsSafeFileName(name))
            name.clear();
    }
    return !name.empty();
}

std::wstring CCurlHttpFile::BuildLocalPath(const std::string& url, const std::wstring& folder)
{
    std::wstring name;
    if (!GetRemoteFileName(url, name))
        return {};
    std::wstring full;
    GetFullPath(folder.empty() ? L"./" : folder.c_str(), full);
    // A folder that cannot be made absolute (too long) gives no path, not the bare name.
    if (full.empty())
        return {};
    // Without a separator the folder and the name would run together.
    EnsureTrailingBackslash(full);
    return full + name;
}

// m_localPath is assigned last, so a failure leaves the earlier path in place. The folder is
// created only once a file name is known.
bool CCurlHttpFile::SetLocalPathFromUrl(const std::string& url, const std::wstring& folder)
{
    const std::wstring path = BuildLocalPath(url, folder);
    if (path.empty())
        return false;
    const std::wstring dir = folder.empty() ? GetParentDir(path) : folder;
    if (MakeDirs(dir.c_str()) != 0)
    {
        SetErrText(L"Create Dir Err,%s", dir.c_str());
        return false;
    }
    m_localPath = path;
    return true;
}

void CCurlHttpFile::CloseFile() { m_file.reset(); }
