#pragma once
// The companion app of the simulated phone, mirroring over Wi-Fi: finds the PC by its mDNS
// announcement (or takes its address), runs the handshake, and streams a numbered picture and a
// tone until the PC goes away. "fake-phone app key=value...":
//   server=IP:PORT   the PC's address; without it the PC is found over mDNS on loopback
//   bind=IP          the phone's own address (127.0.0.x), default 127.0.0.2
//   name=TEXT        the device name, default "Sim Phone"
//   ident=wrong      the identification text is wrong
//   short=ident|name that block is cut short, then the phone waits
//   nonul=1          the name fills the whole 1024-byte block, without a zero byte
//   noack=1          the settings are never acknowledged
//   stall=ident|name|ack|video|audio   the phone stops before that step and waits
//   close=deciding   the phone hangs up while the user decides
// The screen size ("screen", before maxSize) and rate ("fps") come from the sim folder; every
// step goes to phone.log, each line after the phone's address ("127.0.0.2 found IP:PORT time=T",
// "... settings <length> <text>", "... video WxH", "... ended <why>").
#include <string>
#include <vector>

namespace FakePhone
{
int RunApp(const std::vector<std::string>& args);
} // namespace FakePhone
