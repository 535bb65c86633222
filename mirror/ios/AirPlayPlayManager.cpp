#include "mirror/ios/AirPlayPlayManager.h"

#include "mirror/ios/AirPlayAudioType.h"
#include "mirror/ios/AirPlayServerManager.h"
#include "mirror/media/FFmpeg.h"
#include "mirror/media/PacketCopy.h"
#include "platform/win/DebugOutput.h"

#include <chrono>

static_assert(AV_CODEC_ID_AAC == 86018);
static_assert(AV_CODEC_ID_ALAC == 86032);
static_assert(AV_CODEC_ID_PCM_S16LE == 65536);

namespace IOS
{
namespace
{
// AudioSpecificConfig: ER AAC ELD, 44100 Hz, 2 channels, 480-sample frames.
const std::uint8_t kEldConfig[] = {0xF8, 0xE8, 0x50, 0x00};
// AudioSpecificConfig: AAC LC, 44100 Hz, 2 channels.
const std::uint8_t kLcConfig[] = {0x12, 0x10};
// ALAC magic cookie: 352-sample frames, 16 bits, 2 channels, 44100 Hz.
const std::uint8_t kAlacCookie[] = {0x00, 0x00, 0x00, 0x24, 0x61, 0x6C, 0x61, 0x63, 0x00, 0x00, 0x00, 0x00,
                                    0x00, 0x00, 0x01, 0x60, 0x00, 0x10, 0x28, 0x0A, 0x0E, 0x02, 0x00, 0xFF,
                                    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAC, 0x44};

// No H.264 level allows a side longer than this.
constexpr int kMaxPictureSide = 16384;

// Whether the side truncates to 1..kMaxPictureSide; false for NaN and infinities too.
bool PlausibleSide(float side)
{
    return side >= 1.0f && side < static_cast<float>(kMaxPictureSide + 1);
}
} // namespace

AirPlayPlayManager::AirPlayPlayManager() : m_audioStream(&m_audioQueue), m_videoStream(&m_videoQueue) {}

AirPlayPlayManager::~AirPlayPlayManager()
{
    {
        std::lock_guard<std::mutex> lock(m_startLock);
        m_stop = true;
    }
    // Deleted without a stop: the phone must not go on streaming into nothing.
    if (!m_stopRequested.exchange(true) && !m_released)
        if (AirPlayServerManager* receiver = m_receiver.load())
            receiver->Disconnect(m_id);
    // Joins the stop thread and takes the object out of the receiver's reach.
    WaitStop();
    m_videoStream.RequestStop();
    m_audioStream.RequestStop();
    m_videoStream.Stop();
    m_audioStream.Stop();
}

void AirPlayPlayManager::Init(AirPlayServerManager* receiver, int id)
{
    m_id = id;
    m_receiver = receiver;
    // A stop the window asked for before this sticks: the phone is let go at once.
    if (m_stopRequested)
    {
        receiver->Disconnect(id);
        return;
    }
    if (IServerNotifyEvent* notify = m_notify.load())
        notify->OnStarted();
}

void AirPlayPlayManager::OnVideoFormat(float width, float height)
{
    std::lock_guard<std::mutex> lock(m_startLock);
    // Once stopped, the streams belong to the stop: a late format call starts nothing.
    if (m_stop)
        return;
    // The phone's floats are cast to int only once they are a size a picture can have.
    if (!PlausibleSide(width) || !PlausibleSide(height))
    {
        OutputDebugStringW(L"AirPlay: picture size refused\n");
        return;
    }
    m_videoStream.SetVideoParams(nullptr, 0, static_cast<int>(width), static_cast<int>(height));
    // The stream is H.264 again: the next still, whatever its kind, switches it back.
    m_pictureKind = 0;
    m_videoStream.Start();
    m_videoPumping = true;
}

void AirPlayPlayManager::QueueVideo(const std::uint8_t* data, int length)
{
    // The library's thread waits here while the decoder is behind.
    QueueCopyUntilStop(m_videoQueue, data, length, m_stop);
}

void AirPlayPlayManager::OnVideoData(const std::uint8_t* data, int length, std::int64_t pts)
{
    (void)pts; // the decoder shows pictures as they come
    // Before its format nobody drains the queue: the fourth packet would hold the library's
    // thread, which then never reads the phone's hang-up.
    if (m_stop || !m_videoPumping)
        return;
    QueueCopyUntilStop(m_videoQueue, data, length, m_stop, &m_videoPayloads);
}

void AirPlayPlayManager::OnAudioFormat(int channels, int sampleRate, int type)
{
    int codec = AV_CODEC_ID_PCM_S16LE;
    const std::uint8_t* config = nullptr;
    int size = 0;
    switch (type)
    {
    case AirPlayAudioAacEld:
        codec = AV_CODEC_ID_AAC;
        config = kEldConfig;
        size = sizeof kEldConfig;
        break;
    case AirPlayAudioAacLc:
        codec = AV_CODEC_ID_AAC;
        config = kLcConfig;
        size = sizeof kLcConfig;
        break;
    case AirPlayAudioAlac:
        codec = AV_CODEC_ID_ALAC;
        config = kAlacCookie;
        size = sizeof kAlacCookie;
        break;
    default:
        break;
    }
    std::lock_guard<std::mutex> lock(m_startLock);
    if (m_stop)
        return;
    // A format the sound output cannot take ends the sound until a usable one comes.
    m_audioRefused = !m_audioStream.SetAudioParams(sampleRate, channels, codec, config, size);
    if (m_audioRefused)
    {
        m_audioStream.RequestStop();
        return;
    }
    m_audioStream.Start();
}

void AirPlayPlayManager::OnAudioData(const std::uint8_t* data, int length, std::int64_t pts)
{
    if (m_stop || m_audioRefused)
        return;
    QueueCopyOrDrop(m_audioQueue, data, length, pts, &m_audioPayloads);
}

void AirPlayPlayManager::OnVolume(int volume)
{
    if (IServerNotifyEvent* notify = m_notify.load())
        notify->OnVolume(volume);
}

void AirPlayPlayManager::OnImage(const std::uint8_t* data, int length)
{
    if (!data || length <= 2)
        return;
    {
        std::lock_guard<std::mutex> lock(m_startLock);
        if (m_stop)
            return;
        if (data[0] != m_pictureKind)
        {
            m_videoStream.RequestStop();
            m_videoStream.Stop();
            m_videoStream.SetImageParams(data, length);
            m_videoStream.Start();
            m_pictureKind = data[0];
            m_videoPumping = true;
        }
    }
    QueueVideo(data, length);
}

void AirPlayPlayManager::OnAudioStop()
{
    m_audioStream.RequestStop();
}

void AirPlayPlayManager::OnDisconnect()
{
    if (m_stopRequested)
        m_stoppedByWindow = true;
    if (IServerNotifyEvent* notify = m_notify.load())
    {
        if (!m_stoppedByWindow)
            notify->OnError(L"msg:mirror");
        notify->OnStopped();
    }
    m_disconnectHandled = true;
}

void AirPlayPlayManager::Stop()
{
    if (!m_stopRequested.exchange(true))
    {
        AirPlayServerManager* receiver = m_receiver.load();
        if (!receiver)
        {
            // Not handed to a receiver yet: nothing runs, and Init sends the disconnect.
            std::lock_guard<std::mutex> lock(m_startLock);
            m_stop = true;
            return;
        }
        std::unique_ptr<std::thread> earlier;
        {
            std::lock_guard<std::mutex> lock(m_stopLock);
            earlier = std::move(m_stopThread);
        }
        if (earlier)
            earlier->join();
        auto thread = std::make_unique<std::thread>(&AirPlayPlayManager::StopThreadProc, this);
        std::lock_guard<std::mutex> lock(m_stopLock);
        m_stopThread = std::move(thread);
    }
    if (AirPlayServerManager* receiver = m_receiver.load(); receiver && !m_released)
        receiver->Disconnect(m_id);
}

void AirPlayPlayManager::StopThreadProc()
{
    {
        std::lock_guard<std::mutex> lock(m_startLock);
        m_stop = true;
    }
    m_videoStream.RequestStop();
    m_audioStream.RequestStop();
    m_videoStream.Stop();
    m_audioStream.Stop();
    // Bounded: a library that never reports the disconnect must not hold the window forever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDisconnectWaitMs);
    while (!m_disconnectHandled && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void AirPlayPlayManager::WaitStop()
{
    std::unique_ptr<std::thread> thread;
    {
        std::lock_guard<std::mutex> lock(m_stopLock);
        thread = std::move(m_stopThread);
    }
    if (thread)
        thread->join();
    // The bound above may have run out while a library thread is still inside a call: the
    // window may delete the object once this returns.
    if (!m_stopRequested || m_released)
        return;
    if (AirPlayServerManager* receiver = m_receiver.load())
    {
        receiver->Detach(this);
        m_released = true;
    }
}

void AirPlayPlayManager::OnReleased()
{
    m_released = true;
}
} // namespace IOS
