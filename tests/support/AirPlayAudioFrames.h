#pragma once
// Sound frames an iPhone sends over AirPlay that Debian's FFmpeg cannot encode: ALAC frames of
// 352 samples (its encoder writes only 4096-sample frames) and AAC-ELD frames (no encoder at
// all). Both are written bit by bit here and decode exactly with FFmpeg's own decoders.
#include <cstdint>
#include <vector>

namespace TestMedia
{
constexpr int kAlacFrameSamples = 352;
constexpr int kEldFrameSamples = 480;

// One uncompressed ALAC frame (stereo, 16 bits) of 352 interleaved sample pairs.
std::vector<std::uint8_t> AlacFrame(const std::int16_t* interleaved);

// One ER AAC-ELD frame for the configuration F8 E8 50 00 (44.1 kHz stereo, 480 samples): all
// bands silent but one, which holds noise of the given energy step (each step is 1.5 dB).
std::vector<std::uint8_t> EldNoiseFrame(int energy);
} // namespace TestMedia
