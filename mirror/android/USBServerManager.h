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
    int acceptMs = 15000;   // per connection, and for an earlier launch's tunnel to go
    int watchMs = 100;      // how often the running server is looked at
    int removePollMs = 500; // how often a tunnel command of the port search is looked at
    // How long the launch's end waits for its tunnel's removal, also after a stop; an adb still
    // running then is ended.
    int removeLimitMs = 5000;
    uint16_t firstPort = 43490;
    int portCount = 100;
    // The server file to push; empty: the first of ServerCandidates that is there.
    std::wstring serverFile;
};

class USBServerManager
{
public:
    USBServerManager();
    // Stops the launch and waits for every launcher thread, the ones Start let go included.
    ~USBServerManager();
    USBServerManager(const USBServerManager&) = delete;
    USBServerManager& operator=(const USBServerManager&) = delete;

    ServerOption& Options() { return m_options; }
    void SetSettings(const UsbLaunchSettings& settings) { m_settings = settings; }
    void SetUsbNotify(IUsbNotify* notify) { m_notify = notify; }
    // Tells a previous launch to stop, without waiting for it (Start comes from the UI thread,
    // which that launch may be sending to), then launches for this phone on a thread of its own.
    void Start(const std::wstring& serial, const std::wstring& name);
    // Ends the launch: the server is ended and the tunnel removed before this returns. Not from
    // the UI thread: it waits for launcher threads that report to the window.
    void Stop();
    // The local port of the tunnel; 0 until one was opened.
    uint16_t GetPort() const;
    // From a notification: true when it comes from the launch the last Start made (a launch a
    // later Start retired still reports its result once).
    bool IsCurrentLaunch() const;
    // Opens the companion app on the phone; true when adb succeeded.
    bool LaunchCompanionApp();

    // Where the server is looked for, in order: the settings' own file alone, else
    // "scrcpy/scrcpy-server-release.apk" in the program's folder (a package that carries it),
    // then the release's name and the program's name in the user's data folder.
    static std::vector<std::wstring> ServerCandidates(const UsbLaunchSettings& settings);
    // The server file the launch pushes: the first candidate that is there, else the first.
    static std::wstring ServerFile(const UsbLaunchSettings& settings);
    std::wstring ServerFile() const;
    // The user's data folder the server is looked for in last and downloaded to (a trailing
    // separator), and the downloaded file's place there.
    static std::wstring UserServerFolder();
    static std::wstring UserServerFile();

    // The adb arguments that start the server ("shell" and the words for the phone's sh), in
    // order, quoted for adb's command line and the words for sh as well.
    static std::vector<std::wstring> ServerArgs(const ServerOption& options);

    static constexpr const wchar_t* kReleaseName = L"scrcpy-server-v2.7";
    static constexpr const wchar_t* kDevicePath = L"/data/local/tmp/scrcpy-server.jar";
    static constexpr const wchar_t* kSocketName = L"scrcpy_001ff000";
    // The launch's error when neither that file nor a built-in server is there.
    static constexpr const wchar_t* kErrNoServer = L"找不到手机端投屏服务文件";

private:
    class Launch; // one run of the launcher thread, with its own state and stop flag

    ServerOption m_options;
    UsbLaunchSettings m_settings;
    IUsbNotify* m_notify = nullptr;
    // The current launch and its thread, and the launches Start told to stop.
    mutable std::mutex m_runLock;
    std::shared_ptr<Launch> m_run;
    std::thread m_thread;
    std::vector<std::pair<std::shared_ptr<Launch>, std::thread>> m_retired;
};
} // namespace Android
