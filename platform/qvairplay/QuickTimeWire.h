#pragma once
// How a simulated iPhone on USB talks to our stand-in of the AirPlay library's QuickTime capture.
// The phone listens on 127.0.0.1 and writes its port to "quicktime.<udid>.port" in
// $VNSM_SIM_DIR while it waits; a UDID without that file is a device that is not attached.
// Records both ways: 4-byte big-endian payload length, 1 type byte, the payload; numbers in
// payloads are big-endian 32-bit. The stand-in sends Hello with the UDID, the phone answers Hello
// with its own, then sends Format; the stand-in sends Start once the program has taken the
// connection; then the phone sends media until either side closes.
//
// Files in $VNSM_SIM_DIR the stand-in reads and writes:
//   quicktime.log          "connect <udid>", "unknown <udid>", "streaming <udid>", "stopped <udid>",
//                          "unplugged <udid>", "throw <udid>", one a line
//   quicktime.<udid>.throw the capture call throws once the formats are given (a library fault)
#include "platform/qvairplay/BigEndian.h"

#include <cstddef>
#include <cstdint>

namespace QuickTimeWire
{
enum RecordType : std::uint8_t
{
    Hello = 1,     // UTF-8 UDID
    Format = 2,    // u32 width, u32 height, u32 channels, u32 sample rate
    Start = 3,     // nothing
    VideoData = 4, // H.264 Annex-B bytes
    AudioData = 5, // PCM S16LE, interleaved
};

// Longest record taken; a longer one ends the connection as a broken cable does.
constexpr std::uint32_t kMaxRecord = 16u << 20;
constexpr std::size_t kHeader = 5;

using BigEndian::GetU32;
using BigEndian::PutU32;
} // namespace QuickTimeWire
