/*
 * Carries control messages to the phone and clipboard messages back, over one socket with a thread
 * for each direction. Pushed messages wait in a list guarded by m_mutex until the sender takes,
 * serializes and writes them; the receiver collects bytes until whole messages can be parsed and
 * applied. The list owns its messages, and whoever takes one out must delete it. Quit lets the
 * sender finish once the list is empty, while the receiver notices it only after its blocking read
 * returns.
 */
#include "mirror/android/AndroidPlayControlStream.h"

#include "mirror/android/ControlMsgCodec.h"

#include <cstring>
#include <memory>
#include <vector>

namespace Android
{

// m_input keeps a pointer to m_uhidKeyboard, which is declared before it and is therefore
// destroyed after it.
AndroidPlayControlStream::AndroidPlayControlStream(bool keyboard, IKeyState& keyState, IClipboard& clipboard)
    : m_uhidKeyboard(keyState), m_keyboard(keyboard), m_clipboard(clipboard),
      m_input(*this, keyboard ? &m_uhidKeyboard : nullptr, keyState, clipboard)
{
}

AndroidPlayControlStream::~AndroidPlayControlStream()
{
    // An owner that never stopped the stream must not take the process down with running
    // threads: end them the way the owner would have.
    if (m_sender.joinable() || m_receiver.joinable())
    {
        Quit();
        m_socket.Shutdown(SD_BOTH);
        Stop();
    }
    // Messages pushed after the stream stopped were never sent; they are still ours.
    for (InjectBase* msg : m_sendList)
        delete msg;
}

bool AndroidPlayControlStream::SetSocket(CTcpSocket socket)
{
    m_socket = socket;
    return true;
}

bool AndroidPlayControlStream::Start()
{
    // Also empties the queue, so messages pushed before Start are dropped; Create has to come
    // after this line for that reason.
    Stop();
    if (m_keyboard)
        m_uhidKeyboard.Create(this);
    m_sender = std::thread(&AndroidPlayControlStream::SendLoop, this);
    m_receiver = std::thread(&AndroidPlayControlStream::ReceiveLoop, this);
    return true;
}

void AndroidPlayControlStream::Stop()
{
    // Joined before the lock is taken: the sender needs m_mutex to leave TakeNextMsg, and holding
    // it here would deadlock.
    if (m_sender.joinable())
        m_sender.join();
    if (m_receiver.joinable())
        m_receiver.join();
    std::lock_guard lock(m_mutex);
    for (InjectBase* msg : m_sendList)
        delete msg;
    m_sendList.clear();
}

void AndroidPlayControlStream::Quit()
{
    std::lock_guard lock(m_mutex);
    // Set under the mutex so that the sender cannot miss the wake-up between testing m_stop and
    // starting to wait.
    m_stop = true;
    m_wake.notify_all();
}

bool AndroidPlayControlStream::PushMsg(InjectBase* msg)
{
    std::lock_guard lock(m_mutex);
    // On false the message is neither kept nor deleted; it still belongs to the caller.
    if (m_sendList.size() > MAX_QUEUED)
        return false;
    m_sendList.push_back(msg);
    m_wake.notify_all();
    return true;
}

bool AndroidPlayControlStream::PushReleaseMsg(InjectBase* msg)
{
    // Releases follow their presses one for one, so they cannot grow the queue without bound.
    std::lock_guard lock(m_mutex);
    m_sendList.push_back(msg);
    m_wake.notify_all();
    return true;
}

IControlMsg* AndroidPlayControlStream::GetControlMsg()
{
    return &m_input;
}

InjectBase* AndroidPlayControlStream::TakeNextMsg()
{
    std::unique_lock lock(m_mutex);
    for (;;)
    {
        // Queued messages still go out after Quit, as long as the socket lasts.
        if (!m_sendList.empty())
        {
            InjectBase* msg = m_sendList.front();
            m_sendList.pop_front();
            return msg;
        }
        if (m_stop)
            return nullptr;
        m_wake.wait(lock);
    }
}

void AndroidPlayControlStream::SendLoop()
{
    std::vector<std::uint8_t> buffer(CONTROL_MSG_MAX_SIZE);
    while (InjectBase* next = TakeNextMsg())
    {
        // Frees the message on each way out of the loop body, the breaks included.
        std::unique_ptr<InjectBase> msg(next);
        const std::size_t length = SerializeControlMsg(*msg, buffer.data());
        if (length == 0)
            break;
        if (m_socket.SendAll(buffer.data(), static_cast<int>(length)) != static_cast<int>(length))
            break;
    }
}

void AndroidPlayControlStream::ReceiveLoop()
{
    std::vector<std::uint8_t> buffer(CONTROL_MSG_MAX_SIZE);
    std::size_t filled = 0;
    bool ended = false;
    // A full buffer without one complete message ends the loop, since there is no room left to
    // read the rest.
    while (!ended && filled < buffer.size())
    {
        const int got = m_socket.Recv(buffer.data() + filled, static_cast<int>(buffer.size() - filled));
        if (got <= 0 || m_stop)
            break;
        filled += static_cast<std::size_t>(got);

        std::size_t taken = 0;
        for (;;)
        {
            DeviceMsg msg;
            const int length = ParseDeviceMsg(buffer.data() + taken, filled - taken, msg);
            if (length < 0)
            {
                ended = true; // a message the receiver cannot size
                break;
            }
            // Zero means the message is still incomplete; its bytes stay until more arrive.
            if (length == 0)
                break;
            ApplyDeviceClipboard(msg, m_clipboard);
            taken += static_cast<std::size_t>(length);
        }
        if (taken > 0)
        {
            // Moves the unparsed tail to the front. With 30 bytes read and a first message of 20,
            // the remaining 10 move to offset 0 and the next read appends at 10. The ranges may
            // overlap, hence memmove.
            std::memmove(buffer.data(), buffer.data() + taken, filled - taken);
            filled -= taken;
        }
    }
}

} // namespace Android
