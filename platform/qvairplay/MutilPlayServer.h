#pragma once
// Our stand-in for the AirPlay receiver of the library. It speaks no AirPlay and announces
// nothing: it takes simulated iPhones over loopback (AirPlayWire.h) and calls the program back
// as the library does. One thread per connection makes that connection's callbacks in order;
// after its OnDisconnect nothing more comes for the id.
#include "platform/qvairplay/QvAirPlay.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace QvStandIn
{
class MutilPlayServer final : public IMutilPlayServer
{
public:
    MutilPlayServer() = default;
    // Stops a receiver still running.
    ~MutilPlayServer();
    MutilPlayServer(const MutilPlayServer&) = delete;
    MutilPlayServer& operator=(const MutilPlayServer&) = delete;

    void Reserved0() override {}
    int StartServer(const std::uint8_t* receiverId, const char* name, int width, int height, int a, int b, int c,
                    int d) override;
    void SetNotify(IAirPlayServerInterface* notify) override { m_notify = notify; }
    void PostStart() override;
    void StopServer() override;
    void Disconnect(int id) override;
    void SetResolution(int width, int height, int a, int b) override;

private:
    struct Connection
    {
        int id = 0;
        int fd = -1;
        std::thread thread;
        std::atomic<bool> done{false};
        std::atomic<bool> disconnecting{false};
    };

    // Tells the accept thread to end, resting or not (the listener's shutdown wakes an accept).
    void WakeToStop();
    void AcceptThreadProc();
    void ConnectionThreadProc(Connection* connection);
    // Runs the callbacks of one admitted connection until its socket ends or breaks the rules.
    void Serve(Connection& connection);
    // Joins connection threads that have ended; with the lock not held.
    void ReapFinished();

    std::atomic<IAirPlayServerInterface*> m_notify{nullptr};
    std::mutex m_runLock; // start and stop
    int m_listenFd = -1;
    std::thread m_acceptThread;
    std::atomic<bool> m_stopping{false};

    std::mutex m_lock; // the connection list, and m_stopping for m_stopped
    // Wakes the accept thread resting at the descriptor limit when the receiver stops.
    std::condition_variable m_stopped;
    std::list<std::unique_ptr<Connection>> m_connections;
    int m_nextId = 1;
};
} // namespace QvStandIn
