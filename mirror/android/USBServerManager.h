#pragma once
// Brings an Android phone on USB to the point where it streams: pushes the capture server,
// opens a local port that an adb reverse tunnel joins to the phone, starts the server and
// accepts its three connections (video, audio, control). While the connection lasts the launcher
// thread watches the server; when it ends or is stopped, the server is ended and the tunnel
// removed.
#include "mirror/android/IUsbNotify.h"
#include "utility/ProcessEx.h"
#include "utility/TcpSocket.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Android
{
struct ServerOption
{
    std::wstring serial;
    std::wstring log_level = L"debug";
    std::wstring crop = L"-";
    std::wstring video_codec_options = L"-";
    std::wstring video_codec = L"-";
    std::wstring max_size = L"0";
    std::wstring second_size = L"0"; // the resolution's height; not sent
    std::wstring video_bit_rate = L"8000000";
    std::wstring spare_text = L"0";
    std::wstring lock_video_orientation = L"-1";
    bool control = true;
    std::wstring display_id = L"0";
    bool spare_flag = false;
};

// Waits and limits of a launch; tests shorten them.
struct UsbLaunchSettings
{
    int pushPollMs = 500;  // how often a running push is looked at
    int pushRetryMs = 100; // pause before the next push attempt
    int pushAttempts = 10;
    int acceptMs = 15000;   // per connection
    int watchMs = 100;      // how often the running server is looked at
    int removePollMs = 500; // how often the tunnel removal is looked at
    uint16_t firstPort = 43490;
    int portCount = 100;
    // The server file to push; empty: "scrcpy/scrcpy-server-release.apk" in the program's folder.
    std::wstring serverFile;
};

class USBServerManager
{
public:
    USBServerManager();
    ~USBServerManager();
    USBServerManager(const USBServerManager&) = delete;
    USBServerManager& operator=(const USBServerManager&) = delete;

    ServerOption& Options() { return m_options; }
    void SetSettings(const UsbLaunchSettings& settings) { m_settings = settings; }
    void SetUsbNotify(IUsbNotify* notify) { m_notify = notify; }
    // Stops a previous launch, then launches for this phone on a thread of its own.
    void Start(const std::wstring& serial, const std::wstring& name);
    // Ends the launch: the server is ended and the tunnel removed before this returns.
    void Stop();
    // The local port of the tunnel; 0 until one was opened.
    uint16_t GetPort() const { return m_port; }
    // Opens the companion app on the phone; true when adb succeeded.
    bool LaunchCompanionApp();

    // The server's start arguments after "shell", in order.
    static std::vector<std::wstring> ServerArgs(const ServerOption& options);

    static constexpr const wchar_t* kDevicePath = L"/data/local/tmp/scrcpy-server.jar";
    static constexpr const wchar_t* kSocketName = L"scrcpy_001ff000";

private:
    void LauncherThread();
    bool PushServer();
    bool OpenPort();
    std::unique_ptr<CProcessEx> StartServer();
    void CloseListener();
    // Accepts one connection within the limit, in short waits so a stop is seen at once.
    CTcpSocket Accept();
    // Waits up to `ms`, woken by Stop; true when the stop flag is set.
    bool Pause(int ms);
    // Waits for a command until it ends or the launch is stopped, looking every `pollMs`; true
    // when it ended, with its exit code.
    bool Poll(CProcessEx& process, int pollMs, DWORD& code);
    std::wstring ServerFile() const;

    ServerOption m_options;
    UsbLaunchSettings m_settings;
    std::atomic<uint16_t> m_port{0};
    IUsbNotify* m_notify = nullptr;
    std::atomic<bool> m_closeListener{true};
    std::thread m_thread;
    CTcpSocket m_listener;
    std::unique_ptr<CProcessEx> m_server;
    std::atomic<bool> m_stop{false};
    std::mutex m_stopLock;
    std::condition_variable m_stopSignal;
    std::wstring m_name;
};
} // namespace Android
