// An iPhone on USB in its QuickTime capture mode: the input is what the phone sends after its
// Hello (records of QuickTimeWire.h: the format, then media), through the library's capture
// call into the connection object, its two streams and real decoders.
#include "fuzz/FuzzLoopback.h"
#include "fuzz/FuzzScratch.h"
#include "mirror/ios/UsbQuickTime.h"
#include "mirror/media/FFmpeg.h"
#include "mirror/media/FrameSinkVideoCache.h"
#include "mirror/media/PacketSinkDeCoder.h"
#include "platform/qvairplay/QuickTimeWire.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace
{
const std::string kUdid = "00008101-000A1B2C3D4E5F60";

// Tells when the capture call has returned.
class Window : public IOS::IQuickTimeUsb, public IServerNotifyEvent
{
public:
    void OnUsbProgress(int) override {}
    void OnFinished(std::wstring) override
    {
        finished.test_and_set();
        finished.notify_all();
    }
    void OnUsbMuxdState(bool) override {}
    void OnVolume(int) override {}
    void OnStopped() override {}
    void OnStarted() override {}
    void OnError(std::wstring) override {}

    std::atomic_flag finished;
};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("VNSM_SIM_DIR", FuzzScratch::Dir().c_str(), 1);
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    int port = 0;
    int listener = FuzzLoopback::Listen(port);
    if (listener < 0)
        std::abort();
    const std::string portText = std::to_string(port);
    FuzzScratch::WriteFile("quicktime." + kUdid + ".port", portText.data(), portText.size());

    Window window;
    FrameSinkVideoCache cache;
    PacketSinkDeCoder videoDecoder, audioDecoder;
    videoDecoder.AddFrameSink(&cache);
    {
        IOS::UsbQuickTime usb;
        usb.SetNotify(&window, &window);
        usb.VideoStream().AddSink(&videoDecoder);
        usb.AudioStream().AddSink(&audioDecoder);
        usb.Start(std::wstring(kUdid.begin(), kUdid.end()));

        int phone = FuzzLoopback::Accept(listener);
        std::uint8_t head[QuickTimeWire::kHeader];
        std::vector<std::uint8_t> hello(kUdid.size());
        if (phone < 0 || !FuzzLoopback::RecvAll(phone, head, sizeof head) ||
            QuickTimeWire::GetU32(head) != kUdid.size() ||
            !FuzzLoopback::RecvAll(phone, hello.data(), hello.size()) ||
            !FuzzLoopback::SendRecord(phone, QuickTimeWire::Hello, kUdid.data(), kUdid.size(), false))
            std::abort();
        // The capture may end early on a broken record: what is left is not sent.
        FuzzLoopback::SendAll(phone, data, size);
        ::shutdown(phone, SHUT_WR);
        window.finished.wait(false);
        usb.Stop();
        usb.WaitStop();
        FuzzLoopback::Close(phone);
    }
    FuzzLoopback::Close(listener);
    return 0;
}
