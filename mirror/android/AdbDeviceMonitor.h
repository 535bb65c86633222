#pragma once
// Keeps the list of Android devices adb sees, with their display names, and switches phones on
// USB to wireless debugging. The device pages poll it from their scan worker.
#include "utility/AnonymousPipe.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace Android
{
enum AdbLinkKind
{
    kAdbLinkUsb = 0,
    kAdbLinkUnused = 1, // never listed; kept for the name-suffix table
    kAdbLinkNetwork = 2,
};

struct AdbDevice
{
    std::wstring serial;    // as adb prints it; "ip:port" for a network device
    int kind = kAdbLinkUsb; // AdbLinkKind
    std::wstring name = L"unkown";
    bool authorized = false;
};

// The name suffix of a link kind: "[WIFI]" for a network device, else nothing.
const wchar_t* AdbLinkSuffix(int kind);

// Parses the answer of "adb devices": one record per listed device whose state is "device" or
// "unauthorized" and whose line has the form of a USB serial or an IPv4 "ip:port".
std::vector<AdbDevice> ParseAdbDevices(const std::string& text);

class AdbDeviceMonitor
{
public:
    AdbDeviceMonitor() = default;
    ~AdbDeviceMonitor();
    AdbDeviceMonitor(const AdbDeviceMonitor&) = delete;
    AdbDeviceMonitor& operator=(const AdbDeviceMonitor&) = delete;

    // One polling round; true when the list changed and was replaced (names fetched anew).
    bool RefreshDevices(bool allowReconnect);
    // Restarts adb on the phones listed on USB in TCP mode and connects to them over Wi-Fi.
    void AutoWifiConnect();
    std::vector<AdbDevice> GetDevices();
    // A round in progress stops fetching names and stores what it has.
    void Stop() { m_running = false; }
    // Runs "devices" and parses its answer; empty when adb failed.
    std::vector<AdbDevice> ListDevices();
    // The last "devices" found no adb program to run.
    bool AdbMissing() const { return m_adbMissing; }

private:
    // Runs one command into the monitor's pipe; the exit code (-1 when it did not start).
    int Run(const wchar_t* serial, const std::vector<std::wstring>& args, std::string& output);
    void FetchName(AdbDevice& device);

    std::vector<AdbDevice> m_devices;
    CAnonymousPipe m_pipe;
    std::mutex m_lock;
    std::atomic<bool> m_running{true};
    std::atomic<bool> m_adbMissing{false};
};
} // namespace Android
