#pragma once
// One background load of a picture control: a local "file://" address or an HTTP(S) download,
// tried up to the number of attempts, stored in the shared holder; the host window hears of a
// success by UM_IMAGE_LOADED. Stopping cancels a transfer under way at its next progress call.
#include "ui/controls/AsyncBitmap.h"

#include <memory>
#include <string>

namespace SOUI
{
class CLoadFile : public ITask
{
public:
    // Extra trusted certificates (a PEM file) for HTTPS, beside the system's.
    static constexpr const char* kCaFileVariable = "VNSM_CA_FILE";

    CLoadFile(HWND host, const SStringW& url, std::shared_ptr<CASyncBitmap> holder, LPARAM notifyValue);

    void SetTimeouts(int connectMs, int sendMs, int receiveMs);
    void SetAttempts(int attempts) { m_attempts = attempts; }

    void Run() override;
    void Stop() override { m_cancel = true; }
    // True at the first successful attempt.
    bool RunAttempts();
    virtual bool LoadOnce();
    bool IsCancelled() const { return m_cancel.load(); }

    // The local path of a "file://" address (prefix in any case, the path's "/" kept); empty
    // for any other address.
    static SStringW LocalPath(const SStringW& url);

private:
    enum class Transfer
    {
        Ok,
        TransportFailed, // no answer at all: worth the second way
        Refused,         // an answer that is no picture, or an error status
    };
    bool DownloadByCurl(Transfer& how);
    bool DownloadByWinINet();
    Transfer Download(int connectMs, int totalMs);
    void Loaded();

    HWND m_host;
    SStringW m_url;
    std::atomic<bool> m_cancel{false};
    std::shared_ptr<CASyncBitmap> m_holder;
    LPARAM m_notifyValue;
    int m_connectMs = 3000;
    int m_sendMs = 3000;
    int m_receiveMs = 3000;
    int m_attempts = 3;
};
} // namespace SOUI
