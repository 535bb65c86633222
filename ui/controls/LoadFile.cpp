#include "ui/controls/LoadFile.h"

#include "platform/win/PictureDecoder.h"
#include "platform/win/WinUser.h"
#include "ui/UiMessageIds.h"
#include "utility/CurlHttpBase.h"

#include <SDL2/SDL.h>

#include <cstdlib>

namespace SOUI
{
namespace
{
// A GET whose transfer stops as soon as the task is cancelled, and which tells an answer with
// an error status from a transport failure.
class CancellableQuery : public CCurlHttpQuery
{
public:
    static constexpr size_t kMaxBodyBytes = PictureDecoder::kMaxFileBytes;

    CancellableQuery(const std::string& url, const char* caFile, int connectMs, int totalMs,
                     const std::atomic<bool>& cancel)
        : CCurlHttpQuery(url.c_str(), caFile, connectMs, totalMs, false), m_cancel(cancel)
    {
    }

    bool curSetOptEx() override
    {
        // Pictures come over the web only: no other scheme, not even through a redirect, and no
        // body larger than any picture the decoder would take.
        return SetOpt(CURLOPT_NOPROGRESS, 0L) && SetOpt(CURLOPT_XFERINFOFUNCTION, &Progress) &&
               SetOpt(CURLOPT_XFERINFODATA, static_cast<void*>(this)) && SetOpt(CURLOPT_FOLLOWLOCATION, 1L) &&
               SetOpt(CURLOPT_PROTOCOLS_STR, "http,https") && SetOpt(CURLOPT_REDIR_PROTOCOLS_STR, "http,https") &&
               SetOpt(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBodyBytes));
    }
    // A server that sends no length, or a false one, is stopped once the bytes pass the cap.
    size_t onWrite(const void* data, size_t size, size_t count) override
    {
        if (count != 0 && size > (kMaxBodyBytes - GetResponseSize()) / count)
        {
            m_tooLarge = true;
            return 0;
        }
        return CCurlHttpQuery::onWrite(data, size, count);
    }
    bool curPerformFinish(int curlResult) override
    {
        if (curlResult == CURLE_OK)
            curl_easy_getinfo(Handle(), CURLINFO_RESPONSE_CODE, &m_status);
        return true;
    }
    long Status() const { return m_status; }
    bool TooLarge() const { return m_tooLarge; }

private:
    static int Progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        return static_cast<CancellableQuery*>(self)->m_cancel.load() ? 1 : 0;
    }

    const std::atomic<bool>& m_cancel;
    long m_status = 0;
    bool m_tooLarge = false;
};
} // namespace

CLoadFile::CLoadFile(HWND host, const SStringW& url, std::shared_ptr<CASyncBitmap> holder, LPARAM notifyValue)
    : m_host(host), m_url(url), m_holder(std::move(holder)), m_notifyValue(notifyValue)
{
}

void CLoadFile::SetTimeouts(int connectMs, int sendMs, int receiveMs)
{
    m_connectMs = connectMs;
    m_sendMs = sendMs;
    m_receiveMs = receiveMs;
}

void CLoadFile::Run()
{
    RunAttempts();
    // A picture that did not decode left SDL's error text in this pool thread's storage, which
    // SDL frees only for its own threads.
    SDL_TLSCleanup();
}

bool CLoadFile::RunAttempts()
{
    for (int made = 0; made < m_attempts && !m_cancel.load(); ++made)
        if (LoadOnce())
            return true;
    return false;
}

SStringW CLoadFile::LocalPath(const SStringW& url)
{
    if (url.size() < 8 || !StrEqualNoCase(url.substr(0, 8), L"file:///"))
        return SStringW();
    // Only the scheme and authority go: "file:///tmp/a.png" is "/tmp/a.png".
    return url.substr(7);
}

bool CLoadFile::LoadOnce()
{
    bool ok;
    const SStringW path = LocalPath(m_url);
    if (!path.empty())
    {
        ok = m_holder->LoadFromFile(path);
        if (ok)
            m_holder->Add(CASyncBitmap::kLoadedBit);
    }
    else
    {
        Transfer how = Transfer::Refused;
        ok = DownloadByCurl(how);
        // The second way only when the first got no answer at all.
        if (!ok && how == Transfer::TransportFailed && !m_cancel.load())
            ok = DownloadByWinINet();
    }
    if (ok && !m_cancel.load() && IsWindow(m_host))
        PostMessageW(m_host, UM_IMAGE_LOADED, 0, m_notifyValue);
    return ok && !m_cancel.load();
}

CLoadFile::Transfer CLoadFile::Download(int connectMs, int totalMs)
{
    const char* ca = std::getenv(kCaFileVariable);
    CancellableQuery query(S_CW2A(m_url), ca ? ca : "", connectMs, totalMs, m_cancel);
    if (!query.Request())
    {
        // A body past the cap or a scheme not taken is an answer, not a lost connection.
        const int code = query.GetLastResult();
        return query.TooLarge() || code == CURLE_FILESIZE_EXCEEDED || code == CURLE_UNSUPPORTED_PROTOCOL
                   ? Transfer::Refused
                   : Transfer::TransportFailed;
    }
    if (query.Status() < 200 || query.Status() > 299)
        return Transfer::Refused;
    if (m_cancel.load() || !m_holder->LoadFromMemory(query.GetResponseData(), query.GetResponseSize()))
        return Transfer::Refused;
    return Transfer::Ok;
}

bool CLoadFile::DownloadByCurl(Transfer& how)
{
    if (m_url.empty())
        return false;
    how = Download(m_connectMs, m_receiveMs);
    if (how != Transfer::Ok || m_cancel.load())
        return false;
    m_holder->Add(CASyncBitmap::kLoadedBit);
    return true;
}

bool CLoadFile::DownloadByWinINet()
{
    if (m_url.empty())
        return false;
    // The same client once more, bounded by the send and receive time-outs together.
    const long long total = static_cast<long long>(m_sendMs) + m_receiveMs;
    Transfer how = Download(m_connectMs, total > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(total));
    if (how != Transfer::Ok || m_cancel.load())
        return false;
    m_holder->Add(CASyncBitmap::kLoadedBit);
    return true;
}
} // namespace SOUI
