#pragma once
// The program's side of the AirPlay receiver: owns the library object, starts and stops it,
// and hands every callback of a connection id to that connection's object. Whom to admit and
// which object serves a connection it asks its owner.
#include "mirror/ios/IAirPlayConnectNotify.h"
#include "platform/qvairplay/QvAirPlay.h"

#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <string>

namespace IOS
{
class AirPlayPlayManager;

class AirPlayServerManager : public IAirPlayServerInterface
{
public:
    AirPlayServerManager();
    // Waits for a pending stop, then frees the library object. Connection objects are the
    // windows'.
    ~AirPlayServerManager();
    AirPlayServerManager(const AirPlayServerManager&) = delete;
    AirPlayServerManager& operator=(const AirPlayServerManager&) = delete;

    // False where the library is a stand-in that serves simulated iPhones on loopback only.
    static bool ReachesRealIPhones();
    void SetConnectNotify(IAirPlayConnectNotify* owner) { m_owner = owner; }
    // Waits for a pending stop first. 0 success, -1 the announcement service is unusable,
    // anything else a failure.
    int StartServer(const std::string& name, int width, int height, int n);
    // Waits, in 100 ms steps, for an earlier stop; then stops on a task of its own.
    void StopServerAsync();
    bool IsStopFinished(int waitMs);
    void ChangeResolution(int width, int height, int a, int b);
    void Disconnect(int id);
    // Takes the object out of the map and waits until no library thread is inside one of its
    // operations; after it returns the receiver never reaches the object again. The object's
    // WaitStop and destructor call it; never from within one of the object's notifications.
    void Detach(const AirPlayPlayManager* connection);

    // IAirPlayServerInterface, on the library's threads.
    int OnConnectRequest(int id, const std::uint8_t* key, int keyLength) override;
    void OnNewConnection(int id, const char* name) override;
    void OnDisconnect(int id) override;
    void OnVideoFormat(int id, float a, float b, float width, float height) override;
    void OnVideoData(int id, const std::uint8_t* data, int length, int flags, std::int64_t pts) override;
    void Unnamed5(std::int32_t) override {}
    void OnAudioFormat(int id, int bits, int channels, int sampleRate, int type) override;
    void OnAudioData(int id, const std::uint8_t* data, int length, std::int64_t pts) override;
    void OnVolume(int id, int volume) override;
    void Unnamed9(std::int32_t, std::int32_t, std::int32_t) override {}
    void OnImage(int id, const std::uint8_t* data, int length) override;
    void Unnamed11(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
    void Unnamed12(std::int32_t) override {}
    void OnAudioStop(int id) override;

private:
    void DoStopServer();
    // The object of an id with one call counted for it, or null; EndCall ends the call.
    AirPlayPlayManager* BeginCall(int id);
    void EndCall(const AirPlayPlayManager* connection);
    template <class F> void CallConnection(int id, F&& call);
    // The pending stop, taken under the stop lock and waited for outside it.
    std::shared_future<void> PendingStop();

    std::atomic<IAirPlayConnectNotify*> m_owner{nullptr};
    IMutilPlayServer* m_library = nullptr;
    std::mutex m_stopLock;
    std::shared_future<void> m_pendingStop;
    // The library may call for different connections at once: the map is locked for lookup,
    // insertion and removal only, never while an object works. The window owns the objects, so
    // each call into one is counted until it returns, and Detach waits for the count to drop.
    std::mutex m_mapLock;
    std::condition_variable m_callEnded;
    std::map<int, AirPlayPlayManager*> m_connections;
    std::map<const AirPlayPlayManager*, int> m_calls;
};
} // namespace IOS
