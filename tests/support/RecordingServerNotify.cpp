/*
 * Turns each notification into a short text and appends it to one mutex-guarded list. The four
 * callbacks go through Add, which also wakes waiters. Count and WaitFor compare whole strings, so
 * a volume matches only with its number.
 */
#include "tests/support/RecordingServerNotify.h"

#include "utility/TextConv.h"

#include <algorithm>
#include <chrono>

namespace vnsm_test
{
void RecordingServerNotify::OnVolume(int volume)
{
    Add("volume:" + std::to_string(volume));
}

void RecordingServerNotify::OnStopped()
{
    Add("stopped");
}

void RecordingServerNotify::OnStarted()
{
    Add("started");
}

void RecordingServerNotify::OnError(std::wstring text)
{
    Add("error:" + WideToUtf8(text));
}

void RecordingServerNotify::Add(std::string event)
{
    // The hook runs before the lock is taken, so it can call Events or Count without deadlock, but
    // does not find this event there yet.
    if (onEvent)
        onEvent(event);
    std::lock_guard lock(m_lock);
    m_events.push_back(std::move(event));
    m_changed.notify_all();
}

std::vector<std::string> RecordingServerNotify::Events()
{
    std::lock_guard lock(m_lock);
    return m_events;
}

int RecordingServerNotify::Count(const std::string& event)
{
    std::lock_guard lock(m_lock);
    return static_cast<int>(std::count(m_events.begin(), m_events.end(), event));
}

bool RecordingServerNotify::WaitFor(const std::string& event, int times, int ms)
{
    std::unique_lock lock(m_lock);
    // The predicate counts the whole history, so an event recorded before the wait began satisfies
    // it at once.
    return m_changed.wait_for(lock, std::chrono::milliseconds(ms),
                              [&] { return std::count(m_events.begin(), m_events.end(), event) >= times; });
}
} // namespace vnsm_test
