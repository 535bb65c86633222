#pragma once
// One encoded packet as a test or a simulated phone sends it: the bytes, the time stamps in
// the encoder's time base and the key-frame and codec-configuration marks.
#include <cstdint>
#include <vector>

struct AVPacket;

namespace TestMedia
{
constexpr std::int64_t kNoPts = INT64_MIN; // FFmpeg's AV_NOPTS_VALUE

struct MediaPacket
{
    std::vector<std::uint8_t> data;
    std::int64_t pts = kNoPts;
    std::int64_t dts = kNoPts;
    bool key = false;
    bool config = false; // codec configuration (parameter sets), no picture or sound

    // Copies the packet into an empty AVPacket; false when FFmpeg cannot allocate.
    bool ToAVPacket(AVPacket* packet) const;
};

// Encoder banners and decoder complaints about test streams stay out of the test output
// unless VNSM_DEBUG=1.
void QuietFFmpegLog();
} // namespace TestMedia
