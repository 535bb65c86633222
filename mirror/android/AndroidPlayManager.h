#pragma once
// The connection object of one mirrored Android phone. It takes the phone's sockets from the
// transport (the USB launcher or the Wi-Fi server), reads the stream headers on its connect
// thread, starts the streams, and stops everything once: on request or when a stream ends.
//
// The window: attach the decoders to VideoStream() and AudioStream(), SetServerNotify,
// SetOverTime, Start; at the end Stop and then WaitStop, off the UI thread (the notifications
// may send to it).
#include "mirror/android/AndroidPlayAudioStream.h"
#include "mirror/android/AndroidPlayControlStream.h"
#include "mirror/android/AndroidPlayVideoStream.h"
#include "mirror/android/IServerNotifyEvent.h"
#include "mirror/android/IWifiClientRequests.h"
#include "utility/TcpSocket.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace Android
{
class AndroidPlayManager
{
public:
    // The keyboard setting and the PC keyboard and clipboard go to the control stream.
    AndroidPlayManager(bool keyboard, IKeyState& keyState, IClipboard& clipboard);
    // Stops a connection the window left running, and closes sockets no stop took.
    ~AndroidPlayManager();
    AndroidPlayManager(const AndroidPlayManager&) = delete;
    AndroidPlayManager& operator=(const AndroidPlayManager&) = delete;

    void SetServerNotify(IServerNotifyEvent* notify) { m_notify = notify; }
    // How long the companion app's audio may stay silent.
    void SetOverTime(int milliseconds) { m_audioStream.SetRecvTimeout(milliseconds); }
    // false when the server was started without control: it then opens no control connection.
    // Before Start; on by default.
    void SetControl(bool control) { m_control = control; }
    // Starts the connect thread, which waits for SetSockets (or a Stop). One object serves one
    // connection.
    int Start(bool scrcpy);
    // Called once per Start by the transport, with invalid sockets when it failed; the sockets
    // are ours from here on. The control socket is invalid for a phone over Wi-Fi.
    void SetSockets(CTcpSocket video, CTcpSocket audio, CTcpSocket control);
    // The Wi-Fi server attaches itself while it runs this phone's handshake, and detaches (null,
    // invalid socket) before it hands over the media sockets.
    void SetWifiServer(IWifiClientRequests* server, CTcpSocket client);
    // The user accepted the phone.
    void AcceptConnect();
    // Starts the stop once; returns without waiting for it.
    void Stop();
    // Waits for the connect or stop thread.
    void WaitStop();

    AndroidPlayVideoStream& VideoStream() { return m_videoStream; }
    AndroidPlayAudioStream& AudioStream() { return m_audioStream; }
    AndroidPlayControlStream& ControlStream() { return m_controlStream; }

private:
    void ConnectThreadProc(bool scrcpy);
    // Reads the headers and starts the streams; the error key when that fails.
    bool OpenStreams(bool scrcpy, std::wstring& error);
    void StopThreadProc();
    void OnVideoEnded();
    void OnAudioEnded();
    void OnStreamEnded(const wchar_t* text);
    void SetEndCallbacks();
    // With the worker lock held: the finished connect thread makes way for the stop thread.
    void StartStopThread();

    AndroidPlayVideoStream m_videoStream;
    AndroidPlayAudioStream m_audioStream;
    AndroidPlayControlStream m_controlStream;

    // Set by SetSockets, which the connect thread waits for.
    std::mutex m_socketsLock;
    std::condition_variable m_socketsSet;
    CTcpSocket m_videoSocket;
    CTcpSocket m_audioSocket;
    CTcpSocket m_controlSocket;
    std::atomic<bool> m_socketsReady{false};

    std::atomic<IServerNotifyEvent*> m_notify{nullptr};
    std::atomic<bool> m_control{true};
    IWifiClientRequests* m_wifiServer = nullptr;
    CTcpSocket m_wifiClient;

    // Start, Stop, AcceptConnect and SetWifiServer.
    std::mutex m_lock;
    // The worker (connect thread, later the stop thread) is swapped by the window's threads and
    // by a pump thread whose stream ended; the claim of the stop goes with the swap.
    std::mutex m_workerLock;
    std::thread m_worker;
    std::atomic<bool> m_stopping{false};
};
} // namespace Android
