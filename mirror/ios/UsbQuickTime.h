#pragma once
// One iPhone or iPad mirrored over USB in its QuickTime capture mode. A capture thread of its own
// runs the library's connection call, which blocks for the whole connection and calls back here:
// formats and media into the two streams, progress and device-daemon requests to the window.
//
// The window: construct, SetNotify, attach the decoders to VideoStream() and AudioStream(),
// Start; at the end Stop, then WaitStop (off the UI thread: the notices may send to it), then
// delete. One object serves one connection.
#include "mirror/android/IServerNotifyEvent.h"
#include "mirror/ios/AirPlayAudioStream.h"
#include "mirror/ios/AirPlayVideoStream.h"
#include "mirror/ios/IQuickTimeUsb.h"
#include "mirror/media/PacketRingQueue.h"
#include "platform/qvairplay/QvAirPlay.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace IOS
{
class UsbQuickTime final : public IAirPlayUsbInstance
{
public:
    static constexpr int kVideoQueuePackets = 3;
    static constexpr int kAudioQueuePackets = 30;

    // False where the library's capture is a stand-in that serves simulated iPhones only.
    static bool ReachesRealIPhones();

    UsbQuickTime();
    // Ends and joins a capture the window left running.
    ~UsbQuickTime();
    UsbQuickTime(const UsbQuickTime&) = delete;
    UsbQuickTime& operator=(const UsbQuickTime&) = delete;

    void SetNotify(IQuickTimeUsb* usbNotify, IServerNotifyEvent* serverNotify);
    AirPlayVideoStream& VideoStream() { return m_videoStream; }
    AirPlayAudioStream& AudioStream() { return m_audioStream; }

    // Starts the capture thread unless one exists since the last wait.
    void Start(std::wstring udid);
    // The library sees it through IsStopped and returns.
    void Stop();
    void WaitStop();

    // The library's calls.
    void OnVideoFormat(int width, int height) override;
    void OnVideoData(const std::uint8_t* data, int length) override;
    void OnAudioFormat(int channels, int bits, int sampleRate) override;
    void OnAudioData(const std::uint8_t* data, int length) override;
    bool IsStopped() override;
    void OnProgress(int percent, int step) override;
    void Unnamed6(std::int32_t a) override;
    void OnUsbMuxd(bool run) override;

private:
    void CaptureThreadProc();
    // Stop request and stop, sound first.
    void StopStreams();

    AirPlayAudioStream m_audioStream;
    AirPlayVideoStream m_videoStream;
    std::unique_ptr<std::thread> m_captureThread;
    std::atomic<bool> m_videoStarted{false};
    std::atomic<bool> m_audioStarted{false};
    std::atomic<bool> m_audioRefused{false}; // the first sound format was unusable
    std::atomic<bool> m_stop{false};
    PacketRingQueue m_videoQueue{kVideoQueuePackets};
    PacketRingQueue m_audioQueue{kAudioQueuePackets};
    std::string m_udid; // guarded by m_lock
    std::atomic<IQuickTimeUsb*> m_usbNotify{nullptr};
    std::atomic<IServerNotifyEvent*> m_serverNotify{nullptr};
    std::mutex m_lock; // the capture thread object and the UDID
};
} // namespace IOS
