/*
 * Answers the device-installation calls from a snapshot of the USB devices in sysfs.
 * SetupDiGetClassDevsW joins the device list with the stored driver assignments, keeps the result
 * as a DeviceSet and hands out a number as its handle. The per-device calls look the set up by
 * that handle, lock it and reach a node through the DevInst that SetupDiEnumDeviceInfo wrote.
 * Driver details need an order: set the install params, build the list, enumerate it, then ask for
 * the detail. SetupDiRemoveDevice alone goes back to the store or sysfs to take a driver away,
 * then updates its node to match.
 */
#include "platform/win/SetupApi.h"

#include "platform/win/LockedStore.h"
#include "platform/win/PlatformText.h"
#include "platform/win/UsbDriverStore.h"
#include "platform/win/UsbSysfs.h"

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <map>
#include <memory>
#include <mutex>

namespace
{
constexpr DWORD kRegSz = 1;
constexpr DWORD kRegMultiSz = 7;

struct Node
{
    UsbSysfsDevice device;
    // Zeroed apart from cbSize, so DI_FLAGSEX_INSTALLEDDRIVER is off until the caller sets it.
    SP_DEVINSTALL_PARAMS_W params{};
    bool listBuilt = false;
    // Decided when the list is built; later changes to params don't alter it until the next build.
    bool listHasDriver = false;
    // A driver the installer assigned: it stands in place of the kernel's binding.
    bool assigned = false;
    // Key of the node in UsbDriverStore; stays empty for root hubs and for devices without ids,
    // which can't have an assignment.
    std::string instanceId;
    std::string infPath;
};

// One snapshot, shared between the handle table and the calls now working on it.
struct DeviceSet
{
    std::mutex mutex;
    // Filled before the handle is given out and not resized after that, so Node pointers and
    // DevInst numbers hold for the life of the set.
    std::vector<Node> nodes;
};

// Guards the handle table and the counter. FindSet releases it before a caller locks the set's own
// mutex, so the two are never held together.
std::mutex g_setsMutex;
std::map<HDEVINFO, std::shared_ptr<DeviceSet>> g_sets;
std::uintptr_t g_nextSet = 0;

// Returns a shared owner, so a set destroyed on another thread stays alive until the running call
// ends. An unknown handle gives null, and the caller sets the error.
std::shared_ptr<DeviceSet> FindSet(HDEVINFO set)
{
    std::lock_guard lock(g_setsMutex);
    auto it = g_sets.find(set);
    return it == g_sets.end() ? nullptr : it->second;
}

// The node a device record names, or null after SetLastError.
Node* FindNode(DeviceSet& set, const SP_DEVINFO_DATA* device)
{
    if (!device || device->cbSize != sizeof(SP_DEVINFO_DATA))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // DevInst counts from 1: with three nodes, 1 to 3 pass and 3 means nodes[2]. Zero must be
    // refused, as the subtraction below would wrap. The caller holds the set's mutex while it uses
    // the returned pointer.
    if (device->DevInst == 0 || device->DevInst > set.nodes.size())
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return &set.nodes[device->DevInst - 1];
}

BOOL SetupFail(DWORD err)
{
    SetLastError(err);
    return FALSE;
}

// Four upper-case digits with leading zeros: 0xAB gives "00AB". A 16-bit value never needs more,
// so the buffer has room to spare.
std::wstring Hex4(std::uint16_t v)
{
    wchar_t buf[8];
    std::swprintf(buf, 8, L"%04X", static_cast<unsigned>(v));
    return buf;
}

std::wstring VidPid(const UsbSysfsDevice& d)
{
    return L"USB\\VID_" + Hex4(d.vendorId) + L"&PID_" + Hex4(d.productId);
}

// Major version 3 and up gives the 30 name; anything lower, USB 1 included, gives the 20 name.
std::wstring RootHubId(const UsbSysfsDevice& d)
{
    return d.usbMajor >= 3 ? L"USB\\ROOT_HUB30" : L"USB\\ROOT_HUB20";
}

// The hardware ids of a node, most specific first; empty when the node has none.
std::vector<std::wstring> HardwareIds(const UsbSysfsDevice& d)
{
    // Tested before hasIds, so a root hub reports just its hub name even if it has vendor and
    // product ids.
    if (d.rootHub)
        return {RootHubId(d)};
    if (!d.hasIds)
        return {};
    std::vector<std::wstring> ids;
    if (d.hasRevision)
        ids.push_back(VidPid(d) + L"&REV_" + Hex4(d.revision));
    ids.push_back(VidPid(d));
    return ids;
}

// Copies wide units into the caller's byte buffer with the sizes the call reports.
BOOL GiveUnits(const std::wstring& units, DWORD regType, DWORD* type, BYTE* buffer, DWORD size,
               DWORD* required)
{
    // Bytes, not characters, and the callers have already appended the terminators: "USB" with its
    // null is 4 units, 16 bytes where wchar_t takes 4.
    const DWORD bytes = static_cast<DWORD>(units.size() * sizeof(wchar_t));
    // Size and type are written before the buffer is tested, so a first call with a null buffer
    // learns how much to allocate.
    if (required)
        *required = bytes;
    if (type)
        *type = regType;
    if (!buffer || size < bytes)
        return SetupFail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(buffer, units.data(), bytes);
    return TRUE;
}

// Cuts long text to capacity - 1 characters and always terminates it: LINE_LEN of 256 keeps 255.
// Capacity must be at least 1.
void CopyText(wchar_t* to, size_t capacity, const std::wstring& text)
{
    std::wstring cut = text.substr(0, capacity - 1);
    std::wmemcpy(to, cut.c_str(), cut.size() + 1);
}

DWORD SetupErrorOf(int err)
{
    switch (err)
    {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    default:
        return CLockedStore::Win32Error(err); // a full disk says so
    }
}
} // namespace

HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, const wchar_t* enumerator, HWND, DWORD flags)
{
    // The length is checked first so the loop stays inside the string. Setting bit 0x20 folds
    // ASCII capitals: 'U' (0x55) becomes 'u' (0x75).
    bool usb = enumerator && std::wcslen(enumerator) == 3;
    for (int i = 0; usb && i < 3; ++i)
        usb = (enumerator[i] | 0x20) == L"usb"[i];
    if (!usb)
    {
        SetLastError(ERROR_INVALID_DATA);
        return INVALID_HANDLE_VALUE;
    }
    auto set = std::make_shared<DeviceSet>();
    // Any other class still gets a valid handle, but to an empty set, so enumeration ends at once
    // instead of this call failing.
    if ((flags & DIGCF_ALLCLASSES) || (classGuid && *classGuid == GUID_DEVCLASS_USB))
    {
        std::vector<UsbDriverAssignment> assignments;
        UsbDriverStore::Read(assignments);
        for (auto& d : UsbSysfs::List())
        {
            Node node;
            node.device = std::move(d);
            if (node.device.hasIds && !node.device.rootHub)
            {
                node.instanceId = UsbDriverStore::InstanceId(node.device);
                // There is no early exit, so if two assignments carry the same id the later one
                // wins.
                for (const auto& a : assignments)
                    if (a.instanceId == node.instanceId)
                    {
                        node.assigned = true;
                        // Replaces the kernel's driver name in the snapshot, so the service
                        // property and the driver list both report the assigned one.
                        node.device.driver = a.driver;
                        node.infPath = a.infPath;
                    }
            }
            // Lets a caller fetch the params, change a flag and pass them back through the size
            // check.
            node.params.cbSize = sizeof(SP_DEVINSTALL_PARAMS_W);
            set->nodes.push_back(std::move(node));
        }
    }
    // The set was built without a lock because no other thread could know it yet; only registering
    // it needs one.
    std::lock_guard lock(g_setsMutex);
    // The handle is a table key, not a pointer to follow. The counter rises before use, so the
    // first handle is 0x5E700010 and a destroyed one is not handed out again soon after.
    auto handle = reinterpret_cast<HDEVINFO>(0x5E700000u + 16u * ++g_nextSet);
    g_sets[handle] = set;
    return handle;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set)
{
    std::lock_guard lock(g_setsMutex);
    // Erasing drops just the table's share of the set. A second destroy of the same handle finds
    // nothing and fails.
    if (g_sets.erase(set) == 0)
        return SetupFail(ERROR_INVALID_HANDLE);
    return TRUE;
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO handle, DWORD index, SP_DEVINFO_DATA* device)
{
    auto set = FindSet(handle);
    if (!set)
        return SetupFail(ERROR_INVALID_HANDLE);
    if (!device || device->cbSize != sizeof(SP_DEVINFO_DATA))
        return SetupFail(ERROR_INVALID_PARAMETER);
    std::lock_guard lock(set->mutex);
    if (index >= set->nodes.size())
        return SetupFail(ERROR_NO_MORE_ITEMS);
    device->ClassGuid = GUID_DEVCLASS_USB;
    // Index 0 becomes DevInst 1, the numbering FindNode expects; callers raise the index until
    // ERROR_NO_MORE_ITEMS.
    device->DevInst = index + 1;
    device->Reserved = 0;
    return TRUE;
}

BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO handle, SP_DEVINFO_DATA* device, DWORD property, DWORD* type,
                                       BYTE* buffer, DWORD size, DWORD* required)
{
    auto set = FindSet(handle);
    if (!set)
        return SetupFail(ERROR_INVALID_HANDLE);
    std::lock_guard lock(set->mutex);
    Node* node = FindNode(*set, device);
    if (!node)
        return FALSE;
    const UsbSysfsDevice& d = node->device;
    std::wstring text;
    switch (property)
    {
    case SPDRP_HARDWAREID:
    {
        auto ids = HardwareIds(d);
        if (ids.empty())
            return SetupFail(ERROR_INVALID_DATA);
        // Each id ends in a null and one more null closes the list, so two ids are laid out as A,
        // null, B, null, null.
        std::wstring multi;
        for (const auto& id : ids)
            multi += id + L'\0';
        multi += L'\0';
        return GiveUnits(multi, kRegMultiSz, type, buffer, size, required);
    }
    case SPDRP_SERVICE:
        if (d.driver.empty())
            return SetupFail(ERROR_INVALID_DATA);
        text = PlatformText::FromUtf8(d.driver);
        break;
    case SPDRP_CLASS:
        text = L"USB";
        break;
    case SPDRP_CLASSGUID:
        text = GuidToString(GUID_DEVCLASS_USB);
        break;
    case SPDRP_MFG:
        if (d.manufacturer.empty())
            return SetupFail(ERROR_INVALID_DATA);
        text = PlatformText::FromUtf8(d.manufacturer);
        break;
    case SPDRP_DEVICEDESC:
        if (d.product.empty())
            return SetupFail(ERROR_INVALID_DATA);
        text = PlatformText::FromUtf8(d.product);
        break;
    default:
        return SetupFail(ERROR_INVALID_DATA);
    }
    // Makes the terminator part of the string, so GiveUnits counts and copies it.
    text += L'\0';
    return GiveUnits(text, kRegSz, type, buffer, size, required);
}

BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO handle, SP_DEVINFO_DATA* device, wchar_t* id, DWORD size,
                                 DWORD* required)
{
    auto set = FindSet(handle);
    if (!set)
        return SetupFail(ERROR_INVALID_HANDLE);
    std::lock_guard lock(set->mutex);
    Node* node = FindNode(*set, device);
    if (!node)
        return FALSE;
    const UsbSysfsDevice& d = node->device;
    const std::wstring instance = PlatformText::FromUtf8(d.serial.empty() ? d.name : d.serial);
    std::wstring text;
    if (d.rootHub)
        text = RootHubId(d) + L"\\" + PlatformText::FromUtf8(d.name);
    else if (d.hasIds)
        text = VidPid(d) + L"\\" + instance;
    else
        text = L"USB\\" + PlatformText::FromUtf8(d.name);
    // Counted in characters with the terminator, unlike the property call, which counts bytes. It
    // is set even when the buffer is missing or too short.
    if (required)
        *required = static_cast<DWORD>(text.size() + 1);
    if (!id || size < text.size() + 1)
        return SetupFail(ERROR_INSUFFICIENT_BUFFER);
    std::wmemcpy(id, text.c_str(), text.size() + 1);
    return TRUE;
}

