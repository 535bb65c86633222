#pragma once
// A connection's notifications written down in order ("started", "volume:100",
// "error:msg:video", "stopped"), from any thread, never blocking the caller. `onEvent`, when
// set, runs inside each call before it is written down, on the caller's thread.
#include "mirror/android/IServerNotifyEvent.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vnsm_test
{
class RecordingServerNotify : public IServerNotifyEvent
{
public:
    void OnVolume(int volume) override;
    void OnStopped() override;
    void OnStarted() override;
    void OnError(std::wstring text) override;

    std::function<void(const std::string& event)> onEvent;

    std::vector<std::string> Events();
    int Count(const std::string& event);
    // Waits until `event` has been seen `times` times; false when that does not happen in time.
    bool WaitFor(const std::string& event, int times = 1, int ms = 10000);

protected:
    void Add(std::string event);

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
};
} // namespace vnsm_test
