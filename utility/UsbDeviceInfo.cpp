/*
 * Lists the USB device nodes known to the system and removes those equal to a given record. Both
 * jobs go through ForEachNode, which opens a device set, has ReadNode build a record for each node
 * from four properties, and passes the complete ones to a callback. Removal also fetches the INF
 * path of the installed driver while the node still exists, then deletes that file if it lies in
 * the program's own folder.
 */
#include "utility/UsbDeviceInfo.h"

#include "platform/win/PlatformRoot.h"
#include "utility/TextConv.h"

#include <cstring>
#include <cwchar>
#include <filesystem>
#include <regex>

// Compares class, service and ids, so two units of one model are equal and RemoveUsbDevices
// removes both.
bool UsbDeviceInfo::operator==(const UsbDeviceInfo& other) const
{
    return className == other.className && classGuid == other.classGuid && serviceName == other.serviceName &&
           productId == other.productId && vendorId == other.vendorId;
}

namespace
{
std::uint16_t ParseId(const std::wstring& hardwareId, const std::wregex& pattern)
{
    if (hardwareId.empty())
        return 0;
    std::wsmatch match;
    if (!std::regex_search(hardwareId, match, pattern))
        return 0;
    // Four hex digits fit 16 bits: "VID_12AB" gives 0x12AB, or 4779. A result of 0 can mean that
    // no id was found.
    return static_cast<std::uint16_t>(std::wcstoul(match[1].str().c_str(), nullptr, 16));
}

// The first text of a property's wide units (the whole text for REG_SZ).
std::wstring FirstText(const std::vector<BYTE>& bytes)
{
    const size_t units = bytes.size() / sizeof(wchar_t);
    std::wstring text(units, L'\0');
    if (units)
        std::memcpy(text.data(), bytes.data(), units * sizeof(wchar_t));
    // A hardware id property can list several texts, each ended by a null; the first is kept.
    // Without a null, find gives npos and substr keeps everything.
    return text.substr(0, text.find(L'\0'));
}

// One node's record; false when it lacks one of the four properties.
bool ReadNode(HDEVINFO set, SP_DEVINFO_DATA* device, UsbDeviceInfo& info)
{
    std::vector<BYTE> bytes;
    if (!GetDeviceRegistryProperty(set, device, SPDRP_CLASSGUID, bytes))
        return false;
    // A malformed GUID text leaves the null GUID.
    CLSIDFromString(FirstText(bytes).c_str(), &info.classGuid);
    if (!GetDeviceRegistryProperty(set, device, SPDRP_CLASS, bytes))
        return false;
    info.className = FirstText(bytes);
    if (!GetDeviceRegistryProperty(set, device, SPDRP_HARDWAREID, bytes))
        return false;
    const std::wstring hardwareId = FirstText(bytes);
    info.productId = ParseUsbPid(hardwareId);
    info.vendorId = ParseUsbVid(hardwareId);
    if (!GetDeviceRegistryProperty(set, device, SPDRP_SERVICE, bytes))
        return false;
    info.serviceName = FirstText(bytes);
    return true;
}

// Calls `each` for every node of a fresh USB device set with its record.
template <typename F> void ForEachNode(F each)
{
    // Without DIGCF_PRESENT the set also holds nodes of devices that are no longer plugged in.
    HDEVINFO set = SetupDiGetClassDevsW(nullptr, L"USB", nullptr, DIGCF_ALLCLASSES);
    if (set == INVALID_HANDLE_VALUE)
        return;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i)
    {
        // A new record per node, so values from a node that failed halfway do not reach the next.
        UsbDeviceInfo info;
        if (ReadNode(set, &device, info))
            each(set, &device, info);
    }
    // The set and its nodes are valid up to here, so a callback must not keep them.
    SetupDiDestroyDeviceInfoList(set);
}

// Driver files are only ever deleted inside the program's own store; a loosely matched node
// must never take a system file with it.
bool IsOurFile(const std::wstring& path)
{
    // The slash keeps a sibling folder whose name merely begins like the root from matching.
    const std::string root = PlatformRoot::MachineFolder() + "/";
    const std::string file = WideToUtf8(path);
    return file.size() > root.size() && file.compare(0, root.size(), root) == 0 &&
           file.find("/../") == std::string::npos;
}
} // namespace

