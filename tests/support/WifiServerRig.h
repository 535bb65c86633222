#pragma once
// The PC's side of a Wi-Fi connection: the Android page and the server, in the order they must
// go away (server first).
#include "mirror/android/WifiServerManager.h"
#include "tests/support/RecordingConnectNotify.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdint>
#include <string>

namespace vnsm_test
{
struct WifiServerRig
{
    explicit WifiServerRig(int timeoutMs = 10000)
    {
        server.SetConnectNotify(&page);
        server.SetHandshakeTimeout(timeoutMs);
    }
    ~WifiServerRig()
    {
        server.Stop();
        EXPECT_TRUE(server.IsStopped(10000));
    }
    WifiServerRig(const WifiServerRig&) = delete;
    WifiServerRig& operator=(const WifiServerRig&) = delete;

    std::uint16_t Port() const { return ntohs(server.GetLocalAddr().sin_port); }
    std::string Address() const { return "127.0.0.1:" + std::to_string(Port()); }

    RecordingConnectNotify page;
    Android::WifiServerManager server;
};
} // namespace vnsm_test
