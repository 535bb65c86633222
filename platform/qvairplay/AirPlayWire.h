#pragma once
// How a simulated iPhone talks to our stand-in of the AirPlay library over loopback. The phone
// connects to 127.0.0.1 on the port the stand-in wrote to "airplay.port" in $VNSM_SIM_DIR and
// sends records: 4-byte big-endian length of what follows, 1 type byte, the payload. Numbers in
// payloads are big-endian. The first record is the key; the stand-in answers one byte 0 when
// the receiver admits the phone and closes the socket when it refuses. The name comes next, then
// media in any order. Closing the socket ends the connection.
//
// Files the stand-in reads and writes in $VNSM_SIM_DIR:
//   airplay.port       the port it listens on (while it runs)
//   airplay.log        "start <id hex> <name> <w> <h> <a> <b> <c> <d>", "resolution <w> <h> <a> <b>",
//                      "poststart", "stop", "disconnect <id>", "connect <id>", "refused <id>",
//                      "ended <id>", one a line
//   airplay.start      forces the start result to the number inside (-1: the announcement
//                      service is unusable), without listening
//   airplay.stopdelay  StopServer takes this many milliseconds longer
#include "platform/qvairplay/BigEndian.h"

#include <cstdint>

namespace AirPlayWire
{
enum RecordType : std::uint8_t
{
    Key = 1,         // key bytes
    Name = 2,        // UTF-8 device name
    VideoFormat = 3, // u32 width, u32 height
    VideoData = 4,   // i64 pts, H.264 Annex-B bytes
    AudioFormat = 5, // u32 channels, u32 sample rate, u32 type
    AudioData = 6,   // i64 pts, one audio frame
    Volume = 7,      // u32 percent
    Image = 8,       // PNG or JPEG bytes
    AudioStop = 9,   // nothing
};

// Longest record the stand-in takes; a longer one ends the connection.
constexpr std::uint32_t kMaxRecord = 16u << 20;
constexpr std::uint8_t kAdmitted = 0;

using BigEndian::GetI64;
using BigEndian::GetU32;
using BigEndian::PutI64;
using BigEndian::PutU32;
} // namespace AirPlayWire
