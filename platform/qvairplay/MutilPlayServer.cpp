/*
 * Listens on a loopback port, admits phones and turns their records into calls on the registered
 * notice object. One thread accepts, and each connection has its own thread that reads the records
 * and makes the calls. m_runLock keeps start, stop and destruction apart, while m_lock guards the
 * connection list and the closing of connection descriptors. To stop, the sockets are shut down so
 * that blocked threads return, and the threads are then joined without m_lock, which they need in
 * order to finish.
 */
#include "platform/qvairplay/MutilPlayServer.h"

#include "platform/qvairplay/AirPlayWire.h"
#include "platform/qvairplay/SimFiles.h"
#include "platform/win/AcceptRest.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace QvStandIn
{
namespace
{
// Gathers exactly size bytes, since recv may return fewer. An end of stream counts as failure,
// even in the middle of a record.
bool RecvAll(int fd, std::uint8_t* out, std::size_t size)
{
    while (size > 0)
    {
        const ssize_t got = ::recv(fd, out, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// Reads one record; a length of 9 means the type byte and 8 payload bytes. The length is checked
// before the resize, so a bad number can't cause a huge allocation or, at 0, wrap around in length
// - 1.
bool ReadRecord(int fd, std::uint8_t& type, std::vector<std::uint8_t>& payload)
{
    std::uint8_t head[5];
    if (!RecvAll(fd, head, sizeof head))
        return false;
    const std::uint32_t length = AirPlayWire::GetU32(head);
    // The length counts the type byte.
    if (length < 1 || length > AirPlayWire::kMaxRecord)
        return false;
    type = head[4];
    payload.resize(length - 1);
    // A record of length 1, such as AudioStop, has no payload and needs no second read.
    return payload.empty() || RecvAll(fd, payload.data(), payload.size());
}

// The library's lines go to standard error, as a library's do: the program brings them into its
// debug output. One write each, which needs no descriptor of its own.
void SayOnStandardError(const char* line)
{
    const std::size_t length = std::strlen(line);
    for (std::size_t done = 0; done < length;)
    {
        const ssize_t n = ::write(STDERR_FILENO, line + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

// 0 means start normally. It is the result for a missing file and also for text that isn't a
// number.
int ForcedStartResult()
{
    std::string text;
    if (!SimRead("airplay.start", text))
        return 0;
    return std::atoi(text.c_str());
}
} // namespace

MutilPlayServer::~MutilPlayServer()
{
    std::lock_guard<std::mutex> run(m_runLock);
    if (m_listenFd >= 0)
    {
        WakeToStop();
        ::shutdown(m_listenFd, SHUT_RDWR);
        if (m_acceptThread.joinable())
            m_acceptThread.join();
        ::close(m_listenFd);
        m_listenFd = -1;
    }
    // Moved out under the lock and joined outside it: each connection thread takes m_lock as its
    // last step, so joining under the lock would never end.
    std::list<std::unique_ptr<Connection>> all;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (auto& c : m_connections)
            if (c->fd >= 0)
                ::shutdown(c->fd, SHUT_RDWR);
        all.swap(m_connections);
    }
    for (auto& c : all)
        if (c->thread.joinable())
            c->thread.join();
}

int MutilPlayServer::StartServer(const std::uint8_t* receiverId, const char* name, int width, int height, int a,
                                 int b, int c, int d)
{
    std::lock_guard<std::mutex> run(m_runLock);
    char id[13] = "000000000000";
    // Each pass writes two hex digits and a zero that the next pass overwrites, so 6 bytes fill 12
    // digits plus the end. A null id leaves the twelve zeros.
    for (int i = 0; receiverId && i < 6; ++i)
        std::snprintf(id + 2 * i, 3, "%02x", receiverId[i]);
    SimLog("start " + std::string(id) + " " + (name ? name : "") + " " + std::to_string(width) + " " +
           std::to_string(height) + " " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) +
           " " + std::to_string(d));
    // Checked after the log line, so a forced result still leaves its start entry.
    if (const int forced = ForcedStartResult())
        return forced;
    // A second start leaves the running server untouched and returns 1; socket failures below
    // return 2.
    if (m_listenFd >= 0)
        return 1;

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 2;
    // The port stays 0, so the system picks a free one, and getsockname then reads which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
    {
        ::close(fd);
        return 2;
    }
    // Both fields must be set before the accept thread starts, because it reads them. The port is
    // published once the socket listens, so a phone that connects before the first accept waits in
    // the backlog.
    m_listenFd = fd;
    m_stopping = false;
    SimWrite("airplay.port", std::to_string(ntohs(addr.sin_port)));
    m_acceptThread = std::thread(&MutilPlayServer::AcceptThreadProc, this);
    return 0;
}

void MutilPlayServer::PostStart()
{
    SimLog("poststart");
}

void MutilPlayServer::SetResolution(int width, int height, int a, int b)
{
    SimLog("resolution " + std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(a) + " " +
           std::to_string(b));
}

// Must not be called from a notice callback made on a connection's thread, because it joins those
// threads. When it returns, they have all ended.
void MutilPlayServer::StopServer()
{
    std::lock_guard<std::mutex> run(m_runLock);
    SimLog("stop");
    std::string delay;
    // The delay runs with m_runLock held, so a start in the meantime waits too. It applies even
    // when the server isn't listening.
    if (SimRead("airplay.stopdelay", delay))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(delay.c_str())));
    if (m_listenFd < 0)
        return;
    WakeToStop();
    // Wakes the accept; a closed descriptor alone would not.
    ::shutdown(m_listenFd, SHUT_RDWR);
    // Joined before the list is emptied, so no connection can be added afterwards. The descriptor
    // is closed only after the join, as the accept thread still uses it until then.
    m_acceptThread.join();
    ::close(m_listenFd);
    m_listenFd = -1;
    SimRemove("airplay.port");

    std::list<std::unique_ptr<Connection>> all;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (auto& c : m_connections)
        {
            // Keeps Serve from passing on further records, even ones that have already arrived.
            c->disconnecting = true;
            if (c->fd >= 0)
                ::shutdown(c->fd, SHUT_RDWR);
        }
        all.swap(m_connections);
    }
    // Each thread reports its OnDisconnect before it ends.
    for (auto& c : all)
        c->thread.join();
}

// Returns without waiting: OnDisconnect follows later from the connection's own thread. An unknown
// or finished id does nothing.
void MutilPlayServer::Disconnect(int id)
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto& c : m_connections)
    {
        // The descriptor is checked and shut down under the lock that also covers its closing, so
        // the number can't by then belong to another socket.
        if (c->id == id && c->fd >= 0 && !c->done)
        {
            SimLog("disconnect " + std::to_string(id));
            c->disconnecting = true;
            // Wakes the connection's thread without a word to the phone: the phone sees the end
            // when the thread, done with the connection and what it read, closes it.
            ::shutdown(c->fd, SHUT_RD);
            return;
        }
    }
}

