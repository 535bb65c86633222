/*
 * Answers the WLAN calls from a text file named by an environment variable instead of a system
 * service. A caller opens a client handle, asks for the list with it, frees the list and closes
 * the handle. The variable is looked up again at opening and at each listing, and the file is read
 * afresh each time, so edits show up in the next list.
 */
#include "platform/win/Wlan.h"

#include "platform/win/PlatformText.h"
#include "platform/win/WinError.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace
{
// Carries no data; its type alone tells a WLAN handle from other kinds in the shared handle table.
class WlanClient : public WinHandle::Object
{
};

// A variable that is set but empty counts as unset.
const char* ListFile()
{
    const char* f = std::getenv("VNSM_WLAN_NETWORKS_FILE");
    return f && *f ? f : nullptr;
}
} // namespace

DWORD WlanOpenHandle(DWORD clientVersion, void*, DWORD* negotiatedVersion, HANDLE* client)
{
    if (!client || (clientVersion != 1 && clientVersion != 2))
        return ERROR_INVALID_PARAMETER;
    *client = nullptr;
    if (!ListFile())
        return ERROR_SERVICE_NOT_ACTIVE;
    if (negotiatedVersion)
        *negotiatedVersion = clientVersion;
    *client = WinHandle::Register(std::make_shared<WlanClient>());
    return ERROR_SUCCESS;
}

DWORD WlanCloseHandle(HANDLE client, void*)
{
    // The cast fails for an unknown handle and for one of another kind, so this call can't close,
    // say, a file's handle.
    if (!std::dynamic_pointer_cast<WlanClient>(WinHandle::Lookup(client)))
        return ERROR_INVALID_HANDLE;
    CloseHandle(client);
    return ERROR_SUCCESS;
}

// Parses the file into a vector first, then copies it into one block sized to fit. A file that
// can't be opened gives an empty list and success.
DWORD WlanGetAvailableNetworkList(HANDLE client, const GUID* interfaceGuid, DWORD, void*,
                                  WLAN_AVAILABLE_NETWORK_LIST** list)
{
    if (!interfaceGuid || !list)
        return ERROR_INVALID_PARAMETER;
    *list = nullptr;
    if (!std::dynamic_pointer_cast<WlanClient>(WinHandle::Lookup(client)))
        return ERROR_INVALID_HANDLE;
    const char* file = ListFile();
    if (!file)
        return ERROR_SERVICE_NOT_ACTIVE;
    std::vector<WLAN_AVAILABLE_NETWORK> networks;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
    {
        const size_t t1 = line.find('\t');
        // Skips lines with no tab, an empty SSID or one over 32 bytes, which wouldn't fit ucSSID.
        // For "Home", tab, "70", tab, "1", t1 is 4 and t2 is 7.
        if (t1 == std::string::npos || t1 == 0 || t1 > DOT11_SSID_MAX_LENGTH)
            continue;
        const size_t t2 = line.find('\t', t1 + 1);
        WLAN_AVAILABLE_NETWORK n{};
        n.dot11Ssid.uSSIDLength = static_cast<ULONG>(t1);
        std::memcpy(n.dot11Ssid.ucSSID, line.data(), t1);
        const std::wstring profile = PlatformText::FromUtf8(line.substr(0, t1));
        // Copies at most 255 characters; the zeroed struct supplies the terminator.
        std::wcsncpy(n.strProfileName, profile.c_str(), WLAN_MAX_NAME_LENGTH - 1);
        // Parsing stops at the next tab, and text without digits gives 0.
        const long quality = std::strtol(line.c_str() + t1 + 1, nullptr, 10);
        n.wlanSignalQuality = static_cast<ULONG>(quality < 0 ? 0 : quality > 100 ? 100 : quality);
        n.bNetworkConnectable = TRUE;
        if (t2 != std::string::npos && line.compare(t2 + 1, 1, "1") == 0)
            n.dwFlags |= WLAN_AVAILABLE_NETWORK_CONNECTED;
        networks.push_back(n);
    }
    // The struct already holds one entry, so three networks add room for two more, and an empty
    // list still gets the full struct.
    const size_t count = networks.empty() ? 1 : networks.size();
    const size_t bytes = sizeof(WLAN_AVAILABLE_NETWORK_LIST) + (count - 1) * sizeof(WLAN_AVAILABLE_NETWORK);
    auto* out = static_cast<WLAN_AVAILABLE_NETWORK_LIST*>(::operator new(bytes, std::nothrow));
    if (!out)
        return ERROR_NOT_ENOUGH_MEMORY;
    std::memset(out, 0, bytes);
    out->dwNumberOfItems = static_cast<DWORD>(networks.size());
    for (size_t i = 0; i < networks.size(); ++i)
        out->Network[i] = networks[i];
    *list = out;
    return ERROR_SUCCESS;
}

// Must stay the counterpart of the ::operator new that allocated the list; null is accepted.
void WlanFreeMemory(void* memory)
{
    ::operator delete(memory);
}
