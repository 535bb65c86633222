#pragma once
// What the main window's network line shows for the best adapter: the network's name and the
// adapter's first IPv4 address.
#include "utility/NetAdapter.h"

#include <string>

struct NetworkLine
{
    bool usable = false;   // false: no adapter, or one that is neither Ethernet nor Wi-Fi
    bool keepName = false; // Wi-Fi whose network list names no connected network: the name stays
    std::wstring name;
    std::wstring address; // "a.b.c.d", most significant byte first; empty without an IPv4 address
};

NetworkLine DescribeNetworkLine(const NetAdapterInfo* adapter);
