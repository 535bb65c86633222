#pragma once
// The Internet connection state, answered from the kernel's routing table: the machine counts as
// connected when an IPv4 or IPv6 default route is up. The folder holding "route" and
// "ipv6_route" is /proc/net, or the one VNSM_PROC_NET_DIR names.
#include "platform/win/WinTypes.h"

#include <string>

constexpr DWORD INTERNET_CONNECTION_MODEM = 0x01;
constexpr DWORD INTERNET_CONNECTION_LAN = 0x02;
constexpr DWORD INTERNET_CONNECTION_PROXY = 0x04;
constexpr DWORD INTERNET_CONNECTION_OFFLINE = 0x20;
constexpr DWORD INTERNET_CONNECTION_CONFIGURED = 0x40;

// TRUE when a default route is up; the flags then say LAN, else OFFLINE.
BOOL InternetGetConnectedState(DWORD* flags, DWORD reserved);

namespace NetProbe
{
// Whether the texts of /proc/net/route and /proc/net/ipv6_route hold a default route that is up
// on an interface other than loopback.
bool HasDefaultRoute(const std::string& routeText, const std::string& ipv6RouteText);
} // namespace NetProbe
