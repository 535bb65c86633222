#include "tests/support/RecordingQuickTimeNotify.h"

#include "utility/TextConv.h"

#include <algorithm>
#include <chrono>

namespace vnsm_test
{
void RecordingQuickTimeNotify::OnUsbProgress(int percent)
{
    Add("progress:" + std::to_string(percent));
}

void RecordingQuickTimeNotify::OnFinished(std::wstring message)
{
    Add("finished:" + WideToUtf8(message));
}

void RecordingQuickTimeNotify::OnUsbMuxdState(bool run)
{
    Add(run ? "usbmuxd:1" : "usbmuxd:0");
}

void RecordingQuickTimeNotify::OnVolume(int volume)
{
    Add("volume:" + std::to_string(volume));
}

void RecordingQuickTimeNotify::OnStopped()
{
    Add("stopped");
}

void RecordingQuickTimeNotify::OnStarted()
{
    Add("started");
}

void RecordingQuickTimeNotify::OnError(std::wstring text)
{
    Add("error:" + WideToUtf8(text));
}

void RecordingQuickTimeNotify::Add(std::string event)
{
    if (onEvent)
        onEvent(event);
    std::lock_guard lock(m_lock);
    m_events.push_back(std::move(event));
    m_changed.notify_all();
}

std::vector<std::string> RecordingQuickTimeNotify::Events()
{
    std::lock_guard lock(m_lock);
    return m_events;
}

int RecordingQuickTimeNotify::Count(const std::string& event)
{
    std::lock_guard lock(m_lock);
    return static_cast<int>(std::count(m_events.begin(), m_events.end(), event));
}

bool RecordingQuickTimeNotify::WaitFor(const std::string& event, int times, int ms)
{
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(ms),
                              [&] { return std::count(m_events.begin(), m_events.end(), event) >= times; });
}
} // namespace vnsm_test
