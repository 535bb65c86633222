#pragma once
// The mirror window's side of the USB launcher: records the progress and the result, takes the
// sockets, and hands them on to a connection when one is attached.
#include "mirror/android/IUsbNotify.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vnsm_test
{
class RecordingUsbNotify : public Android::IUsbNotify
{
public:
    ~RecordingUsbNotify();

    void OnLaunchProgress(int percent) override;
    void OnServerResult(CTcpSocket* video, CTcpSocket* control, CTcpSocket* audio, const std::wstring& error,
                        std::wstring name) override;

    // Called with the sockets (video, audio, control) during OnServerResult; without it the
    // sockets are kept here and closed at the end.
    std::function<void(CTcpSocket, CTcpSocket, CTcpSocket)> handOver;
    // Called on the launcher thread as each report comes, before it is recorded.
    std::function<void(int)> onProgress;
    std::function<void()> onResult;

    // The launcher always reports, within its own limits (the adb commands, then up to 15 s per
    // accepted socket): the default only guards against a hang, and a busy machine's slow adb
    // runs must not end the wait before the launcher has decided.
    bool WaitResult(int ms = 120000, int count = 1);
    int Results();
    std::vector<int> Progress();
    std::wstring Error();
    std::wstring Name();
    // Validity of video, audio, control as the result came.
    std::vector<bool> Valid();

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<int> m_progress;
    int m_results = 0;
    std::wstring m_error, m_name;
    std::vector<bool> m_valid;
    std::vector<CTcpSocket> m_kept;
};
} // namespace vnsm_test