BOOL SetupDiGetDeviceInstallParamsW(HDEVINFO handle, SP_DEVINFO_DATA* device, SP_DEVINSTALL_PARAMS_W* params)
{
    auto set = FindSet(handle);
    if (!set)
        return SetupFail(ERROR_INVALID_HANDLE);
    if (!params || params->cbSize != sizeof(SP_DEVINSTALL_PARAMS_W))
        return SetupFail(ERROR_INVALID_PARAMETER);
    std::lock_guard lock(set->mutex);
    Node* node = FindNode(*set, device);
    if (!node)
        return FALSE;
    *params = node->params;
    return TRUE;
}

BOOL SetupDiSetDeviceInstallParamsW(HDEVINFO handle, SP_DEVINFO_DATA* device,
                                    const SP_DEVINSTALL_PARAMS_W* params)
{
    auto set = FindSet(handle);
    if (!set)
        return SetupFail(ERROR_INVALID_HANDLE);
    if (!params || params->cbSize != sizeof(SP_DEVINSTALL_PARAMS_W))
        return SetupFail(ERROR_INVALID_PARAMETER);
    std::lock_guard lock(set->mutex);
    Node* node = FindNode(*set, device);
    if (!node)
        return FALSE;
    // Stored whole for the next SetupDiBuildDriverInfoList; a list already built stays as it was.
    node->params = *params;
    return TRUE;
}

BOOL SetupDiBuildDriverInfoList(HDEVINFO handle, SP_DEVINFO_DATA* device, DWORD driverType)
{
    auto set = FindSet(handle);
    if (!set)
        return SetupFail(ERROR_INVALID_HANDLE);
    if (driverType != SPDIT_CLASSDRIVER)
        return SetupFail(ERROR_INVALID_PARAMETER);
    std::lock_guard lock(set->mutex);
    Node* node = FindNode(*set, device);
    if (!node)
        return FALSE;
    node->listBuilt = true;
    // Needs both the installed-driver flag and a driver name. Without either the build still
    // succeeds, and the enumeration then reports no items.
    node->listHasDriver = (node->params.FlagsEx & DI_FLAGSEX_INSTALLEDDRIVER) && !node->device.driver.empty();
    return TRUE;
}

BOOL SetupDiEnumDriverInfoW(HDEVINFO handle, SP_DEVINFO_DATA* device, DWORD driverType, DWORD index,
                            SP_DRVINFO_DATA_W* driver)
{
    auto set = FindSet(handle);
    if (!set)
        return SetupFail(ERROR_INVALID_HANDLE);
    if (driverType != SPDIT_CLASSDRIVER || !driver || driver->cbSize != sizeof(SP_DRVINFO_DATA_W))
        return SetupFail(ERROR_INVALID_PARAMETER);
    std::lock_guard lock(set->mutex);
    Node* node = FindNode(*set, device);
    if (!node)
        return FALSE;
    // The list holds one entry at most, so only index 0 can succeed. A list never built and an
    // empty one give the same error.
    if (!node->listBuilt || !node->listHasDriver || index > 0)
        return SetupFail(ERROR_NO_MORE_ITEMS);
    driver->DriverType = SPDIT_CLASSDRIVER;
    driver->Reserved = 0;
    // The driver name serves as the description, and SetupDiGetDriverInfoDetailW copies it on from
    // this record.
    CopyText(driver->Description, LINE_LEN, PlatformText::FromUtf8(node->device.driver));
    CopyText(driver->MfgName, LINE_LEN, L"Linux");
    CopyText(driver->ProviderName, LINE_LEN, L"Linux");
    driver->DriverVersion = 0;
    return TRUE;
}

