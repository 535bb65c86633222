#pragma once
// The WLAN client calls the main window reads Wi-Fi networks with. Linux offers no such
// service to an ordinary program without a network manager, so the service counts as not
// running (ERROR_SERVICE_NOT_ACTIVE) unless VNSM_WLAN_NETWORKS_FILE names a list of networks,
// one per line: SSID, tab, signal quality 0-100, tab, 1 when connected. The interface GUID is
// not used: every Wi-Fi interface of the machine answers together.
#include "platform/win/Guid.h"
#include "platform/win/Handle.h"

constexpr DWORD WLAN_AVAILABLE_NETWORK_CONNECTED = 0x00000001;
constexpr DWORD WLAN_MAX_NAME_LENGTH = 256;
constexpr DWORD DOT11_SSID_MAX_LENGTH = 32;

struct DOT11_SSID
{
    ULONG uSSIDLength;
    unsigned char ucSSID[DOT11_SSID_MAX_LENGTH];
};

struct WLAN_AVAILABLE_NETWORK
{
    wchar_t strProfileName[WLAN_MAX_NAME_LENGTH];
    DOT11_SSID dot11Ssid;
    BOOL bNetworkConnectable;
    ULONG wlanSignalQuality;
    DWORD dwFlags;
};

struct WLAN_AVAILABLE_NETWORK_LIST
{
    DWORD dwNumberOfItems;
    DWORD dwIndex;
    WLAN_AVAILABLE_NETWORK Network[1];
};

DWORD WlanOpenHandle(DWORD clientVersion, void* reserved, DWORD* negotiatedVersion, HANDLE* client);
DWORD WlanCloseHandle(HANDLE client, void* reserved);
// The list is allocated for the caller, who frees it with WlanFreeMemory.
DWORD WlanGetAvailableNetworkList(HANDLE client, const GUID* interfaceGuid, DWORD flags, void* reserved,
                                  WLAN_AVAILABLE_NETWORK_LIST** list);
void WlanFreeMemory(void* memory);
