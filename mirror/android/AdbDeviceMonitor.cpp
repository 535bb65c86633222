/*
 * Keeps the list of phones adb sees, with their names, and connects USB phones over Wi-Fi as well.
 * RefreshDevices asks adb for the list, compares it with the stored one and, only on a change,
 * fetches the names and replaces the list. m_lock covers just the comparison and the replacement,
 * so GetDevices does not wait for a child process. The refresh commands share m_pipe and must run
 * one at a time; AutoWifiConnect works on a copy of the list with a pipe of its own.
 */
#include "mirror/android/AdbDeviceMonitor.h"

#include "mirror/android/AdbClient.h"
#include "utility/winutil/WinUtil.h"

#include <cctype>
#include <sstream>
#include <string_view>

namespace Android
{
namespace
{
// The shell pipeline that prints the phone's Wi-Fi address; the quotes and backslashes belong
// to the command line, so adb receives it as one argument.
const wchar_t kWlanAddressCommand[] =
    L"\"ip addr show wlan0 | grep -e wlan0$ | cut -d\\\" \\\" -f 6 | cut -d/ -f 1\"";
// Used both for the port the phone is told to listen on and for the address connected to, so the
// two always agree.
constexpr wchar_t kTcpipPort[] = L"5555";
} // namespace

const wchar_t* AdbLinkSuffix(int kind)
{
    return kind == kAdbLinkNetwork ? L"[WIFI]" : L"";
}

namespace
{
// A word as adb's serials and states are spelled: ASCII letters, digits and "_". Checked by a
// loop, not a regex: the line is the peer's and may be of any length.
bool IsWord(std::string_view text)
{
    if (text.empty())
        return false;
    for (const char c : text)
    {
        // isalnum is undefined for negative values, which a plain char above 0x7F can be; the 0x80
        // limit then keeps out letters that only the locale knows.
        const unsigned char u = static_cast<unsigned char>(c);
        if (!(std::isalnum(u) && u < 0x80) && c != '_')
            return false;
    }
    return true;
}

bool IsDigits(std::string_view text, std::size_t minCount, std::size_t maxCount)
{
    if (text.size() < minCount || text.size() > maxCount)
        return false;
    for (const char c : text)
    {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// Four dotted numbers of one to three digits, none above 255, then ":" and one to five digits.
bool IsIpv4Port(std::string_view text)
{
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || !IsDigits(text.substr(colon + 1), 1, 5))
        return false;
    std::string_view address = text.substr(0, colon);
    for (int part = 0; part < 4; ++part)
    {
        const auto dot = address.find('.');
        // The first three numbers need a dot after them and the fourth must have none: "1.2.3"
        // fails at its third part, "1.2.3.4.5" at its fourth.
        if ((part < 3) == (dot == std::string_view::npos))
            return false;
        const std::string_view number = address.substr(0, dot);
        // IsDigits goes first, so stoi sees one to three digits and can neither throw nor
        // overflow.
        if (!IsDigits(number, 1, 3) || std::stoi(std::string(number)) > 255)
            return false;
        address = dot == std::string_view::npos ? std::string_view() : address.substr(dot + 1);
    }
    return true;
}
} // namespace

std::vector<AdbDevice> ParseAdbDevices(const std::string& text)
{
    std::vector<AdbDevice> devices;
    std::istringstream in(text);
    std::string line;
    // The list ends at the first blank line; anything after it is ignored.
    while (ReadAdbLine(in, line) && !line.empty())
    {
        if (line.find("device") == std::string::npos && line.find("unauthorized") == std::string::npos)
            continue;
        // "<serial>\t<state>", the state one word.
        const auto tab = line.find('\t');
        // Also drops the heading "List of devices attached", which contains "device" but has no
        // tab.
        if (tab == std::string::npos || !IsWord(std::string_view(line).substr(tab + 1)))
            continue;
        // A view into `line`, valid only until the next line is read; the device gets its own
        // converted copy.
        const std::string_view serial = std::string_view(line).substr(0, tab);
        AdbDevice device;
        if (IsIpv4Port(serial))
            device.kind = kAdbLinkNetwork;
        else if (IsWord(serial))
            device.kind = kAdbLinkUsb;
        else
            continue;
        device.serial = WinUtil::AnsiToUnicode(std::string(serial));
        device.authorized = line.find("unauthorized") == std::string::npos;
        devices.push_back(std::move(device));
    }
    return devices;
}

AdbDeviceMonitor::~AdbDeviceMonitor()
{
    m_pipe.Close();
}

// Reusing m_pipe works because RunAdbCollect discards leftovers before it starts a command. Two
// overlapping calls would mix their output.
int AdbDeviceMonitor::Run(const wchar_t* serial, const std::vector<std::wstring>& args, std::string& output)
{
    return RunAdbCollect(serial, args, m_pipe.GetReadHandle(), m_pipe.GetWriteHandle(), output);
}

std::vector<AdbDevice> AdbDeviceMonitor::ListDevices()
{
    std::string output;
    const int code = Run(nullptr, {L"devices"}, output);
    // -1 can have other causes, so the flag decides whether adb is really missing.
    m_adbMissing = code == -1 && AdbNotFound();
    // A failed command looks like an empty list, so RefreshDevices then drops the phones it had
    // stored.
    if (code != 0)
        return {};
    return ParseAdbDevices(output);
}

// Brand "google" and model "Pixel 7" give "google Pixel 7", or "google Pixel 7[WIFI]" over the
// network. The suffix comes with the model, so if that command fails the brand stands alone.
void AdbDeviceMonitor::FetchName(AdbDevice& device)
{
    std::string output;
    std::string line;
    if (Run(device.serial.c_str(), {L"shell", L"getprop", L"ro.product.brand"}, output) == 0)
    {
        std::istringstream in(output);
        while (ReadAdbLine(in, line) && !line.empty())
            device.name = WinUtil::AnsiToUnicode(line);
    }
    if (Run(device.serial.c_str(), {L"shell", L"getprop", L"ro.product.model"}, output) == 0)
    {
        std::istringstream in(output);
        while (ReadAdbLine(in, line) && !line.empty())
            device.name += L" " + WinUtil::AnsiToUnicode(line) + AdbLinkSuffix(device.kind);
    }
}

bool AdbDeviceMonitor::RefreshDevices(bool allowReconnect)
{
    std::vector<AdbDevice> fresh = ListDevices();
    bool changed;
    bool anyUnauthorized = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The size is compared first, so the loop can index both lists. The order counts: the same
        // phones listed differently are a change.
        changed = fresh.size() != m_devices.size();
        for (size_t i = 0; !changed && i < fresh.size(); ++i)
            changed =
                fresh[i].serial != m_devices[i].serial || fresh[i].authorized != m_devices[i].authorized;
    }
    for (const auto& d : fresh)
        anyUnauthorized |= !d.authorized;
    // Comes before the early return, so an unauthorized phone is retried on every allowed pass,
    // even when the list stays the same.
    if (anyUnauthorized && allowReconnect && m_running)
    {
        std::string ignored;
        Run(nullptr, {L"reconnect", L"offline"}, ignored);
    }
    if (!changed)
        return false;
    for (auto& device : fresh)
    {
        // When the monitor is stopping, the remaining phones stay unnamed but the list is still
        // stored.
        if (!m_running)
            break;
        // An unauthorized phone has no name yet. Once the user allows it, its changed flag makes
        // the lists differ and the name is fetched then.
        if (device.authorized)
            FetchName(device);
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_devices = std::move(fresh);
    return true;
}

std::vector<AdbDevice> AdbDeviceMonitor::GetDevices()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_devices;
}

void AdbDeviceMonitor::AutoWifiConnect()
{
    // A copy, so no lock is held during the adb commands below, which can take long.
    const std::vector<AdbDevice> devices = GetDevices();
    CAnonymousPipe pipe;
    for (const auto& device : devices)
    {
        if (device.kind != kAdbLinkUsb)
            continue;
        std::string output;
        if (RunAdbCollect(device.serial.c_str(), {L"shell", kWlanAddressCommand}, pipe.GetReadHandle(),
                          pipe.GetWriteHandle(), output) != 0)
            continue;
        std::istringstream in(output);
        std::string line;
        ReadAdbLine(in, line);
        const std::wstring address = WinUtil::AnsiToUnicode(line);
        // A phone already connected over the network is listed as "address:port"; the colon
        // keeps 192.168.1.5 from matching 192.168.1.50:5555.
        bool connected = address.empty(); // no Wi-Fi address: nothing to connect to
        for (const auto& other : devices)
            connected |= other.serial.rfind(address + L":", 0) == 0;
        if (connected)
            continue;
        std::string ignored;
        int code = RunAdbCollect(device.serial.c_str(), {L"tcpip", kTcpipPort}, pipe.GetReadHandle(),
                                 pipe.GetWriteHandle(), ignored);
        if (code == 0)
            AdbConnect(address + L":" + kTcpipPort);
    }
    pipe.Close();
}
} // namespace Android
