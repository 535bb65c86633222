#include "mirror/android/AndroidPlayManager.h"

#include "mirror/android/AndroidStreamWire.h"
#include "utility/winutil/WinUtil.h"

namespace Android
{
namespace
{
void CloseSocket(CTcpSocket& socket)
{
    if (socket.IsValid())
        socket.Close();
}

void ShutdownSocket(CTcpSocket& socket)
{
    if (socket.IsValid())
        socket.Shutdown(SD_BOTH);
}
} // namespace

AndroidPlayManager::AndroidPlayManager(bool keyboard, IKeyState& keyState, IClipboard& clipboard)
    : m_controlStream(keyboard, keyState, clipboard)
{
    m_controlStream.SetVideoSize(&m_videoStream.CurrentSize());
    SetEndCallbacks();
}

AndroidPlayManager::~AndroidPlayManager()
{
    // The window stops the connection first; one it left running ends here, silently, before
    // the members a pump's end callback would touch are gone.
    bool running;
    {
        std::lock_guard worker(m_workerLock);
        running = m_worker.joinable();
    }
    if (running || !m_stopping)
    {
        m_notify = nullptr;
        Stop();
        WaitStop();
    }
    std::lock_guard sockets(m_socketsLock);
    CloseSocket(m_videoSocket);
    CloseSocket(m_audioSocket);
    CloseSocket(m_controlSocket);
}

void AndroidPlayManager::SetEndCallbacks()
{
    m_videoStream.SetEndCallback([this] { OnVideoEnded(); });
    m_audioStream.SetEndCallback([this] { OnAudioEnded(); });
}

int AndroidPlayManager::Start(bool scrcpy)
{
    std::lock_guard lock(m_lock);
    std::lock_guard worker(m_workerLock);
    if (m_worker.joinable())
        m_worker.join();
    {
        std::lock_guard sockets(m_socketsLock);
        CloseSocket(m_videoSocket);
        CloseSocket(m_audioSocket);
        CloseSocket(m_controlSocket);
    }
    m_worker = std::thread(&AndroidPlayManager::ConnectThreadProc, this, scrcpy);
    return 0;
}

void AndroidPlayManager::SetSockets(CTcpSocket video, CTcpSocket audio, CTcpSocket control)
{
    std::lock_guard sockets(m_socketsLock);
    m_videoSocket = video;
    m_audioSocket = audio;
    m_controlSocket = control;
    m_socketsReady = true;
    m_socketsSet.notify_all();
}

void AndroidPlayManager::SetWifiServer(IWifiClientRequests* server, CTcpSocket client)
{
    std::lock_guard lock(m_lock);
    m_wifiServer = server;
    m_wifiClient = client;
}

void AndroidPlayManager::AcceptConnect()
{
    std::lock_guard lock(m_lock);
    if (m_wifiServer)
        m_wifiServer->AcceptClient(m_wifiClient);
}

void AndroidPlayManager::Stop()
{
    {
        std::lock_guard lock(m_lock);
        if (m_wifiServer)
            m_wifiServer->CloseClient(m_wifiClient);
    }
    // The connect thread is joined without the main lock: it may be reporting to a window whose
    // UI thread is about to call AcceptConnect.
    std::lock_guard worker(m_workerLock);
    if (!m_stopping.exchange(true))
    {
        // A connect thread still waiting for a transport that never answers gives up now.
        {
            std::lock_guard sockets(m_socketsLock);
        }
        m_socketsSet.notify_all();
        StartStopThread();
    }
}

void AndroidPlayManager::WaitStop()
{
    std::thread worker;
    {
        std::lock_guard lock(m_workerLock);
        worker = std::move(m_worker);
    }
    if (worker.joinable())
        worker.join();
}

void AndroidPlayManager::StartStopThread()
{
    if (m_worker.joinable())
        m_worker.join();
    m_worker = std::thread(&AndroidPlayManager::StopThreadProc, this);
}

void AndroidPlayManager::ConnectThreadProc(bool scrcpy)
{
    {
        std::unique_lock sockets(m_socketsLock);
        m_socketsSet.wait(sockets, [this] { return m_socketsReady || m_stopping; });
        // Stopped before the transport answered: the stop thread does the rest.
        if (!m_socketsReady)
            return;
    }
    std::wstring error;
    if (OpenStreams(scrcpy, error))
    {
        if (IServerNotifyEvent* notify = m_notify)
        {
            notify->OnStarted();
            notify->OnVolume(100);
        }
        return;
    }
    if (IServerNotifyEvent* notify = m_notify)
        notify->OnError(error);
    // A Stop that came first waits for this thread and then runs the stop itself.
    if (!m_stopping.exchange(true))
        StopThreadProc();
}

bool AndroidPlayManager::OpenStreams(bool scrcpy, std::wstring& error)
{
    CTcpSocket video, audio, control;
    {
        std::lock_guard sockets(m_socketsLock);
        video = m_videoSocket;
        audio = m_audioSocket;
        control = m_controlSocket;
    }
    // Without control the server opens no control connection.
    const bool withControl = scrcpy && m_control;
    if (!video.IsValid() || !audio.IsValid() || (withControl && !control.IsValid()))
    {
        error = L"msg:app";
        return false;
    }
    if (!m_videoStream.ReadHeader(video, scrcpy))
    {
        error = L"msg:video";
        return false;
    }

    int audioCodec = 0;
    if (scrcpy)
    {
        std::uint8_t header[AUDIO_HEADER_SIZE_SCRCPY];
        if (audio.RecvAll(header, sizeof header, STREAM_HEADER_WAIT_MS) != static_cast<int>(sizeof header))
        {
            error = L"msg:audio";
            return false;
        }
        // 0 is a phone without sound; 1 a phone whose sound capture failed.
        const std::uint32_t code = ReadBigEndian32(header);
        audioCodec = WinUtil::ScrcpyToAVCodecID(code);
        if (code == AUDIO_CODEC_CAPTURE_ERROR || !m_audioStream.SetScrcpyHeader(audio, audioCodec))
        {
            error = L"msg:audio";
            return false;
        }
    }
    else
    {
        std::uint8_t header[AUDIO_HEADER_SIZE_APP];
        if (audio.RecvAll(header, sizeof header, STREAM_HEADER_WAIT_MS) != static_cast<int>(sizeof header) ||
            !m_audioStream.ParseAppHeader(audio, header))
        {
            error = L"msg:app";
            return false;
        }
    }

    m_videoStream.Start();
    // The capture server sends no usable codec when the phone cannot capture its sound.
    if (!scrcpy || audioCodec != 0)
        m_audioStream.Start();
    if (withControl)
    {
        m_controlStream.SetSocket(control);
        m_controlStream.Start();
    }
    return true;
}

void AndroidPlayManager::StopThreadProc()
{
    // Ends caused by this stop are no failures.
    m_videoStream.SetEndCallback({});
    m_audioStream.SetEndCallback({});
    m_videoStream.RequestStop();
    m_audioStream.RequestStop();
    m_controlStream.Quit();

    // Shut down first to wake every blocked reader; close only once they are joined, since a
    // closed descriptor number is handed out again at once.
    {
        std::lock_guard sockets(m_socketsLock);
        ShutdownSocket(m_videoSocket);
        ShutdownSocket(m_audioSocket);
        ShutdownSocket(m_controlSocket);
        m_videoStream.Stop();
        m_audioStream.Stop();
        m_controlStream.Stop();
        CloseSocket(m_videoSocket);
        CloseSocket(m_audioSocket);
        CloseSocket(m_controlSocket);
    }

    SetEndCallbacks();
    if (IServerNotifyEvent* notify = m_notify)
        notify->OnStopped();
}

void AndroidPlayManager::OnVideoEnded()
{
    OnStreamEnded(L"msg:video");
}

void AndroidPlayManager::OnAudioEnded()
{
    OnStreamEnded(L"msg:audio");
}

void AndroidPlayManager::OnStreamEnded(const wchar_t* text)
{
    if (IServerNotifyEvent* notify = m_notify)
        notify->OnError(text);
    std::lock_guard worker(m_workerLock);
    if (!m_stopping.exchange(true))
        StartStopThread();
}
} // namespace Android