bool GetDeviceRegistryProperty(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property,
                               std::vector<BYTE>& bytes)
{
    DWORD type = 0;
    DWORD required = 0;
    // The first call asks for the size: without a buffer it normally fails with
    // ERROR_INSUFFICIENT_BUFFER, and another error means that the property cannot be read.
    if (!SetupDiGetDeviceRegistryPropertyW(set, device, property, &type, nullptr, 0, &required) &&
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return false;
    bytes.resize(required);
    return SetupDiGetDeviceRegistryPropertyW(set, device, property, &type, bytes.data(),
                                             static_cast<DWORD>(bytes.size()), &required) != FALSE;
}

std::uint16_t ParseUsbVid(const std::wstring& hardwareId)
{
    // Finds the id anywhere in the text, with or without the underscore; the pattern is compiled
    // once, at the first call.
    static const std::wregex pattern(L"[Vv][Ii][Dd][_]{0,1}([a-fA-F\\d]{4})", std::regex::ECMAScript);
    return ParseId(hardwareId, pattern);
}

std::uint16_t ParseUsbPid(const std::wstring& hardwareId)
{
    static const std::wregex pattern(L"[Pp][Ii][Dd][_]{0,1}([a-fA-F\\d]{4})", std::regex::ECMAScript);
    return ParseId(hardwareId, pattern);
}

std::vector<UsbDeviceInfo> EnumUsbDevices()
{
    std::vector<UsbDeviceInfo> devices;
    ForEachNode([&](HDEVINFO, SP_DEVINFO_DATA*, const UsbDeviceInfo& info) { devices.push_back(info); });
    return devices;
}

void RemoveUsbDevices(const UsbDeviceInfo& wanted)
{
    ForEachNode(
        [&](HDEVINFO set, SP_DEVINFO_DATA* device, const UsbDeviceInfo& info)
        {
            if (!(info == wanted))
                return;
            std::wstring infPath;
            SP_DRVINFO_DATA_W driver{};
            driver.cbSize = sizeof driver;
            if (GetInstalledDriverInfo(set, device, &driver))
            {
                SP_DRVINFO_DETAIL_DATA_W detail{};
                detail.cbSize = sizeof detail;
                DWORD required = 0;
                // The INF name sits in the fixed part of the structure, which is filled even when
                // the hardware id list behind it does not fit.
                if (SetupDiGetDriverInfoDetailW(set, device, &driver, &detail, sizeof detail, &required) ||
                    GetLastError() == ERROR_INSUFFICIENT_BUFFER)
                    infPath = detail.InfFileName;
            }
            SetupDiRemoveDevice(set, device);
            if (!infPath.empty() && IsOurFile(infPath))
            {
                std::error_code ec;
                // The error-code form does not throw; a file that cannot be deleted stays, and the
                // enumeration goes on.
                std::filesystem::remove(WideToUtf8(infPath), ec);
            }
        });
}

BOOL GetInstalledDriverInfo(HDEVINFO set, SP_DEVINFO_DATA* device, SP_DRVINFO_DATA_W* driver)
{
    SP_DEVINSTALL_PARAMS_W params{};
    params.cbSize = sizeof params;
    if (!SetupDiGetDeviceInstallParamsW(set, device, &params))
        return FALSE;
    // Limits the list to the driver in use, so index 0 below is that driver; the flags already set
    // are kept.
    params.FlagsEx |= DI_FLAGSEX_INSTALLEDDRIVER | DI_FLAGSEX_ALLOWEXCLUDEDDRVS;
    if (!SetupDiSetDeviceInstallParamsW(set, device, &params))
        return FALSE; // every system this runs on knows the installed-driver flag
    if (!SetupDiBuildDriverInfoList(set, device, SPDIT_CLASSDRIVER))
        return FALSE;
    return SetupDiEnumDriverInfoW(set, device, SPDIT_CLASSDRIVER, 0, driver);
}
