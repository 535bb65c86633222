// The companion app's handshake as a phone on the network plays it, through the Wi-Fi server's
// listening socket. The first byte says what the PC's side and the phone do: bit 0 the page
// refuses the phone, bit 1 the user accepts it, bit 2 the phone opens its two media connections
// (empty) at the end, bit 3 the phone keeps its handshake connection until the PC ends it (as the
// companion app does) rather than hanging up at the end; a user who does not accept then closes
// the question. The rest is what the phone writes on its
// handshake connection: the identification and name blocks' worth at once, the rest after the
// user's answer.
#include "mirror/android/AndroidPlayManager.h"
#include "mirror/android/IConnectNotify.h"
#include "mirror/android/WifiIdentification.h"
#include "mirror/android/WifiServerManager.h"
#include "tests/support/NetNamespace.h"
#include "utility/NetAdapter.h"
#include "utility/TcpSocket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <poll.h>
#include <vector>

namespace
{
constexpr std::size_t kBeforeAnswer = Android::kWifiIdentificationBlock + Android::kWifiNameBlock;
// Nothing the server does may take this long; longer is a finding.
constexpr int kBoundMs = 10000;

struct NoKeys : Android::IKeyState
{
    bool IsKeyDown(int) override { return false; }
    bool IsKeyToggled(int) override { return false; }
};

struct NoClipboard : Android::IClipboard
{
    bool GetClipboardText(std::string&) override { return false; }
    void SetClipboardText(const std::string&) override {}
};

// The Android page: makes an object for every identified phone unless told to refuse, and ends
// it when the server gives up on it, as the page does.
class Page : public Android::IConnectNotify
{
public:
    std::shared_ptr<Android::AndroidPlayManager> OnNewConnection(std::wstring) override
    {
        std::shared_ptr<Android::AndroidPlayManager> object;
        if (!refuse)
        {
            object = std::make_shared<Android::AndroidPlayManager>(false, m_keys, m_clipboard);
            object->Start(false);
        }
        std::lock_guard lock(m_lock);
        m_objects.push_back(object);
        return object;
    }
    void OnDisconnected(Android::AndroidPlayManager* object, const std::wstring& reason,
                        std::wstring) override
    {
        if (object && !reason.empty())
            object->SetSockets(CTcpSocket(), CTcpSocket(), CTcpSocket());
    }

    // The object made for the phone being played, once there is one.
    std::shared_ptr<Android::AndroidPlayManager> Object()
    {
        std::lock_guard lock(m_lock);
        return m_objects.empty() ? nullptr : m_objects.back();
    }
    // The windows close: every object is stopped, waited for and let go.
    void CloseAll()
    {
        std::vector<std::shared_ptr<Android::AndroidPlayManager>> objects;
        {
            std::lock_guard lock(m_lock);
            objects.swap(m_objects);
        }
        for (auto& object : objects)
            if (object)
            {
                object->Stop();
                object->WaitStop();
            }
    }

    std::atomic<bool> refuse{false};

private:
    NoKeys m_keys;
    NoClipboard m_clipboard;
    std::mutex m_lock;
    std::vector<std::shared_ptr<Android::AndroidPlayManager>> m_objects;
};

struct Pc
{
    Pc()
    {
        // The server listens on every address and announces itself: both stay off the machine's
        // networks (a network of its own where the system allows one, no adapter to announce on).
        vnsm_test::EnterNetNamespace();
        NetAdapters::SetSource([] { return std::vector<NetAdapterInfo>{}; });
        server.SetConnectNotify(&page);
        server.SetHandshakeTimeout(100);
        listening = server.Start();
        port = ntohs(server.GetLocalAddr().sin_port);
    }

    Page page;
    Android::WifiServerManager server;
    bool listening = false;
    uint16_t port = 0;
};

// A bound the PC broke: said before the abort, as the abort alone does not tell which.
[[noreturn]] void Finding(const char* bound)
{
    std::fprintf(stderr, "WifiHandshake: %s\n", bound);
    std::abort();
}

// Whether `socket` has something to read (or its end) within `ms`. A signal (the fuzzer's own
// timer among them) ends a wait early: the wait goes on for the time left.
bool Readable(CTcpSocket socket, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                .count();
        pollfd p{socket.GetHandle(), POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(left, 0)));
        if (ready >= 0 || errno != EINTR)
            return ready == 1;
    }
}

// Reads until the PC closes the connection; a connection the PC keeps is a finding.
void WaitClosedByPc(CTcpSocket socket)
{
    char buffer[256];
    for (;;)
    {
        if (!Readable(socket, kBoundMs))
            Finding("the PC kept a connection open");
        if (socket.Recv(buffer, sizeof buffer) <= 0)
            return;
    }
}

// The user accepts once the object is there, until the settings come or the PC ends the phone.
void Accept(Pc& pc, CTcpSocket handshake)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
    while (!Readable(handshake, 10))
    {
        if (std::chrono::steady_clock::now() > end)
            Finding("the PC neither sent the settings nor ended the phone after the user accepted");
        if (auto object = pc.page.Object())
            object->AcceptConnect();
    }
}

// The user who does not accept closes the question once it is up: the PC rightly waits for the
// user's answer without a deadline, so a phone that stays connected is held until then.
void Decline(Pc& pc, CTcpSocket handshake)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
    while (!Readable(handshake, 10))
    {
        if (pc.page.Object())
        {
            pc.page.CloseAll();
            return;
        }
        if (std::chrono::steady_clock::now() > end)
            Finding("the PC neither asked the user nor ended the phone");
    }
}

void Send(CTcpSocket socket, const std::uint8_t* data, std::size_t size)
{
    // The PC may have closed the connection already: the rest is not sent.
    if (size)
        socket.SendAll(data, static_cast<int>(size));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Pc pc;
    if (!pc.listening || size < 1 || size > 1 << 16)
        return 0;
    const std::uint8_t flags = data[0];
    const std::uint8_t* phone = data + 1;
    const std::size_t length = size - 1;
    pc.page.refuse = (flags & 1) != 0;

    CTcpSocket handshake = CTcpSocket::Connect(INADDR_LOOPBACK, pc.port);
    if (!handshake.IsValid())
        return 0;
    const std::size_t first = std::min(length, kBeforeAnswer);
    Send(handshake, phone, first);
    if ((flags & 2) && first == kBeforeAnswer)
        Accept(pc, handshake);
    Send(handshake, phone + first, length - first);
    std::vector<CTcpSocket> media;
    if (flags & 4)
        for (int i = 0; i < 2; ++i)
        {
            CTcpSocket s = CTcpSocket::Connect(INADDR_LOOPBACK, pc.port);
            if (s.IsValid())
            {
                s.Shutdown(SD_SEND);
                media.push_back(s);
            }
        }
    if (!(flags & 8))
        handshake.Shutdown(SD_SEND);
    else if (!(flags & 2))
        Decline(pc, handshake);

    WaitClosedByPc(handshake);
    pc.page.CloseAll();
    for (CTcpSocket& s : media)
    {
        WaitClosedByPc(s);
        s.Close();
    }
    handshake.Close();
    return 0;
}
