/*
 * Runs the AirPlay library's server and routes its callbacks, by connection id, to the object that
 * serves that phone. An object enters the map in OnNewConnection and leaves it in OnDisconnect or
 * Detach. Calls into an object are counted under m_mapLock but run outside it, so Detach can wait
 * until none is left inside. Stopping runs as a background task whose shared future a later start,
 * a later stop and the destructor wait for.
 */
#include "mirror/ios/AirPlayServerManager.h"

#include "mirror/ios/AirPlayPlayManager.h"
#include "utility/winutil/WinUtil.h"

#include <chrono>
#include <thread>

namespace IOS
{
bool AirPlayServerManager::ReachesRealIPhones()
{
    // Qv_SimulatedParts is itself tested before it is called; when it is null the answer is true,
    // as it is when the receiver bit is clear.
    return !(Qv_SimulatedParts && (Qv_SimulatedParts() & QV_SIMULATED_RECEIVER));
}

AirPlayServerManager::AirPlayServerManager()
{
    m_library = Qv_MutilPlayCreate();
    if (m_library)
        m_library->SetNotify(this);
}

AirPlayServerManager::~AirPlayServerManager()
{
    // The stop task uses this object and m_library, so it must have ended before the library is
    // destroyed.
    if (auto stop = PendingStop(); stop.valid())
        stop.wait();
    m_pendingStop = {};
    if (m_library)
        Qv_MutilPlayDestory(m_library);
}

std::shared_future<void> AirPlayServerManager::PendingStop()
{
    // Hands out a copy, so that callers wait on the future without holding m_stopLock.
    std::lock_guard<std::mutex> lock(m_stopLock);
    return m_pendingStop;
}

int AirPlayServerManager::StartServer(const std::string& name, int width, int height, int n)
{
    // A stop still under way would otherwise reach the library after the new start and end it.
    if (auto stop = PendingStop(); stop.valid())
    {
        stop.wait();
        std::lock_guard<std::mutex> lock(m_stopLock);
        m_pendingStop = {};
    }
    if (!m_library)
        return 1;
    const std::vector<std::uint8_t> id = WinUtil::GetDeviceMacId();
    std::uint8_t receiverId[6] = {};
    // A shorter id leaves the remaining bytes zero and a longer one is cut: of 8 bytes the last 2
    // are dropped.
    for (std::size_t i = 0; i < id.size() && i < sizeof receiverId; ++i)
        receiverId[i] = id[i];
    const int result = m_library->StartServer(receiverId, name.c_str(), width, height, 3, 60, 60, 2 * n);
    if (result == 0)
        m_library->PostStart();
    return result;
}

void AirPlayServerManager::StopServerAsync()
{
    // Blocks the caller until an earlier stop is done, so the future replaced below is already
    // finished.
    while (!IsStopFinished(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // An explicitly asynchronous task: a deferred one would never become ready.
    auto stop = std::async(std::launch::async, [this] { DoStopServer(); }).share();
    std::lock_guard<std::mutex> lock(m_stopLock);
    m_pendingStop = std::move(stop);
}

bool AirPlayServerManager::IsStopFinished(int waitMs)
{
    const auto stop = PendingStop();
    // No stop on record counts as finished.
    if (!stop.valid())
        return true;
    return stop.wait_for(std::chrono::milliseconds(waitMs)) == std::future_status::ready;
}

void AirPlayServerManager::DoStopServer()
{
    if (m_library)
        m_library->StopServer();
}

void AirPlayServerManager::ChangeResolution(int width, int height, int a, int b)
{
    if (m_library)
        m_library->SetResolution(width, height, a, b);
}

void AirPlayServerManager::Disconnect(int id)
{
    if (m_library)
        m_library->Disconnect(id);
}

// Lookup and count share one lock: a Detach either removes the entry first, or sees the count and
// waits. Each non-null result needs one EndCall.
AirPlayPlayManager* AirPlayServerManager::BeginCall(int id)
{
    std::lock_guard<std::mutex> lock(m_mapLock);
    const auto it = m_connections.find(id);
    if (it == m_connections.end())
        return nullptr;
    ++m_calls[it->second];
    return it->second;
}

void AirPlayServerManager::EndCall(const AirPlayPlayManager* connection)
{
    std::lock_guard<std::mutex> lock(m_mapLock);
    const auto it = m_calls.find(connection);
    // Detach looks for a missing key, not a zero. With two threads in one object the count goes
    // from 2 to 1 and stays; the second EndCall erases it and wakes the waiters.
    if (it != m_calls.end() && --it->second == 0)
    {
        m_calls.erase(it);
        m_callEnded.notify_all();
    }
}

// An id that is not in the map is dropped silently. The call runs without m_mapLock, so one that
// blocks does not hold up other connections.
template <class F> void AirPlayServerManager::CallConnection(int id, F&& call)
{
    if (AirPlayPlayManager* connection = BeginCall(id))
    {
        call(*connection);
        EndCall(connection);
    }
}

// Must not be called from inside a counted call on the same object: it would wait for its own
// count forever.
void AirPlayServerManager::Detach(const AirPlayPlayManager* connection)
{
    std::unique_lock<std::mutex> lock(m_mapLock);
    for (auto it = m_connections.begin(); it != m_connections.end();)
        it = it->second == connection ? m_connections.erase(it) : std::next(it);
    m_callEnded.wait(lock, [&] { return m_calls.find(connection) == m_calls.end(); });
}

int AirPlayServerManager::OnConnectRequest(int id, const std::uint8_t* key, int keyLength)
{
    IAirPlayConnectNotify* owner = m_owner.load();
    if (!owner)
        return 1;
    // The owner's yes becomes 0; its no, like a missing owner, becomes 1.
    return owner->OnConnectRequest(id, key, keyLength) ? 0 : 1;
}

void AirPlayServerManager::OnNewConnection(int id, const char* name)
{
    IAirPlayConnectNotify* owner = m_owner.load();
    if (!owner)
        return;
    AirPlayPlayManager* connection = owner->OnNewConnection(id, WinUtil::Utf8ToUnicodeW(name ? name : ""));
    if (!connection)
    {
        // Nobody serves it: the phone must not stream into nothing.
        Disconnect(id);
        return;
    }
    {
        // Counted before Init: once Init has made this receiver known to the object, a window
        // that stops and waits at once waits for Init to return.
        std::lock_guard<std::mutex> lock(m_mapLock);
        m_connections[id] = connection;
        ++m_calls[connection];
    }
    connection->Init(this, id);
    EndCall(connection);
}

void AirPlayServerManager::OnDisconnect(int id)
{
    AirPlayPlayManager* connection = nullptr;
    {
        // Out of the map before the object hears of it: the window may delete it right after.
        std::lock_guard<std::mutex> lock(m_mapLock);
        const auto it = m_connections.find(id);
        if (it != m_connections.end())
        {
            connection = it->second;
            m_connections.erase(it);
            // Counted in the same locked step as the removal, so a Detach arriving now finds no
            // entry but still waits for the two calls below.
            ++m_calls[connection];
        }
    }
    if (connection)
    {
        connection->OnDisconnect();
        connection->OnReleased();
        // Uses the pointer only as a key, since the object may be deleted once OnReleased has run.
        EndCall(connection);
    }
    // Told last, and also for an id that never got an object.
    if (IAirPlayConnectNotify* owner = m_owner.load())
        owner->OnDisconnected(id);
}

void AirPlayServerManager::OnVideoFormat(int id, float, float, float width, float height)
{
    CallConnection(id, [&](AirPlayPlayManager& c) { c.OnVideoFormat(width, height); });
}

void AirPlayServerManager::OnVideoData(int id, const std::uint8_t* data, int length, int, std::int64_t pts)
{
    // May block the library's thread while the video queue is full; the object's stop ends that
    // wait, and only then can a Detach return.
    CallConnection(id, [&](AirPlayPlayManager& c) { c.OnVideoData(data, length, pts); });
}

void AirPlayServerManager::OnAudioFormat(int id, int, int channels, int sampleRate, int type)
{
    CallConnection(id, [&](AirPlayPlayManager& c) { c.OnAudioFormat(channels, sampleRate, type); });
}

void AirPlayServerManager::OnAudioData(int id, const std::uint8_t* data, int length, std::int64_t pts)
{
    CallConnection(id, [&](AirPlayPlayManager& c) { c.OnAudioData(data, length, pts); });
}

void AirPlayServerManager::OnVolume(int id, int volume)
{
    CallConnection(id, [&](AirPlayPlayManager& c) { c.OnVolume(volume); });
}

void AirPlayServerManager::OnImage(int id, const std::uint8_t* data, int length)
{
    CallConnection(id, [&](AirPlayPlayManager& c) { c.OnImage(data, length); });
}

void AirPlayServerManager::OnAudioStop(int id)
{
    CallConnection(id, [&](AirPlayPlayManager& c) { c.OnAudioStop(); });
}
} // namespace IOS
