#pragma once
// Stand-ins for what the UI layer gives the Android control code: the PC keyboard state, the
// PC clipboard, and a queue that keeps the messages instead of sending them.
#include "mirror/android/IClipboard.h"
#include "mirror/android/IControlMsgQueue.h"
#include "mirror/android/IKeyState.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vnsm_test
{

class KeyStateTable : public Android::IKeyState
{
public:
    bool IsKeyDown(int vk) override { return down.count(vk) != 0; }
    bool IsKeyToggled(int vk) override { return toggled.count(vk) != 0; }

    std::set<int> down;
    std::set<int> toggled;
};

// Thread-safe: the control stream sets it from its receiver thread.
class MemoryClipboard : public Android::IClipboard
{
public:
    bool GetClipboardText(std::string& text) override
    {
        std::lock_guard lock(m_mutex);
        if (!m_text)
            return false;
        text = *m_text;
        return true;
    }
    void SetClipboardText(const std::string& text) override
    {
        std::lock_guard lock(m_mutex);
        m_text = text;
        m_sets.push_back(text);
        m_changed.notify_all();
    }
    void Put(std::optional<std::string> text)
    {
        std::lock_guard lock(m_mutex);
        m_text = std::move(text);
    }
    std::vector<std::string> Sets()
    {
        std::lock_guard lock(m_mutex);
        return m_sets;
    }
    // Waits until count texts have been set; false when that does not happen in time.
    template <class Duration> bool WaitForSets(std::size_t count, Duration timeout)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_sets.size() >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<std::string> m_text;
    std::vector<std::string> m_sets;
};

class RecordingControlQueue : public Android::IControlMsgQueue
{
public:
    bool PushMsg(Android::InjectBase* msg) override
    {
        if (refuse)
            return false;
        messages.emplace_back(msg);
        return true;
    }
    // A full queue still takes releases.
    bool PushReleaseMsg(Android::InjectBase* msg) override
    {
        messages.emplace_back(msg);
        ++releases;
        return true;
    }

    bool refuse = false;
    int releases = 0;
    std::vector<std::unique_ptr<Android::InjectBase>> messages;
};

} // namespace vnsm_test