BOOL SetupDiDestroyDriverInfoList(HDEVINFO handle, SP_DEVINFO_DATA* device, DWORD)
{
    auto set = FindSet(handle);
    if (!set)
        return SetupFail(ERROR_INVALID_HANDLE);
    std::lock_guard lock(set->mutex);
    Node* node = FindNode(*set, device);
    if (!node)
        return FALSE;
    // Forgets the list but keeps the install params, so a rebuild gives the same answer if nothing
    // else changed.
    node->listBuilt = false;
    node->listHasDriver = false;
    return TRUE;
}

BOOL SetupDiGetDriverInfoDetailW(HDEVINFO handle, SP_DEVINFO_DATA* device, SP_DRVINFO_DATA_W* driver,
                                 SP_DRVINFO_DETAIL_DATA_W* detail, DWORD size, DWORD* required)
{
    auto set = FindSet(handle);
    if (!set)
        return SetupFail(ERROR_INVALID_HANDLE);
    if (!driver)
        return SetupFail(ERROR_INVALID_PARAMETER);
    std::lock_guard lock(set->mutex);
    Node* node = FindNode(*set, device);
    if (!node)
        return FALSE;
    if (required)
        *required = sizeof(SP_DRVINFO_DETAIL_DATA_W);
    // A wrong cbSize is reported as a bad parameter even if the size is short too; a null detail
    // or a short size alone gives the buffer error, with the needed size already set.
    if (!detail || size < sizeof(SP_DRVINFO_DETAIL_DATA_W) ||
        detail->cbSize != sizeof(SP_DRVINFO_DETAIL_DATA_W))
        return SetupFail(detail && detail->cbSize != sizeof(SP_DRVINFO_DETAIL_DATA_W)
                             ? ERROR_INVALID_PARAMETER
                             : ERROR_INSUFFICIENT_BUFFER);
    detail->CompatIDsOffset = 0;
    detail->CompatIDsLength = 0;
    // Section and description come from the caller's record, so it must have been filled by
    // SetupDiEnumDriverInfoW first.
    CopyText(detail->SectionName, LINE_LEN, driver->Description);
    // Kernel drivers come without an information file; an assigned driver has its copy.
    CopyText(detail->InfFileName, MAX_PATH, PlatformText::FromUtf8(node->infPath));
    CopyText(detail->DrvDescription, LINE_LEN, driver->Description);
    detail->HardwareID[0] = L'\0';
    return TRUE;
}

BOOL SetupDiRemoveDevice(HDEVINFO handle, SP_DEVINFO_DATA* device)
{
    auto set = FindSet(handle);
    if (!set)
        return SetupFail(ERROR_INVALID_HANDLE);
    std::lock_guard lock(set->mutex);
    Node* node = FindNode(*set, device);
    if (!node)
        return FALSE;
    if (node->assigned)
    {
        // The assignment goes; the kernel's own binding was never touched.
        int err = UsbDriverStore::Remove(node->instanceId);
        // ENOENT counts as success: the assignment is already gone, which is the state asked for.
        if (err != 0 && err != ENOENT)
            return SetupFail(SetupErrorOf(err));
        // From here on the node counts as unbound, so a second removal through this set returns
        // TRUE without touching the kernel's driver.
        node->assigned = false;
        node->device.driver.clear();
        return TRUE;
    }
    if (node->device.driver.empty())
        return TRUE; // nothing is bound: the node is as removed as it gets
    int err = UsbSysfs::Unbind(node->device);
    if (err != 0)
        return SetupFail(SetupErrorOf(err));
    // Cleared only after the unbind worked; on failure the node keeps its driver name and the call
    // can be tried again.
    node->device.driver.clear();
    return TRUE;
}
