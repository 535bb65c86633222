#pragma once
// Side information that travels with a packet from a stream to its sinks. Only a source whose
// audio format can change mid-stream fills it; everyone else passes a null pointer.
#include <cstdint>
#include <vector>

struct StreamPacketInfo
{
    std::int32_t mediaType = 1; // FFmpeg's AVMEDIA_TYPE_AUDIO
    std::int32_t sampleRate = 0;
    std::int32_t channels = 0;
    std::int32_t codecId = 0;
    std::vector<std::uint8_t> extradata; // AAC AudioSpecificConfig, ALAC magic cookie, ...
    bool configChanged = false;          // set on the first packet after the format changed
};
