#pragma once
// The phone's side of the Android media sockets, byte for byte: the stream headers of the
// capture server and of the companion app, and the 12-byte packet headers (64-bit timestamp and
// flags, 32-bit payload size, big-endian) in front of every payload. Used by the tests and by
// the simulated phone, so both speak exactly what a phone sends.
#include "tests/support/MediaPacket.h"

#include <cstdint>
#include <string>
#include <vector>

namespace AndroidDevice
{
using Bytes = std::vector<std::uint8_t>;

enum class Mode
{
    Scrcpy, // the capture server over USB
    App     // the companion app over Wi-Fi
};

// Codec ids of the capture server: their letters as a big-endian 32-bit value.
constexpr std::uint32_t kCodecH264 = 0x68323634;
constexpr std::uint32_t kCodecH265 = 0x68323635;
constexpr std::uint32_t kCodecAV1 = 0x00617631;
constexpr std::uint32_t kCodecOpus = 0x6F707573;
constexpr std::uint32_t kCodecAAC = 0x00616163;
constexpr std::uint32_t kCodecFLAC = 0x666C6163;
constexpr std::uint32_t kCodecRaw = 0x00726177;
constexpr std::uint32_t kCodecDisabled = 0; // the phone cannot capture its sound

// The timestamp-and-flags field of a packet header.
constexpr std::uint64_t kMergeWithNext = ~std::uint64_t{0}; // configuration bytes, either mode
constexpr std::uint64_t kConfigFlag = std::uint64_t{1} << 63;
constexpr std::uint64_t kKeyFrameFlag = std::uint64_t{1} << 62;

void PutBigEndian(Bytes& out, std::uint64_t value, int bytes);
void Append(Bytes& out, const Bytes& more);

// Video: 64 bytes (the device name, zero-padded), then the codec, width and height as 32-bit
// values (76 bytes in all).
Bytes ScrcpyVideoHeader(std::uint32_t codec, std::uint32_t width, std::uint32_t height,
                        const std::string& deviceName = "Phone");
// Video: 64 bytes of zeros, then width and height as 16-bit values (68 bytes); always H.264.
Bytes AppVideoHeader(std::uint16_t width, std::uint16_t height);
// Audio: the codec alone (4 bytes); the sound itself is 48 kHz stereo 16-bit.
Bytes ScrcpyAudioHeader(std::uint32_t codec);
// Audio: the tag 's', a zero, the sample rate as 64 bits, the channel count, a zero (12 bytes);
// PCM 16-bit little-endian follows.
Bytes AppAudioHeader(std::uint64_t sampleRate, std::uint8_t channels, std::uint8_t tag = 's');

// The capture server's field: a configuration packet carries no timestamp.
std::uint64_t ScrcpyField(std::int64_t pts, bool keyFrame, bool config);
Bytes PacketHeader(std::uint64_t field, std::uint32_t size);
// Header and payload.
Bytes Packet(std::uint64_t field, const Bytes& payload);

// An encoded packet as the phone sends it. The capture server marks configuration and key
// frames with its flags; the companion app sends configuration as merge-with-next and the
// timestamp unchanged otherwise. Audio packets carry their timestamp unchanged in both modes.
Bytes VideoPacket(Mode mode, const TestMedia::MediaPacket& packet);
Bytes AudioPacket(const TestMedia::MediaPacket& packet);
} // namespace AndroidDevice
