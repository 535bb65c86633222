#pragma once
// The Android page as the Wi-Fi server sees it: makes a connection object in companion-app mode
// for every identified phone (or refuses it), ends an object the server gives up on, and writes
// every call down ("new Pixel", "end 验证过程错误 Pixel object", "end 服务停止  none").
#include "mirror/android/AndroidPlayManager.h"
#include "mirror/android/IConnectNotify.h"
#include "tests/support/AndroidInputStubs.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vnsm_test
{
class RecordingConnectNotify : public Android::IConnectNotify
{
public:
    // Joins every object it made.
    ~RecordingConnectNotify();

    std::shared_ptr<Android::AndroidPlayManager> OnNewConnection(std::wstring deviceName) override;
    void OnDisconnected(Android::AndroidPlayManager* object, const std::wstring& reason,
                        std::wstring deviceName) override;

    // Refuse the phones that identify from now on.
    std::atomic<bool> refuse{false};
    // Set before the server starts: wires a new object (sinks, notify).
    std::function<void(Android::AndroidPlayManager&)> prepare;

    std::vector<std::string> Events();
    // Waits until `count` events have been written down.
    bool WaitForEvents(size_t count, int ms = 10000);
    size_t ObjectCount();
    // The n-th object made (0 first), once there is one.
    Android::AndroidPlayManager* WaitForObject(size_t n, int ms = 10000);
    // Stops and joins every object.
    void StopAll();

private:
    void Add(std::string event);

    KeyStateTable m_keys;
    MemoryClipboard m_clipboard;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
    std::vector<std::shared_ptr<Android::AndroidPlayManager>> m_objects;
};
} // namespace vnsm_test
