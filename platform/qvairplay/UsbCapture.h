#pragma once
// The QuickTime capture of an iPhone on USB, played with a simulated phone over loopback (see
// QuickTimeWire.h). Blocks for the whole connection.
#include "platform/qvairplay/QvAirPlay.h"

namespace QvStandIn
{
// 0 when the connection ended (stopped, or the phone went away), 1 for a device that is not
// attached, 2 when it could not be opened, 3 when it broke off the handshake.
int ConnectUsbDevice(UsbIPhoneBase* device, IAirPlayUsbInstance* instance);
} // namespace QvStandIn
