#pragma once
// What the PC reads from an Android phone's media sockets: a stream header once, then packets,
// each behind a 12-byte header (a 64-bit timestamp-and-flags field and a 32-bit payload size).
// All integers are big-endian.
#include <cstdint>

namespace Android
{
constexpr int PACKET_HEADER_SIZE = 12;
// How long a stream's header may take once its socket is connected.
constexpr int STREAM_HEADER_WAIT_MS = 3000;

// Video stream headers: 64 bytes the PC skips, then the codec and the picture size.
constexpr int VIDEO_HEADER_SIZE_SCRCPY = 76; // codec letters, width, height as 32-bit values
constexpr int VIDEO_HEADER_SIZE_APP = 68;    // width and height as 16-bit values; always H.264
constexpr int AUDIO_HEADER_SIZE_SCRCPY = 4;  // codec letters
constexpr int AUDIO_HEADER_SIZE_APP = 12;    // 's', -, 64-bit sample rate, channel count, -

// Audio codec codes of the server that name no codec: no sound on this phone, or a capture
// that failed on it.
constexpr std::uint32_t AUDIO_CODEC_DISABLED = 0;
constexpr std::uint32_t AUDIO_CODEC_CAPTURE_ERROR = 1;

// The timestamp-and-flags field.
constexpr std::uint64_t PACKET_MERGE_WITH_NEXT = ~std::uint64_t{0}; // configuration bytes
constexpr std::uint64_t PACKET_FLAG_CONFIG = std::uint64_t{1} << 63;
constexpr std::uint64_t PACKET_FLAG_KEY_FRAME = std::uint64_t{1} << 62;
constexpr std::uint64_t PACKET_PTS_MASK = PACKET_FLAG_KEY_FRAME - 1;

// A peer states the payload sizes; nothing larger than these is ever allocated for it. A video
// packet (with the configuration bytes merged into it) holds one compressed picture, an audio
// packet a few milliseconds of sound.
constexpr std::uint32_t MAX_VIDEO_PACKET_SIZE = 16u << 20;
constexpr std::uint32_t MAX_AUDIO_PACKET_SIZE = 1u << 20;

inline std::uint16_t ReadBigEndian16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

inline std::uint32_t ReadBigEndian32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

inline std::uint64_t ReadBigEndian64(const std::uint8_t* p)
{
    return std::uint64_t{ReadBigEndian32(p)} << 32 | ReadBigEndian32(p + 4);
}

struct PacketHeader
{
    std::uint64_t ptsFlags = 0;
    std::uint32_t size = 0;
};

inline PacketHeader ParsePacketHeader(const std::uint8_t* p)
{
    return PacketHeader{ReadBigEndian64(p), ReadBigEndian32(p + 8)};
}
} // namespace Android
