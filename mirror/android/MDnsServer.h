#pragma once
// Announces one DNS-SD service on every network the PC is on and answers the queries that name
// it, on a thread of its own per start. A restart (RequestStop, then Start) sends the old
// thread's goodbye before the new announcement.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <thread>

class IMDnsStatusListener
{
public:
    // Whether the responder could open any socket.
    virtual void OnMDnsStatus(bool opened) = 0;

protected:
    ~IMDnsStatusListener() = default;
};

// The responder's time (probe spacing, how often a record may be multicast). Tests give a
// clock they move themselves and call MDnsServer::Wake after moving it.
class IMDnsClock
{
public:
    virtual std::chrono::steady_clock::time_point Now() = 0;

protected:
    ~IMDnsClock() = default;
};

class MDnsServer
{
public:
    MDnsServer();
    ~MDnsServer();
    MDnsServer(const MDnsServer&) = delete;
    MDnsServer& operator=(const MDnsServer&) = delete;

    // Waits for the previous thread (the caller asked it to stop) and starts a new one.
    void Start(const std::string& hostName, const std::string& serviceType,
               const std::map<std::string, std::string>& txt, uint16_t port);
    // Does not wait.
    void RequestStop();
    void SetStatusListener(IMDnsStatusListener* listener) { m_listener = listener; }
    // Before Start; null: the steady clock.
    void SetClock(IMDnsClock* clock) { m_clock = clock; }
    // Makes the thread look at its clock again now.
    void Wake();

    // The thread body: false when no socket could be opened.
    bool Run(std::string hostName, std::string serviceType, std::map<std::string, std::string> txt,
             uint16_t port);

private:
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    // Wakes the thread's wait at once when a stop is requested.
    int m_wake = -1;
    std::atomic<IMDnsStatusListener*> m_listener{nullptr};
    std::atomic<IMDnsClock*> m_clock{nullptr};
};
