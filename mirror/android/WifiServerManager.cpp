#include "mirror/android/WifiServerManager.h"

#include "mirror/android/AndroidPlayManager.h"
#include "mirror/android/WifiIdentification.h"
#include "platform/win/ComputerName.h"
#include "utility/TextConv.h"
#include "utility/TranslateText.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Android
{
namespace
{
using Clock = std::chrono::steady_clock;

constexpr const char* kServiceType = "_qvmirror._tcp.local.";
// The longest wait when the task has no wake of its own (the system refused one).
constexpr int kPassWaitMs = 5;
// A fixed block must be whole this long after its first byte.
constexpr std::chrono::milliseconds kBlockWait{100};
constexpr int kBitRate = 8000000;

const std::wstring kReasonFailed = L"验证过程错误";
const std::wstring kReasonUnexpected = L"连接建立错误";
const std::wstring kReasonStopped = L"服务停止";

void CloseIfValid(CTcpSocket& socket)
{
    if (socket.IsValid())
        socket.Close();
}

bool Contains(const std::vector<CTcpSocket>& list, CTcpSocket socket)
{
    return std::find(list.begin(), list.end(), socket) != list.end();
}

void Remove(std::vector<CTcpSocket>& list, CTcpSocket socket)
{
    list.erase(std::remove(list.begin(), list.end(), socket), list.end());
}

enum class Read
{
    Data,
    Nothing,
    Closed, // the peer ended the connection, or it failed
};

// Takes what has arrived on a handshake connection without waiting: the one task serves every
// phone, so a phone that sends slowly must not hold it.
Read ReadNoWait(CTcpSocket socket, char* buffer, std::size_t size, std::size_t& got)
{
    got = 0;
    ssize_t n;
    do
        n = ::recv(socket.GetHandle(), buffer, size, MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n > 0)
    {
        got = static_cast<std::size_t>(n);
        return Read::Data;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return Read::Nothing;
    return Read::Closed;
}
} // namespace

WifiServerManager::WifiServerManager()
{
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    wchar_t name[260];
    DWORD size = 260;
    if (GetComputerNameExW(ComputerNameDnsFullyQualified, name, &size))
        m_hostName = WideToUtf8(std::wstring(name, size));
}

WifiServerManager::~WifiServerManager()
{
    Stop();
    if (m_task.valid())
        m_task.wait();
    if (m_wake >= 0)
        ::close(m_wake);
}

bool WifiServerManager::Start()
{
    if (m_task.valid())
        m_task.wait();
    m_task = {};
    m_listen = CTcpSocket::Listen(0, 0, 10);
    m_stop = false;
    m_task = std::async(std::launch::async, &WifiServerManager::ServerLoop, this);
    return m_listen.IsValid();
}

sockaddr_in WifiServerManager::GetLocalAddr() const
{
    return m_listen.IsValid() ? m_listen.GetLocalAddr() : sockaddr_in{};
}

void WifiServerManager::Stop()
{
    // The task may be waiting on the listening socket: shutting it down wakes the wait, and the
    // task closes it, so its descriptor number is never reused under the task's feet.
    std::lock_guard lock(m_lock);
    m_stop = true;
    if (m_task.valid() && m_listen.IsValid())
        m_listen.Shutdown(SD_BOTH);
    WakeTask();
}

bool WifiServerManager::IsStopped(int waitMs)
{
    if (!m_task.valid())
        return true;
    return m_task.wait_for(std::chrono::milliseconds(waitMs)) == std::future_status::ready;
}

void WifiServerManager::RefreshMdns()
{
    {
        std::lock_guard lock(m_lock);
        m_refreshMdns = true;
    }
    WakeTask();
}

void WifiServerManager::AcceptClient(CTcpSocket client)
{
    {
        std::lock_guard lock(m_lock);
        m_acceptRequests.push_back(client);
    }
    WakeTask();
}

void WifiServerManager::CloseClient(CTcpSocket client)
{
    {
        std::lock_guard lock(m_lock);
        m_closeRequests.push_back(client);
    }
    WakeTask();
}

void WifiServerManager::WakeTask()
{
    if (m_wake < 0)
        return;
    const std::uint64_t one = 1;
    ssize_t written;
    do
        written = ::write(m_wake, &one, sizeof one);
    while (written < 0 && errno == EINTR);
}

void WifiServerManager::DrainWake()
{
    std::uint64_t count;
    while (m_wake >= 0 && ::read(m_wake, &count, sizeof count) > 0)
    {
    }
}

std::optional<Clock::time_point> WifiServerManager::NextDeadline() const
{
    std::optional<Clock::time_point> next;
    auto consider = [&next](Clock::time_point at)
    {
        if (!next || at < *next)
            next = at;
    };
    for (const auto& [socket, client] : m_clients)
    {
        // The user's decision (state 2) has no deadline; a block begun has one of its own.
        if (client.state != 2)
            consider(client.deadline);
        if (!client.block.empty())
            consider(client.blockDeadline);
    }
    return next;
}

void WifiServerManager::SetState(WifiClientInfo& client, int state)
{
    client.state = state;
    client.deadline = Clock::now() + std::chrono::milliseconds(m_handshakeTimeoutMs.load());
}

void WifiServerManager::ServerLoop()
{
    // Named for whoever looks at the program's threads (top, powertop, /proc).
    pthread_setname_np(pthread_self(), "wifi-server");
    {
        std::lock_guard lock(m_lock);
        m_closeRequests.clear();
        m_acceptRequests.clear();
    }
    // Per polled descriptor: the client it belongs to (or the listener), and whether it is that
    // client's video connection rather than its handshake.
    struct Watched
    {
        CTcpSocket client;
        bool video;
    };
    std::vector<pollfd> fds;
    std::vector<Watched> watched;
    while (!m_stop)
    {
        bool refresh;
        {
            std::lock_guard lock(m_lock);
            refresh = m_refreshMdns;
            m_refreshMdns = false;
        }
        // Outside the lock: the restart waits for the old responder's goodbye.
        if (refresh)
            RestartMdns();
        SendPendingSettings();

        std::vector<CTcpSocket> closes;
        {
            std::lock_guard lock(m_lock);
            closes.swap(m_closeRequests);
        }
        const std::wstring requested = m_translate ? m_translate(L"text", L"主动断开") : TranslateText(L"text", L"主动断开");
        const auto now = Clock::now();
        for (auto it = m_clients.begin(); it != m_clients.end();)
        {
            auto next = std::next(it);
            if (Contains(closes, it->first))
            {
                Remove(closes, it->first);
                EndClient(it, requested, true);
            }
            // Every step but the user's decision has a deadline, so a silent phone cannot hold
            // a place, or the accepts (state 3), for ever; a block begun must be finished soon.
            else if ((it->second.state != 2 && now >= it->second.deadline) ||
                     (!it->second.block.empty() && now >= it->second.blockDeadline))
                EndClient(it, kReasonFailed, false);
            it = next;
        }

        // While a phone owes its acknowledgement its next connection must stay in the backlog,
        // and a listener with a connection waiting would end every wait at once.
        const bool waitingForAck = std::any_of(m_clients.begin(), m_clients.end(),
                                               [](const auto& entry) { return entry.second.state == 3; });
        fds.clear();
        watched.clear();
        // At the descriptor limit the listener rests: its connection waits in the backlog.
        const int listenerRest = m_acceptRest.LeftMs();
        if (m_listen.IsValid() && !waitingForAck && listenerRest == 0)
        {
            fds.push_back({m_listen.GetHandle(), POLLIN, 0});
            watched.push_back({m_listen, false});
        }
        for (const auto& [socket, client] : m_clients)
        {
            fds.push_back({socket.GetHandle(), POLLIN, 0});
            watched.push_back({socket, false});
            // A video connection already taken is watched for its end only: its stream header
            // waits there for the phone's object and must not wake every wait.
            if (client.video.IsValid())
            {
                fds.push_back({client.video.GetHandle(), POLLRDHUP, 0});
                watched.push_back({socket, true});
            }
        }
        // Asleep until a socket, a request from another thread or the next deadline: the pass
        // after it ends the client whose time is up.
        int timeout = m_wake < 0 ? kPassWaitMs : -1;
        if (const auto next = NextDeadline())
        {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
            const int bounded = static_cast<int>(std::clamp<long long>(left, 0, 24 * 3600 * 1000));
            timeout = timeout < 0 ? bounded : std::min(timeout, bounded);
        }
        if (listenerRest > 0)
            timeout = timeout < 0 ? listenerRest : std::min(timeout, listenerRest);
        if (m_wake >= 0)
            fds.push_back({m_wake, POLLIN, 0});
        ++m_passes;
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        if (m_wake >= 0)
        {
            // Read before the lists are looked at again: a request queued after this read rings
            // once more.
            if (fds.back().revents & POLLIN)
                DrainWake();
            fds.pop_back();
        }
        if (ready <= 0)
            continue;

        bool listenerReady = false;
        for (size_t i = 0; i < fds.size(); ++i)
        {
            if (!(fds[i].revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)))
                continue;
            if (watched[i].client == m_listen)
            {
                listenerReady = true;
                continue;
            }
            // The client may have ended earlier in this pass; no client is added before the
            // pass's accept, so a handle found here is still the one watched.
            auto it = m_clients.find(watched[i].client);
            if (it == m_clients.end())
                continue;
            if (watched[i].video)
            {
                // The phone ended its video connection before the hand-over.
                if (it->second.video.GetHandle() == fds[i].fd)
                    EndClient(it, kReasonFailed, false);
                continue;
            }
            StepClient(it->first, it->second);
            if (it->second.state == 7)
                EndClient(it, kReasonFailed, false);
        }
        // The listener was watched only while no phone owed its acknowledgement, and no step
        // makes one owe it.
        if (listenerReady && !m_stop)
            AcceptNewClient();
    }

    for (auto it = m_clients.begin(); it != m_clients.end();)
    {
        auto next = std::next(it);
        EndClient(it, kReasonStopped, false);
        it = next;
    }
    m_mdns.RequestStop();
    std::lock_guard lock(m_lock);
    CloseIfValid(m_listen);
    m_closeRequests.clear();
    m_acceptRequests.clear();
}

void WifiServerManager::StepClient(CTcpSocket socket, WifiClientInfo& client)
{
    switch (client.state)
    {
    case 0:
        if (!GatherBlock(socket, client, kWifiIdentificationBlock))
            break;
        if (std::memcmp(client.block.data(), kWifiIdentification, kWifiIdentificationLength) == 0)
        {
            client.block.clear();
            SetState(client, 1);
        }
        else
            client.state = 7;
        break;
    case 1:
    {
        if (!GatherBlock(socket, client, kWifiNameBlock))
            break;
        client.deviceName.assign(client.block.data(), strnlen(client.block.data(), client.block.size()));
        client.block = {};
        client.state = 2;
        IConnectNotify* notify = m_notify;
        std::shared_ptr<AndroidPlayManager> object =
            notify ? notify->OnNewConnection(Utf8ToWide(client.deviceName)) : nullptr;
        if (object)
        {
            object->SetWifiServer(this, socket);
            client.object = std::move(object);
        }
        else
            client.state = 7;
        break;
    }
    case 3:
    {
        char ack;
        std::size_t got;
        const Read read = ReadNoWait(socket, &ack, 1, got);
        if (read == Read::Data)
            SetState(client, 4);
        else if (read == Read::Closed)
            client.state = 7;
        break;
    }
    case 4:
    case 5:
    case 6:
    {
        char extra;
        std::size_t got;
        // The phone keeps its handshake connection until the hand-over closes it: a phone that
        // ends it first has left, and its connections are closed now rather than at the deadline.
        if (ReadNoWait(socket, &extra, 1, got) != Read::Nothing)
            client.state = 7;
        break;
    }
    default:
        // In state 2 the phone must stay silent while the user decides; a closed connection is
        // readable too.
        client.state = 7;
        break;
    }
}

bool WifiServerManager::GatherBlock(CTcpSocket socket, WifiClientInfo& client, std::size_t size)
{
    const std::size_t have = client.block.size();
    client.block.resize(size);
    std::size_t got = 0;
    const Read read = ReadNoWait(socket, client.block.data() + have, size - have, got);
    client.block.resize(have + got);
    if (read == Read::Closed)
    {
        client.state = 7;
        return false;
    }
    if (have == 0 && got > 0)
        client.blockDeadline = Clock::now() + kBlockWait;
    return client.block.size() == size;
}

void WifiServerManager::AcceptNewClient()
{
    CTcpSocket socket = m_listen.Accept();
    if (!socket.IsValid())
    {
        m_acceptRest.Failed(errno);
        return;
    }
    m_acceptRest.Accepted();
    const uint32_t peer = socket.GetPeerAddr().sin_addr.s_addr;
    auto match = std::find_if(m_clients.begin(), m_clients.end(),
                              [peer](const auto& entry) { return entry.second.peer == peer; });
    if (match == m_clients.end())
    {
        if (m_clients.size() >= kMaxClients)
        {
            socket.Close();
            return;
        }
        WifiClientInfo client;
        client.peer = peer;
        SetState(client, 0);
        m_clients.emplace(socket, std::move(client));
        return;
    }
    WifiClientInfo& client = match->second;
    if (client.state == 4)
    {
        client.video = socket;
        SetState(client, 5);
        return;
    }
    if (client.state == 5 && client.object)
    {
        client.audio = socket;
        client.state = 6;
        // Our share goes last, after the report.
        const std::shared_ptr<AndroidPlayManager> object = client.object;
        object->SetWifiServer(nullptr, CTcpSocket());
        object->SetSockets(client.video, client.audio, CTcpSocket());
        Report(m_notify, object.get(), L"", client.deviceName);
        CTcpSocket handshake = match->first;
        ForgetRequests(handshake);
        m_clients.erase(match);
        handshake.Close();
        m_acceptRest.Freed();
        return;
    }
    socket.Close();
    EndClient(match, kReasonUnexpected, false);
}

void WifiServerManager::SendPendingSettings()
{
    std::vector<CTcpSocket> accepts;
    {
        std::lock_guard lock(m_lock);
        accepts.swap(m_acceptRequests);
    }
    if (accepts.empty())
        return;
    char message[256];
    const int length = std::snprintf(message + 1, sizeof message - 1, "bitRate=%d,maxFps=%d,maxSize=%d",
                                     kBitRate, -1, m_maxSize.load());
    message[0] = static_cast<char>(length);
    for (auto& [socket, client] : m_clients)
    {
        if (!Contains(accepts, socket))
            continue;
        Remove(accepts, socket);
        // A repeated or late accept must not send the settings twice or out of turn.
        if (client.state != 2)
            continue;
        SetState(client, 3);
        // A failed send needs nothing here: the closed connection fails the client in state 3.
        CTcpSocket(socket).SendAll(message, length + 1);
    }
}

void WifiServerManager::RestartMdns()
{
    if (m_stop)
        return;
    const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    char text[32];
    std::snprintf(text, sizeof text, "%lld", now);
    m_mdns.RequestStop();
    const std::map<std::string, std::string> txt{{"time", text}};
    const uint16_t port = m_listen.IsValid() ? ntohs(m_listen.GetLocalAddr().sin_port) : 0;
    m_mdns.Start(m_hostName, kServiceType, txt, port);
}

void WifiServerManager::CloseMediaSockets(WifiClientInfo& client)
{
    CloseIfValid(client.audio);
    CloseIfValid(client.video);
}

void WifiServerManager::ForgetRequests(CTcpSocket socket)
{
    std::lock_guard lock(m_lock);
    Remove(m_acceptRequests, socket);
    Remove(m_closeRequests, socket);
}

void WifiServerManager::Report(IConnectNotify* notify, AndroidPlayManager* object, const std::wstring& reason,
                               const std::string& name)
{
    if (notify)
        notify->OnDisconnected(object, reason, Utf8ToWide(name));
}

void WifiServerManager::EndClient(Table::iterator it, const std::wstring& reason, bool closeFirst)
{
    CTcpSocket handshake = it->first;
    // Holds the server's share of the object until the report is done.
    WifiClientInfo client = std::move(it->second);
    m_clients.erase(it);
    // Once detached, the object can queue nothing more for this descriptor number, which the
    // system hands out again as soon as it is closed.
    if (client.object)
        client.object->SetWifiServer(nullptr, CTcpSocket());
    ForgetRequests(handshake);
    // Its descriptors are free once this returns: a connection left waiting for one is taken.
    m_acceptRest.Freed();
    if (closeFirst)
    {
        handshake.Close();
        CloseMediaSockets(client);
        Report(m_notify, client.object.get(), reason, client.deviceName);
    }
    else
    {
        Report(m_notify, client.object.get(), reason, client.deviceName);
        handshake.Close();
        CloseMediaSockets(client);
    }
}
} // namespace Android