void MutilPlayServer::WakeToStop()
{
    {
        // Under the lock: a resting accept thread checks the flag before it waits.
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
    }
    m_stopped.notify_all();
}

void MutilPlayServer::AcceptThreadProc()
{
    AcceptRest rest("AirPlay receiver", SayOnStandardError);
    for (;;)
    {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
        {
            const int error = errno;
            if (error == EINTR || error == ECONNABORTED)
                continue;
            // At the descriptor limit the phone waits in the backlog: accepted again at once, it
            // would fail at once.
            if (!rest.Failed(error))
                return;
            std::unique_lock<std::mutex> lock(m_lock);
            // True means the server is stopping. False means the rest is over, and the loop tries
            // accept again.
            if (m_stopped.wait_for(lock, std::chrono::milliseconds(rest.LeftMs()),
                                   [this] { return m_stopping.load(); }))
                return;
            continue;
        }
        rest.Accepted();
        // A phone may still get through between the setting of the flag and the shutdown; it is
        // closed without being served.
        if (m_stopping)
        {
            ::close(fd);
            return;
        }
        // Finished connections are collected here or at the stop, so an ended one stays in the
        // list until the next phone arrives.
        ReapFinished();
        auto connection = std::make_unique<Connection>();
        // Kept because the list takes over the pointer below. The object itself doesn't move, so
        // the address stays valid for the thread.
        Connection* c = connection.get();
        c->fd = fd;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            c->id = m_nextId++;
            m_connections.push_back(std::move(connection));
        }
        // Only this thread and the stop (which joins this thread first) touch the thread object.
        c->thread = std::thread(&MutilPlayServer::ConnectionThreadProc, this, c);
    }
}

void MutilPlayServer::ReapFinished()
{
    std::list<std::unique_ptr<Connection>> finished;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (auto it = m_connections.begin(); it != m_connections.end();)
        {
            if ((*it)->done)
            {
                // Taken out under the lock but joined after it. The thread sets done while holding
                // m_lock, so the join waits only for its last few steps.
                finished.push_back(std::move(*it));
                it = m_connections.erase(it);
            }
            else
                ++it;
        }
    }
    for (auto& c : finished)
        c->thread.join();
}

