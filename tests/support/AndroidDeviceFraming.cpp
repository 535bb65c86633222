/*
 * Builds the bytes a simulated phone writes to its media sockets. A stream opens with one of the
 * header functions, and its packets then go through Packet, which puts the field and the payload
 * size in front of the data. Numbers are written by PutBigEndian, and the functions share no
 * state.
 */
#include "tests/support/AndroidDeviceFraming.h"

#include <algorithm>

namespace AndroidDevice
{
void PutBigEndian(Bytes& out, std::uint64_t value, int bytes)
{
    // The highest wanted byte goes first and bits above the width are dropped: 1080 (0x0438) in 2
    // bytes appends 04, then 38. The width must not exceed 8, the size of the value.
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void Append(Bytes& out, const Bytes& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

Bytes ScrcpyVideoHeader(std::uint32_t codec, std::uint32_t width, std::uint32_t height,
                        const std::string& deviceName)
{
    Bytes out(64, 0);
    // At most 63 characters are copied, so byte 63 stays zero and ends the name however long it
    // is.
    std::copy_n(deviceName.begin(), std::min<std::size_t>(deviceName.size(), 63), out.begin());
    PutBigEndian(out, codec, 4);
    PutBigEndian(out, width, 4);
    PutBigEndian(out, height, 4);
    return out;
}

Bytes AppVideoHeader(std::uint16_t width, std::uint16_t height)
{
    Bytes out(64, 0);
    PutBigEndian(out, width, 2);
    PutBigEndian(out, height, 2);
    return out;
}

Bytes ScrcpyAudioHeader(std::uint32_t codec)
{
    Bytes out;
    PutBigEndian(out, codec, 4);
    return out;
}

Bytes AppAudioHeader(std::uint64_t sampleRate, std::uint8_t channels, std::uint8_t tag)
{
    Bytes out{tag, 0};
    PutBigEndian(out, sampleRate, 8);
    out.push_back(channels);
    out.push_back(0);
    return out;
}

std::uint64_t ScrcpyField(std::int64_t pts, bool keyFrame, bool config)
{
    // The mask keeps the low 62 bits, so a negative timestamp cannot set either flag bit.
    std::uint64_t field = config ? kConfigFlag : static_cast<std::uint64_t>(pts) & (kKeyFrameFlag - 1);
    if (keyFrame)
        field |= kKeyFrameFlag;
    return field;
}

Bytes PacketHeader(std::uint64_t field, std::uint32_t size)
{
    Bytes out;
    PutBigEndian(out, field, 8);
    PutBigEndian(out, size, 4);
    return out;
}

Bytes Packet(std::uint64_t field, const Bytes& payload)
{
    Bytes out = PacketHeader(field, static_cast<std::uint32_t>(payload.size()));
    Append(out, payload);
    return out;
}

Bytes VideoPacket(Mode mode, const TestMedia::MediaPacket& packet)
{
    std::uint64_t field;
    if (mode == Mode::Scrcpy)
        field = ScrcpyField(packet.pts == TestMedia::kNoPts ? 0 : packet.pts, packet.key, packet.config);
    else
        field = packet.config ? kMergeWithNext : static_cast<std::uint64_t>(packet.pts);
    return Packet(field, packet.data);
}

Bytes AudioPacket(const TestMedia::MediaPacket& packet)
{
    return Packet(static_cast<std::uint64_t>(packet.pts), packet.data);
}
} // namespace AndroidDevice
