/*
 * Records the launcher's progress and result under one mutex and wakes WaitResult. The test's
 * callbacks run first and outside the lock, so they may query this object, and the sockets are
 * already handed over or kept when a waiter sees the result.
 */
#include "tests/support/RecordingUsbNotify.h"

#include <chrono>

namespace vnsm_test
{
RecordingUsbNotify::~RecordingUsbNotify()
{
    // Holds just the sockets of results that came while handOver was unset.
    for (auto& s : m_kept)
        if (s.IsValid())
            s.Close();
}

void RecordingUsbNotify::OnLaunchProgress(int percent)
{
    if (onProgress)
        onProgress(percent);
    std::lock_guard<std::mutex> guard(m_lock);
    m_progress.push_back(percent);
    m_changed.notify_all();
}

void RecordingUsbNotify::OnServerResult(CTcpSocket* video, CTcpSocket* control, CTcpSocket* audio,
                                        const std::wstring& error, std::wstring name)
{
    if (onResult)
        onResult();
    // The parameters arrive as video, control, audio but are passed on as video, audio, control;
    // m_kept and m_valid use this second order.
    if (handOver)
        handOver(*video, *audio, *control);
    std::lock_guard<std::mutex> guard(m_lock);
    if (!handOver)
        m_kept.insert(m_kept.end(), {*video, *audio, *control});
    m_valid = {video->IsValid(), audio->IsValid(), control->IsValid()};
    m_error = error;
    m_name = std::move(name);
    ++m_results;
    m_changed.notify_all();
}

bool RecordingUsbNotify::WaitResult(int ms, int count)
{
    std::unique_lock<std::mutex> lock(m_lock);
    // m_results is a running total: count = 2 waits for the second result since construction, and
    // returns at once if it is already in.
    return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_results >= count; });
}

int RecordingUsbNotify::Results()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_results;
}

std::vector<int> RecordingUsbNotify::Progress()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_progress;
}

std::wstring RecordingUsbNotify::Error()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_error;
}

std::wstring RecordingUsbNotify::Name()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_name;
}

std::vector<bool> RecordingUsbNotify::Valid()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_valid;
}
} // namespace vnsm_test
