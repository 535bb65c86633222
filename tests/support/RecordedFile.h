#pragma once
// Reads a recording or screenshot back with libavformat/libavcodec so a test can check what was
// written: streams, packet times, the decoded sound and pictures.
#include <cstdint>
#include <string>
#include <vector>

namespace vnsm_test
{
struct RecordedStream
{
    int type = -1; // AVMediaType
    int codecId = 0;
    std::string codecName;
    int width = 0;
    int height = 0;
    int sampleRate = 0;
    int channels = 0;
    std::vector<double> packetTimes; // pts (else dts) in seconds, in file order
};

struct RecordedFile
{
    bool opened = false;
    std::string formatName;
    double duration = 0; // seconds, as the container states it
    std::vector<RecordedStream> streams;

    const RecordedStream* Find(int type) const;
};

RecordedFile ProbeRecording(const std::string& path);

// The first audio stream decoded and converted to interleaved float stereo.
struct DecodedSound
{
    int sampleRate = 0;
    std::vector<float> samples; // L, R, L, R, ...
};
DecodedSound DecodeSound(const std::string& path);
// Level in dB of full scale of a stretch of interleaved stereo float samples.
double LevelDb(const float* samples, std::size_t count);

// Decoded pictures as packed RGB24.
struct RgbPicture
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    const std::uint8_t* At(int x, int y) const { return rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3; }
};
std::vector<RgbPicture> DecodePictures(const std::string& path, int maxPictures);
} // namespace vnsm_test