void MutilPlayServer::ConnectionThreadProc(Connection* connection)
{
    Serve(*connection);
    // Closing and setting -1 happen in one locked step, so Disconnect and StopServer see either an
    // open descriptor or none.
    std::lock_guard<std::mutex> lock(m_lock);
    ::close(connection->fd);
    connection->fd = -1;
    connection->done = true;
}

void MutilPlayServer::Serve(Connection& connection)
{
    const int id = connection.id;
    std::uint8_t type = 0;
    std::vector<std::uint8_t> payload;
    // A phone that sends anything but a key first is dropped without a log line or a call.
    if (!ReadRecord(connection.fd, type, payload) || type != AirPlayWire::Key)
        return;
    // Loaded once and used until the connection ends, so a notice object set later serves only
    // later connections, and this one must outlive the connection. Without one the phone is
    // refused, which is why the calls below need no null check.
    IAirPlayServerInterface* notify = m_notify.load();
    const int answer = notify ? notify->OnConnectRequest(id, payload.data(), static_cast<int>(payload.size())) : 1;
    if (answer != 0)
    {
        SimLog("refused " + std::to_string(id));
        return;
    }
    SimLog("connect " + std::to_string(id));
    // MSG_NOSIGNAL turns a phone that has already gone into an error return instead of a SIGPIPE
    // that would end the process.
    const std::uint8_t admitted = AirPlayWire::kAdmitted;
    ::send(connection.fd, &admitted, 1, MSG_NOSIGNAL);

    bool named = false;
    // The flag is tested again after the read because Disconnect may come while the thread waits
    // there; that record is then dropped.
    while (!connection.disconnecting && ReadRecord(connection.fd, type, payload) && !connection.disconnecting)
    {
        const std::uint8_t* p = payload.data();
        const std::size_t n = payload.size();
        const int length = static_cast<int>(n);
        if (type == AirPlayWire::Name)
        {
            // A later name record is accepted too and calls OnNewConnection again.
            named = true;
            const std::string name(payload.begin(), payload.end());
            notify->OnNewConnection(id, name.c_str());
            continue;
        }
        // Media before the name break the order the program relies on.
        if (!named)
            break;
        // A payload of the wrong size or an unknown type clears this and ends the connection.
        bool ok = true;
        switch (type)
        {
        case AirPlayWire::VideoFormat:
            ok = n == 8;
            if (ok)
                notify->OnVideoFormat(id, 0.0f, 0.0f, static_cast<float>(AirPlayWire::GetU32(p)),
                                      static_cast<float>(AirPlayWire::GetU32(p + 4)));
            break;
        case AirPlayWire::VideoData:
            // The first 8 bytes are the time stamp and at least one data byte must follow: a
            // payload of 20 bytes passes on 12, and one of exactly 8 ends the connection.
            ok = n > 8;
            if (ok)
                notify->OnVideoData(id, p + 8, length - 8, 0, AirPlayWire::GetI64(p));
            break;
        case AirPlayWire::AudioFormat:
            ok = n == 12;
            if (ok)
                notify->OnAudioFormat(id, 16, static_cast<int>(AirPlayWire::GetU32(p)),
                                      static_cast<int>(AirPlayWire::GetU32(p + 4)),
                                      static_cast<int>(AirPlayWire::GetU32(p + 8)));
            break;
        case AirPlayWire::AudioData:
            ok = n > 8;
            if (ok)
                notify->OnAudioData(id, p + 8, length - 8, AirPlayWire::GetI64(p));
            break;
        case AirPlayWire::Volume:
            ok = n == 4;
            if (ok)
                notify->OnVolume(id, static_cast<int>(AirPlayWire::GetU32(p)));
            break;
        case AirPlayWire::Image:
            // The size isn't checked, so an empty image reaches the receiver with length 0.
            notify->OnImage(id, p, length);
            break;
        case AirPlayWire::AudioStop:
            notify->OnAudioStop(id);
            break;
        default:
            ok = false;
            break;
        }
        if (!ok)
            break;
    }
    // Only admitted phones get here, whichever way the loop ended. One that leaves before sending
    // its name gets OnDisconnect without an earlier OnNewConnection. The socket is still open
    // during the call and is closed once Serve returns.
    SimLog("ended " + std::to_string(id));
    notify->OnDisconnect(id);
}
} // namespace QvStandIn
