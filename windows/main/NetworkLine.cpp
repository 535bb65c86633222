/*
 * Builds the network line's text from an adapter: its friendly name, replaced on Wi-Fi by the
 * connected network's SSID, and its first IPv4 address.
 */
#include "windows/main/NetworkLine.h"

#include "utility/winutil/WinUtil.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>

namespace
{
// The name of the connected network in the list; false when none is connected.
bool ConnectedNetworkName(const WLAN_AVAILABLE_NETWORK_LIST& list, std::wstring& name)
{
    for (DWORD i = 0; i < list.dwNumberOfItems; ++i)
    {
        const WLAN_AVAILABLE_NETWORK& n = list.Network[i];
        if (!(n.dwFlags & WLAN_AVAILABLE_NETWORK_CONNECTED))
            continue;
        // An SSID is counted bytes with no terminator, so the length goes along, capped at the
        // array's size.
        const ULONG length = std::min<ULONG>(n.dot11Ssid.uSSIDLength, DOT11_SSID_MAX_LENGTH);
        name = WinUtil::Utf8ToUnicodeW(std::string(reinterpret_cast<const char*>(n.dot11Ssid.ucSSID), length));
        return true;
    }
    return false;
}
} // namespace

NetworkLine DescribeNetworkLine(const NetAdapterInfo* adapter)
{
    NetworkLine line;
    if (!adapter || (adapter->ifType != IF_TYPE_ETHERNET_CSMACD && adapter->ifType != IF_TYPE_IEEE80211))
        return line;
    line.usable = true;
    line.name = adapter->friendlyName;
    // Without a list the friendly name is shown; a list with no connected entry sets keepName
    // instead.
    if (adapter->ifType == IF_TYPE_IEEE80211)
        if (WinUtil::WlanNetworkList list = WinUtil::GetWlanNetworkList(WinUtil::StringToGuid(adapter->adapterName)))
            line.keepName = !ConnectedNetworkName(*list, line.name);
    if (!adapter->ipv4.empty())
    {
        const uint32_t a = ntohl(adapter->ipv4.front().sin_addr.s_addr);
        // Holds the longest address, 15 characters, and the terminator.
        wchar_t text[16];
        std::swprintf(text, 16, L"%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
        line.address = text;
    }
    return line;
}
