#pragma once
// The AirPlay library's call surface: three entry points and the interfaces between the library
// and the program, in the library's slot order. None of the interfaces has a virtual destructor:
// the library frees its own object through Qv_MutilPlayDestory, and the program's callback
// objects belong to the program.
#include <cstdint>

#if defined(QVAIRPLAY_BUILD)
#define QVAIRPLAY_API extern "C" __attribute__((visibility("default")))
#else
#define QVAIRPLAY_API extern "C"
#endif

// The program's side of the receiver; every call comes on a thread of the library.
class IAirPlayServerInterface
{
public:
    // 0 admits the sender, any other value refuses it.
    virtual int OnConnectRequest(int id, const std::uint8_t* key, int keyLength) = 0;
    virtual void OnNewConnection(int id, const char* name) = 0;
    virtual void OnDisconnect(int id) = 0;
    virtual void OnVideoFormat(int id, float a, float b, float width, float height) = 0;
    virtual void OnVideoData(int id, const std::uint8_t* data, int length, int flags, std::int64_t pts) = 0;
    virtual void Unnamed5(std::int32_t a) = 0;
    // type: 0 AAC-ELD, 1 AAC-LC, 2 ALAC.
    virtual void OnAudioFormat(int id, int bits, int channels, int sampleRate, int type) = 0;
    virtual void OnAudioData(int id, const std::uint8_t* data, int length, std::int64_t pts) = 0;
    // Percent.
    virtual void OnVolume(int id, int volume) = 0;
    virtual void Unnamed9(std::int32_t a, std::int32_t b, std::int32_t c) = 0;
    // A still picture, PNG or JPEG data.
    virtual void OnImage(int id, const std::uint8_t* data, int length) = 0;
    virtual void Unnamed11(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) = 0;
    virtual void Unnamed12(std::int32_t a) = 0;
    virtual void OnAudioStop(int id) = 0;

protected:
    ~IAirPlayServerInterface() = default;
};

// The program's side of one iPhone over USB; the library calls it for the whole connection.
class IAirPlayUsbInstance
{
public:
    virtual void OnVideoFormat(int width, int height) = 0;
    virtual void OnVideoData(const std::uint8_t* data, int length) = 0;
    virtual void OnAudioFormat(int channels, int bits, int sampleRate) = 0;
    virtual void OnAudioData(const std::uint8_t* data, int length) = 0;
    // The library ends the connection once this answers true.
    virtual bool IsStopped() = 0;
    virtual void OnProgress(int percent, int step) = 0;
    virtual void Unnamed6(std::int32_t a) = 0;
    // The library wants the device daemon running (true) or ended (false).
    virtual void OnUsbMuxd(bool run) = 0;

protected:
    ~IAirPlayUsbInstance() = default;
};

// The device record of an iPhone on USB: the UDID as NUL-terminated UTF-8, the rest zero.
struct UsbIPhoneBase
{
    char bytes[256];
};
static_assert(sizeof(UsbIPhoneBase) == 256);

class IMutilPlayServer
{
public:
    // Slot 0 is the library's own; the program never calls it.
    virtual void Reserved0() = 0;
    // 0 success, -1 the announcement service is unusable, anything else a failure.
    virtual int StartServer(const std::uint8_t* receiverId, const char* name, int width, int height, int a,
                            int b, int c, int d) = 0;
    virtual void SetNotify(IAirPlayServerInterface* notify) = 0;
    virtual void PostStart() = 0;
    // Ends every connection (each reported through OnDisconnect) and stops listening.
    virtual void StopServer() = 0;
    // Returns at once; the connection's thread then reports OnDisconnect once.
    virtual void Disconnect(int id) = 0;
    virtual void SetResolution(int width, int height, int a, int b) = 0;

protected:
    ~IMutilPlayServer() = default;
};

QVAIRPLAY_API IMutilPlayServer* Qv_MutilPlayCreate();
QVAIRPLAY_API void Qv_MutilPlayDestory(IMutilPlayServer* server);
// Blocks for the whole USB connection: 0 after a normal end, anything else a failure.
QVAIRPLAY_API int Qv_ConnectUsbDevices(UsbIPhoneBase* device, IAirPlayUsbInstance* instance);

// The parts of this library that reach only simulated iPhones on loopback, never a real one.
enum QvSimulatedPart
{
    QV_SIMULATED_RECEIVER = 1,
    QV_SIMULATED_USB_CAPTURE = 2
};
// The stand-in's own entry point, which a real library lacks: declared weak, so that a program
// linked against one finds it null. A mask of QvSimulatedPart.
QVAIRPLAY_API int Qv_SimulatedParts() __attribute__((weak));
