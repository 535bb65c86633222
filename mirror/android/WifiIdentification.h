#pragma once
// The text the companion app opens its handshake with: the first 30 of the 32 bytes it sends.
// Shared by the Wi-Fi server and the simulated phone.
#include <cstddef>

namespace Android
{
constexpr char kWifiIdentification[] = "VNScreenMirroring-wifi-hello-1";
constexpr std::size_t kWifiIdentificationLength = 30;
static_assert(sizeof kWifiIdentification - 1 == kWifiIdentificationLength);
constexpr std::size_t kWifiIdentificationBlock = 32;
constexpr std::size_t kWifiNameBlock = 1024;
} // namespace Android
