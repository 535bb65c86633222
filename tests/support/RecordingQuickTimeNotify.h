#pragma once
// The mirror window of an iPhone on USB as the connection sees it: both its notice interfaces
// written down in one order ("usbmuxd:0", "progress:25", "started", "finished:msg:usb",
// "stopped", ...), from any thread. `onEvent`, when set, runs inside each call before it is
// written down, on the caller's thread.
#include "mirror/android/IServerNotifyEvent.h"
#include "mirror/ios/IQuickTimeUsb.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vnsm_test
{
class RecordingQuickTimeNotify : public IOS::IQuickTimeUsb, public IServerNotifyEvent
{
public:
    void OnUsbProgress(int percent) override;
    void OnFinished(std::wstring message) override;
    void OnUsbMuxdState(bool run) override;
    void OnVolume(int volume) override;
    void OnStopped() override;
    void OnStarted() override;
    void OnError(std::wstring text) override;

    std::function<void(const std::string& event)> onEvent;

    std::vector<std::string> Events();
    int Count(const std::string& event);
    bool WaitFor(const std::string& event, int times = 1, int ms = 20000);

private:
    void Add(std::string event);

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
};
} // namespace vnsm_test
