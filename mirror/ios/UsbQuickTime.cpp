/*
 * Runs one USB capture on a thread that stays inside Qv_ConnectUsbDevices until the connection
 * ends. Meanwhile the library calls back into this object: the first format of each kind sets up
 * and starts a stream, and data calls fill the queue its pump empties. Stop only raises m_stop,
 * which the library reads through IsStopped. The thread still uses the streams after sending its
 * closing notices, so the object must live until WaitStop returns.
 */
#include "mirror/ios/UsbQuickTime.h"

#include "mirror/media/FFmpeg.h"
#include "mirror/media/PacketCopy.h"
#include "utility/winutil/WinUtil.h"

#include <cstring>
#include <exception>

static_assert(AV_CODEC_ID_PCM_S16LE == 65536);

namespace IOS
{
bool UsbQuickTime::ReachesRealIPhones()
{
    // The function's address is tested first: a library that does not provide it counts as the
    // real one.
    return !(Qv_SimulatedParts && (Qv_SimulatedParts() & QV_SIMULATED_USB_CAPTURE));
}

UsbQuickTime::UsbQuickTime() : m_audioStream(&m_audioQueue), m_videoStream(&m_videoQueue) {}

UsbQuickTime::~UsbQuickTime()
{
    Stop();
    WaitStop();
    // The queues go before the streams: no pump may outlive this.
    StopStreams();
}

void UsbQuickTime::SetNotify(IQuickTimeUsb* usbNotify, IServerNotifyEvent* serverNotify)
{
    m_usbNotify = usbNotify;
    m_serverNotify = serverNotify;
}

void UsbQuickTime::Start(std::wstring udid)
{
    std::lock_guard lock(m_lock);
    m_udid = WinUtil::UnicodeToUtf8(udid);
    // A finished thread still counts until WaitStop takes it, so a second Start before that
    // changes the UDID but begins no capture.
    if (!m_captureThread)
        m_captureThread = std::make_unique<std::thread>(&UsbQuickTime::CaptureThreadProc, this);
}

void UsbQuickTime::Stop()
{
    m_stop = true;
}

void UsbQuickTime::WaitStop()
{
    std::unique_ptr<std::thread> thread;
    {
        // Moved out under the lock but joined outside it: the capture thread takes m_lock to copy
        // the UDID, and joining while holding it could deadlock.
        std::lock_guard lock(m_lock);
        thread = std::move(m_captureThread);
    }
    if (thread)
        thread->join();
}

void UsbQuickTime::StopStreams()
{
    // Each request must precede its Stop, or the join would wait on a sleeping pump. A repeated
    // call finds no pump and does nothing.
    m_audioStream.RequestStop();
    m_audioStream.Stop();
    m_videoStream.RequestStop();
    m_videoStream.Stop();
}

void UsbQuickTime::CaptureThreadProc()
{
    UsbIPhoneBase record{};
    {
        std::lock_guard lock(m_lock);
        // At most 255 bytes, so the record always holds its terminating zero.
        std::memcpy(record.bytes, m_udid.data(), std::min(m_udid.size(), sizeof record.bytes - 1));
    }
    std::wstring finished;
    try
    {
        // An exception leaving a thread function would terminate the program, so it is turned into
        // a message.
        const int r = Qv_ConnectUsbDevices(&record, this);
        finished = r != 0 ? L"msg:usb" : L"";
    }
    catch (...)
    {
        finished = L"msg:recv";
    }
    if (IQuickTimeUsb* usb = m_usbNotify.load())
        usb->OnFinished(finished);
    // Also after an exception: the window waits for this notice to close.
    if (IServerNotifyEvent* server = m_serverNotify.load())
        server->OnStopped();
    StopStreams();
}

void UsbQuickTime::OnVideoFormat(int width, int height)
{
    // Only the first format counts. The parameters are set before Start because the pump copies
    // them as it begins.
    if (m_videoStarted.exchange(true))
        return;
    m_videoStream.SetVideoParams(nullptr, 0, width, height);
    m_videoStream.Start();
    if (IServerNotifyEvent* server = m_serverNotify.load())
        server->OnStarted();
}

void UsbQuickTime::OnVideoData(const std::uint8_t* data, int length)
{
    // The library's thread waits here while the decoder is behind.
    QueueCopyUntilStop(m_videoQueue, data, length, m_stop);
}

void UsbQuickTime::OnAudioFormat(int channels, int bits, int sampleRate)
{
    (void)bits; // always 16
    if (m_audioStarted.exchange(true))
        return;
    // A format the sound output cannot take leaves the connection silent: its data is dropped.
    if (!m_audioStream.SetAudioParams(sampleRate, channels, AV_CODEC_ID_PCM_S16LE, nullptr, 0))
    {
        m_audioRefused = true;
        return;
    }
    m_audioStream.Start();
}

void UsbQuickTime::OnAudioData(const std::uint8_t* data, int length)
{
    // No pump was started for a refused format, so nothing would empty the queue.
    if (m_audioRefused)
        return;
    QueueCopyOrDrop(m_audioQueue, data, length, 0);
}

bool UsbQuickTime::IsStopped()
{
    return m_stop;
}

void UsbQuickTime::OnProgress(int percent, int step)
{
    (void)step;
    if (IQuickTimeUsb* usb = m_usbNotify.load())
        usb->OnUsbProgress(percent);
}

void UsbQuickTime::Unnamed6(std::int32_t a)
{
    (void)a;
}

void UsbQuickTime::OnUsbMuxd(bool run)
{
    if (IQuickTimeUsb* usb = m_usbNotify.load())
        usb->OnUsbMuxdState(run);
}
} // namespace IOS
