/*
 * Records server callbacks as text and keeps the connection objects alive for the test. Callbacks
 * and waiting test threads meet at one mutex and one condition variable, which serves both the
 * event list and the object list, hence notify_all. Nothing is removed from either list, so waits
 * count from the start.
 */
#include "tests/support/RecordingConnectNotify.h"

#include "utility/TextConv.h"

#include <chrono>

namespace vnsm_test
{
RecordingConnectNotify::~RecordingConnectNotify()
{
    StopAll();
}

std::shared_ptr<Android::AndroidPlayManager> RecordingConnectNotify::OnNewConnection(std::wstring deviceName)
{
    // Logged before the object exists, so seeing this event does not mean there is an object yet;
    // WaitForObject waits for that.
    Add("new " + WideToUtf8(deviceName));
    if (refuse)
        return nullptr;
    auto object = std::make_shared<Android::AndroidPlayManager>(false, m_keys, m_clipboard);
    if (prepare)
        prepare(*object);
    object->Start(false);
    std::lock_guard lock(m_lock);
    m_objects.push_back(object);
    m_changed.notify_all();
    return object;
}

void RecordingConnectNotify::OnDisconnected(Android::AndroidPlayManager* object, const std::wstring& reason,
                                            std::wstring deviceName)
{
    // The server will never give this object its sockets: end its wait, which ends the object.
    if (object && !reason.empty())
        object->SetSockets(CTcpSocket(), CTcpSocket(), CTcpSocket());
    Add("end " + WideToUtf8(reason) + " " + WideToUtf8(deviceName) + (object ? " object" : " none"));
}

void RecordingConnectNotify::Add(std::string event)
{
    std::lock_guard lock(m_lock);
    m_events.push_back(std::move(event));
    m_changed.notify_all();
}

std::vector<std::string> RecordingConnectNotify::Events()
{
    std::lock_guard lock(m_lock);
    return m_events;
}

bool RecordingConnectNotify::WaitForEvents(size_t count, int ms)
{
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_events.size() >= count; });
}

size_t RecordingConnectNotify::ObjectCount()
{
    std::lock_guard lock(m_lock);
    return m_objects.size();
}

Android::AndroidPlayManager* RecordingConnectNotify::WaitForObject(size_t n, int ms)
{
    std::unique_lock lock(m_lock);
    if (!m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_objects.size() > n; }))
        return nullptr;
    // Borrowed: m_objects keeps the object alive until this recorder is destroyed.
    return m_objects[n].get();
}

void RecordingConnectNotify::StopAll()
{
    // Pointers are copied under the lock but joined outside it, so a callback arriving meanwhile
    // can still log its event. Objects stay listed, so the destructor stops and joins them again
    // after an explicit StopAll; one added after the copy is not covered.
    std::vector<Android::AndroidPlayManager*> objects;
    {
        std::lock_guard lock(m_lock);
        for (auto& o : m_objects)
            objects.push_back(o.get());
    }
    for (auto* o : objects)
    {
        o->Stop();
        o->WaitStop();
    }
}
} // namespace vnsm_test
