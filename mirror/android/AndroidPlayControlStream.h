#pragma once
// The control channel of one Android connection over USB: a bounded queue of outgoing control
// messages written by a sender thread, and a receiver thread that copies the phone's clipboard
// to the PC. It also holds the input translator and the phone-side UHID keyboard.
//
// Owner's order: SetSocket, Start; at the end Quit, shut the socket down (which wakes the
// receiver and a sender blocked in a write), Stop, and only then close the socket.
#include "mirror/android/IClipboard.h"
#include "mirror/android/IControlMsgQueue.h"
#include "mirror/android/IKeyState.h"
#include "mirror/android/PcToAndroidMsg.h"
#include "mirror/android/UhidKeyboard.h"
#include "mirror/media/StreamBase.h"
#include "utility/TcpSocket.h"

#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

namespace Android
{

class AndroidPlayControlStream : public StreamBase, public IControlMsgQueue
{
public:
    // Most messages PushMsg lets wait; one more is taken when exactly this many wait.
    static constexpr std::size_t MAX_QUEUED = 100;

    // keyboard: the keyboard setting of the main window, read once here; when on, keys go
    // through the UHID keyboard instead of as Android key codes.
    AndroidPlayControlStream(bool keyboard, IKeyState& keyState, IClipboard& clipboard);
    ~AndroidPlayControlStream() override;

    AndroidPlayControlStream(const AndroidPlayControlStream&) = delete;
    AndroidPlayControlStream& operator=(const AndroidPlayControlStream&) = delete;

    bool SetSocket(CTcpSocket socket);
    bool Start() override;
    void Stop() override;
    void Quit();
    bool PushMsg(InjectBase* msg) override;
    bool PushReleaseMsg(InjectBase* msg) override;
    IControlMsg* GetControlMsg();
    // Where the input translator takes the size of the picture the phone sends now.
    void SetVideoSize(const VideoSize* size) { m_input.SetVideoSize(size); }

private:
    InjectBase* TakeNextMsg();
    void SendLoop();
    void ReceiveLoop();

    UhidKeyboard m_uhidKeyboard;
    const bool m_keyboard;
    IClipboard& m_clipboard;
    std::list<InjectBase*> m_sendList;
    CTcpSocket m_socket;
    std::atomic<bool> m_stop{false};
    std::thread m_receiver;
    std::thread m_sender;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    PcToAndroidMsg m_input;
};

} // namespace Android
