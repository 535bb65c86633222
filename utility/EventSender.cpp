/*
 * Sends queued events one at a time from a single worker thread. Post checks an event, queues it
 * and starts the worker on first use; Run takes the oldest, posts it with m_lock released and
 * reports the outcome to the hook. m_lock guards the queue, address, hook and stop flag, so
 * callers wait for a request neither in Post nor in the setters. Destruction discards what is
 * queued but waits for the request in flight.
 */
#include "utility/EventSender.h"

#include "utility/CurlHttpBase.h"
#include "utility/TextConv.h"

namespace
{
constexpr int kConnectTimeoutMs = 3000;
constexpr int kTotalTimeoutMs = 5000;

// Kinds are short tokens ("1", "3"); anything else would change the request's address.
bool ValidKind(const std::wstring& kind)
{
    if (kind.empty() || kind.size() > 16)
        return false;
    for (wchar_t c : kind)
        if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c == L'_'))
            return false;
    return true;
}
} // namespace

CEventSender::~CEventSender()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Set under the lock, so the worker cannot test its condition, miss the change and then
        // sleep through the notification.
        m_stop = true;
        m_queue.clear();
    }
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

void CEventSender::SetAddress(const std::wstring& base)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_address = base;
}

void CEventSender::SetDeliveredHook(std::function<void(const std::wstring&, bool)> hook)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_hook = std::move(hook);
}

bool CEventSender::Post(const std::wstring& kind, const std::wstring& json)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The event in flight has already left the queue, so up to 64 can wait besides it.
        if (m_stop || m_address.empty() || !ValidKind(kind) || m_queue.size() >= kQueueLimit)
            return false;
        m_queue.push_back({kind, json});
        // Started under the lock, so two first calls cannot both create the worker. The new thread
        // blocks on m_lock until this scope ends.
        if (!m_worker.joinable())
            m_worker = std::thread([this] { Run(); });
    }
    m_wake.notify_one();
    return true;
}

void CEventSender::Run()
{
    for (;;)
    {
        Event event;
        std::wstring address;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            // The condition is tested before sleeping, so an event queued before the worker got
            // here is not missed, and a spurious wake-up goes back to waiting.
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop)
                return;
            event = std::move(m_queue.front());
            m_queue.pop_front();
            // Read at delivery: a new address also applies to events already queued, but not to
            // the one being sent.
            address = m_address;
        }
        bool ok = false;
        // The address may have been cleared since Post accepted the event; it is then dropped and
        // reported as failed.
        if (!address.empty())
        {
            CCurlHttpPost post(WideToUtf8(address + L"/event?kind=" + event.kind).c_str(), nullptr,
                               kConnectTimeoutMs, kTotalTimeoutMs, false);
            post.AddHeader("Content-Type: application/json");
            post.SetPostData(WideToUtf8(event.json));
            ok = post.Request() && post.GetResponseStatus() >= 200 && post.GetResponseStatus() <= 299;
        }
        std::function<void(const std::wstring&, bool)> hook;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // Copied so the hook runs unlocked and may itself call Post or replace the hook. It
            // must not destroy the sender, whose destructor joins this very thread.
            hook = m_hook;
        }
        if (hook)
            hook(event.kind, ok);
    }
}
