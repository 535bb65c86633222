#pragma once
// The PC side of Android mirroring over Wi-Fi. It announces itself over mDNS, runs the companion
// app's handshake for any number of phones on one task, asks the Android page for a connection
// object per phone, sends the stream settings once the user accepted, and hands the phone's
// video and audio connections to that object.
#include "mirror/android/IConnectNotify.h"
#include "mirror/android/IWifiClientRequests.h"
#include "mirror/android/MDnsServer.h"
#include "platform/win/AcceptRest.h"
#include "utility/TcpSocket.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Android
{
class AndroidPlayManager;

struct WifiClientInfo
{
    CTcpSocket video;
    CTcpSocket audio;
    std::string deviceName;
    // Shared with the phone's window, so that it stays while the server may still call it or
    // report it, whenever the window lets it go.
    std::shared_ptr<AndroidPlayManager> object;
    int state = 0;
    // The handshake's peer, in network order, taken when it connected.
    uint32_t peer = 0;
    // When the current state has lasted too long (states other than 2).
    std::chrono::steady_clock::time_point deadline;
    // The part of the identification or name block received so far, and when the whole block
    // must be in (from its first byte).
    std::vector<char> block;
    std::chrono::steady_clock::time_point blockDeadline;
};

class WifiServerManager : public IWifiClientRequests
{
public:
    using Translate = std::function<std::wstring(const std::wstring& context, const std::wstring& text)>;

    WifiServerManager();
    // Stops the task (when the owner has not) and waits for it.
    ~WifiServerManager();
    WifiServerManager(const WifiServerManager&) = delete;
    WifiServerManager& operator=(const WifiServerManager&) = delete;

    void SetConnectNotify(IConnectNotify* notify) { m_notify = notify; }
    void SetMaxSize(int maxSize) { m_maxSize = maxSize; }
    // A translation of the requested-close reason for this server; without one the process-wide
    // translator (TranslateText) is used.
    void SetTranslate(Translate translate) { m_translate = std::move(translate); }
    // How long a phone may take in each handshake step the user does not decide.
    void SetHandshakeTimeout(int milliseconds) { m_handshakeTimeoutMs = milliseconds; }

    bool Start();
    sockaddr_in GetLocalAddr() const;
    // Does not wait; the task ends after its current pass.
    void Stop();
    bool IsStopped(int waitMs);
    void RefreshMdns();

    void AcceptClient(CTcpSocket client) override;
    void CloseClient(CTcpSocket client) override;

    // At most this many phones are in the handshake at once; more are closed when they connect.
    static constexpr size_t kMaxClients = 63;

    // Passes of the server task so far: it makes one per event or deadline and none while idle,
    // so a task that spins shows in the count.
    std::uint64_t Passes() const { return m_passes.load(); }

private:
    using Table = std::map<CTcpSocket, WifiClientInfo>;

    void ServerLoop();
    void StepClient(CTcpSocket socket, WifiClientInfo& client);
    // Gathers the fixed block of state 0 or 1 as it comes, without waiting; true once it is whole.
    bool GatherBlock(CTcpSocket socket, WifiClientInfo& client, std::size_t size);
    void AcceptNewClient();
    void SendPendingSettings();
    void RestartMdns();
    void CloseMediaSockets(WifiClientInfo& client);
    void SetState(WifiClientInfo& client, int state);
    // The earliest deadline of any client; none when no client has one.
    std::optional<std::chrono::steady_clock::time_point> NextDeadline() const;
    // Ends the task's wait: a request, a refresh or a stop is there to be seen.
    void WakeTask();
    void DrainWake();
    // Detaches the client's object, reports the end and closes the client's sockets, in the order
    // the reason asks for; the client leaves the table.
    void EndClient(Table::iterator it, const std::wstring& reason, bool closeFirst);
    // Drops requests still queued for a handshake socket that is about to be closed.
    void ForgetRequests(CTcpSocket socket);
    static void Report(IConnectNotify* notify, AndroidPlayManager* object, const std::wstring& reason,
                       const std::string& name);

    CTcpSocket m_listen;
    std::future<void> m_task;
    IConnectNotify* m_notify = nullptr;
    MDnsServer m_mdns;
    std::string m_hostName;
    std::atomic<int> m_maxSize{-1};
    std::atomic<bool> m_stop{true};
    bool m_refreshMdns = true;
    Table m_clients;
    std::vector<CTcpSocket> m_closeRequests;
    std::vector<CTcpSocket> m_acceptRequests;
    // The request lists, the refresh flag and the listening socket's end.
    std::mutex m_lock;
    Translate m_translate;
    std::atomic<int> m_handshakeTimeoutMs{10000};
    std::atomic<std::uint64_t> m_passes{0};
    // The listener's rest while no descriptor is free to accept a phone; the task's alone.
    AcceptRest m_acceptRest{"Wi-Fi server"};
    // Polled beside the sockets, so that another thread's request ends the wait at once.
    int m_wake = -1;
};
} // namespace Android
