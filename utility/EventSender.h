#pragma once
// Delivers usage events: POST {statistics}/event?kind=K with the event's JSON, from one worker
// thread that drains a bounded queue. The caller never waits: a full queue drops the event, and
// an event whose request fails (time-outs bounded) is dropped as well, never retried.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class CEventSender
{
public:
    static constexpr size_t kQueueLimit = 64;

    CEventSender() = default;
    ~CEventSender();
    CEventSender(const CEventSender&) = delete;
    CEventSender& operator=(const CEventSender&) = delete;

    // The statistics base; empty sends nothing (events are dropped at once).
    void SetAddress(const std::wstring& base);
    // false when the event was dropped at once (no address, bad kind, full queue).
    bool Post(const std::wstring& kind, const std::wstring& json);
    // Called on the worker after each request with its outcome (tests wait on it).
    void SetDeliveredHook(std::function<void(const std::wstring& kind, bool ok)> hook);

private:
    struct Event
    {
        std::wstring kind, json;
    };
    void Run();

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Event> m_queue;
    std::wstring m_address;
    std::function<void(const std::wstring&, bool)> m_hook;
    std::thread m_worker;
    bool m_stop = false;
};
