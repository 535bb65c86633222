#pragma once
// The object of one AirPlay connection. The receiver hands it the callbacks of its id on the
// library's thread; it turns formats into codec parameters of its two streams and media into
// packets for their queues, and reports start, volume, errors and the end to its mirror window.
//
// The window: construct, SetServerNotify, attach the decoders to VideoStream() and
// AudioStream(); at the end Stop, then WaitStop (off the UI thread: the notifications may send
// to it), then delete.
#include "mirror/android/IServerNotifyEvent.h"
#include "mirror/ios/AirPlayAudioStream.h"
#include "mirror/ios/AirPlayVideoStream.h"
#include "mirror/media/PacketBufferPool.h"
#include "mirror/media/PacketRingQueue.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace IOS
{
class AirPlayServerManager;

class AirPlayPlayManager
{
public:
    static constexpr int kVideoQueuePackets = 3;
    static constexpr int kAudioQueuePackets = 30;
    // How long the stop waits for the library to report the disconnect.
    static constexpr int kDisconnectWaitMs = 5000;

    AirPlayPlayManager();
    // Stops what the window left running and leaves the receiver's map.
    ~AirPlayPlayManager();
    AirPlayPlayManager(const AirPlayPlayManager&) = delete;
    AirPlayPlayManager& operator=(const AirPlayPlayManager&) = delete;

    void SetServerNotify(IServerNotifyEvent* notify) { m_notify = notify; }
    AirPlayVideoStream& VideoStream() { return m_videoStream; }
    AirPlayAudioStream& AudioStream() { return m_audioStream; }

    // The receiver's calls, on a thread of the library.
    void Init(AirPlayServerManager* receiver, int id);
    void OnVideoFormat(float width, float height);
    void OnVideoData(const std::uint8_t* data, int length, std::int64_t pts);
    void OnAudioFormat(int channels, int sampleRate, int type);
    void OnAudioData(const std::uint8_t* data, int length, std::int64_t pts);
    void OnVolume(int volume);
    void OnImage(const std::uint8_t* data, int length);
    void OnAudioStop();
    void OnDisconnect();
    // The receiver's last call: it no longer reaches the object, which may then outlive it.
    void OnReleased();

    // Starts the stop once and asks the library to end the connection; returns at once. Before
    // Init it only marks the stop, and Init ends the connection.
    void Stop();
    // After a stop: joins the stop thread, then waits until the receiver no longer reaches the
    // object (out of its map, no call in it).
    void WaitStop();

    int ConnectionId() const { return m_id; }

private:
    void StopThreadProc();
    // Queues a copy of the bytes; waits while the video queue is full, until the stop.
    void QueueVideo(const std::uint8_t* data, int length);

    AirPlayAudioStream m_audioStream;
    AirPlayVideoStream m_videoStream;
    PacketRingQueue m_videoQueue{kVideoQueuePackets};
    PacketRingQueue m_audioQueue{kAudioQueuePackets};
    PacketBufferPool m_videoPayloads; // the library's picture thread
    PacketBufferPool m_audioPayloads; // the library's sound thread
    std::atomic<AirPlayServerManager*> m_receiver{nullptr};
    std::atomic<int> m_id{0};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_stopRequested{false};
    std::unique_ptr<std::thread> m_stopThread;
    std::atomic<bool> m_disconnectHandled{false};
    std::atomic<IServerNotifyEvent*> m_notify{nullptr};
    std::atomic<bool> m_stoppedByWindow{false};
    // Out of the receiver's reach for good (its OnReleased, or a Detach that returned).
    std::atomic<bool> m_released{false};
    // Only the connection's library thread reads and writes it.
    int m_pictureKind = 0;
    // A picture format (or still) started the video pump: until then picture data is dropped.
    std::atomic<bool> m_videoPumping{false};
    // The last sound format was unusable: sound data is dropped.
    std::atomic<bool> m_audioRefused{false};
    // A stream start on the library's thread and the stop thread's stop never interleave.
    std::mutex m_startLock;
    std::mutex m_stopLock; // the stop thread object, for Stop and WaitStop
};
} // namespace IOS
