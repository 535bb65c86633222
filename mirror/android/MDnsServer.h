#pragma once
// Announces one DNS-SD service on every network the PC is on and answers the queries that name
// it, on a thread of its own per start. A restart (RequestStop, then Start) sends the old
// thread's goodbye before the new announcement.
#include <atomic>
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

    // The thread body: false when no socket could be opened.
    bool Run(std::string hostName, std::string serviceType, std::map<std::string, std::string> txt,
             uint16_t port);

private:
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    // Wakes the thread's wait at once when a stop is requested.
    int m_wake = -1;
    std::atomic<IMDnsStatusListener*> m_listener{nullptr};
};
