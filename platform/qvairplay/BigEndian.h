/*
 * Converts integers to and from big-endian bytes by shifting, so neither the host's byte order nor
 * alignment matters; callers must supply 4 or 8 bytes, as no length is passed.
 */
#pragma once
// Big-endian numbers, as the simulated phones' wire records carry them.
#include <cstdint>

namespace BigEndian
{
// 0x01020304 is stored as 01 02 03 04.
inline void PutU32(std::uint8_t* out, std::uint32_t v)
{
    out[0] = static_cast<std::uint8_t>(v >> 24);
    out[1] = static_cast<std::uint8_t>(v >> 16);
    out[2] = static_cast<std::uint8_t>(v >> 8);
    out[3] = static_cast<std::uint8_t>(v);
}

inline std::uint32_t GetU32(const std::uint8_t* in)
{
    // Widened before the shift, since a byte of 0x80 or more shifted by 24 would not fit a signed
    // int.
    return (std::uint32_t(in[0]) << 24) | (std::uint32_t(in[1]) << 16) | (std::uint32_t(in[2]) << 8) | in[3];
}

inline void PutI64(std::uint8_t* out, std::int64_t v)
{
    PutU32(out, static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) >> 32));
    PutU32(out + 4, static_cast<std::uint32_t>(v));
}

inline std::int64_t GetI64(const std::uint8_t* in)
{
    return static_cast<std::int64_t>((std::uint64_t(GetU32(in)) << 32) | GetU32(in + 4));
}
} // namespace BigEndian
