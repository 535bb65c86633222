// An iPhone on the AirPlay library: the input is what the phone sends after its key and name
// (records of AirPlayWire.h), through the library's connection thread, the receiver and the
// connection object into the two streams and real decoders. The page then closes the window as
// a real one does.
#include "fuzz/FuzzLoopback.h"
#include "fuzz/FuzzScratch.h"
#include "mirror/ios/AirPlayPlayManager.h"
#include "mirror/ios/AirPlayServerManager.h"
#include "mirror/media/FFmpeg.h"
#include "mirror/media/FrameSinkVideoCache.h"
#include "mirror/media/PacketSinkDeCoder.h"
#include "platform/qvairplay/AirPlayWire.h"

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sys/socket.h>

namespace
{
class NoNotify : public IServerNotifyEvent
{
public:
    void OnVolume(int) override {}
    void OnStopped() override {}
    void OnStarted() override {}
    void OnError(std::wstring) override {}
};

struct Window
{
    Window()
    {
        connection.SetServerNotify(&notify);
        videoDecoder.AddFrameSink(&cache);
        connection.VideoStream().AddSink(&videoDecoder);
        connection.AudioStream().AddSink(&audioDecoder);
    }
    NoNotify notify;
    FrameSinkVideoCache cache;
    PacketSinkDeCoder videoDecoder, audioDecoder;
    IOS::AirPlayPlayManager connection;
};

// Admits every phone, gives it a window and tells when the library has let it go.
class Page : public IOS::IAirPlayConnectNotify
{
public:
    bool OnConnectRequest(int, const std::uint8_t*, int) override { return true; }
    IOS::AirPlayPlayManager* OnNewConnection(int, const std::wstring&) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_window = std::make_unique<Window>();
        return &m_window->connection;
    }
    void OnDisconnected(int) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_ended;
        m_changed.notify_all();
    }
    // Waits for the end of the connection numbered `count` from 1, then deletes its window.
    void WaitEndAndClose(int count)
    {
        std::unique_ptr<Window> window;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_changed.wait(lock, [&] { return m_ended >= count; });
            window = std::move(m_window);
        }
        if (window)
        {
            window->connection.Stop();
            window->connection.WaitStop();
        }
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::unique_ptr<Window> m_window;
    int m_ended = 0;
};

struct Receiver
{
    IOS::AirPlayServerManager receiver;
    Page page;
    int port = 0;
    int connections = 0;
};

Receiver* g_receiver = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("VNSM_SIM_DIR", FuzzScratch::Dir().c_str(), 1);
    av_log_set_level(AV_LOG_QUIET);
    // Lives for the whole process: the library's threads never outlive it.
    g_receiver = new Receiver;
    g_receiver->receiver.SetConnectNotify(&g_receiver->page);
    if (g_receiver->receiver.StartServer("fuzz", 1920, 1080, 5) != 0)
        std::abort();
    std::ifstream in(FuzzScratch::Dir() + "/airplay.port");
    if (!(in >> g_receiver->port))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    int fd = FuzzLoopback::Connect(g_receiver->port);
    if (fd < 0)
        std::abort();
    ++g_receiver->connections;
    const char key[] = "fuzz-key";
    const char name[] = "fuzz iPhone";
    std::uint8_t admitted = 1;
    if (!FuzzLoopback::SendRecord(fd, AirPlayWire::Key, key, sizeof key - 1, true) ||
        !FuzzLoopback::RecvAll(fd, &admitted, 1) || admitted != AirPlayWire::kAdmitted ||
        !FuzzLoopback::SendRecord(fd, AirPlayWire::Name, name, sizeof name - 1, true))
        std::abort();
    // The receiver may close early on a broken record: what is left is not sent.
    FuzzLoopback::SendAll(fd, data, size);
    ::shutdown(fd, SHUT_WR);
    g_receiver->page.WaitEndAndClose(g_receiver->connections);
    // The library's connection thread goes on after it has reported the end, freeing what it
    // read; it closes the socket last, a disconnect asked of it before included. Returning before
    // that leaves its buffers to the leak check as if they were lost.
    FuzzLoopback::WaitClosed(fd);
    FuzzLoopback::Close(fd);
    return 0;
}
