#pragma once
// The loopback adapter as a machine's only network, for NetAdapters::SetSource: what the tests'
// own networks hold, and what the simulated phone looks for the PC on. Header-only, so the
// simulated phone takes it without the test library.
#include "utility/NetAdapter.h"

#include <arpa/inet.h>
#include <vector>

namespace vnsm_test
{
inline std::vector<NetAdapterInfo> LoopbackAdapters()
{
    NetAdapterInfo lo;
    lo.adapterName = "lo";
    lo.operStatus = IfOperStatusUp;
    lo.ifType = IF_TYPE_SOFTWARE_LOOPBACK;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    lo.ipv4.push_back(a);
    return {lo};
}
} // namespace vnsm_test
