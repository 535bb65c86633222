#pragma once
// Encodes a sine tone live, as raw PCM S16LE or with FFmpeg's AAC, Opus and FLAC encoders, for
// tests and for simulated phones. Packet pts count samples (time base 1/sample rate).
#include "tests/support/MediaPacket.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVCodecParameters;
struct AVFrame;

namespace TestMedia
{
enum class AudioCodec
{
    PcmS16,
    AAC,
    Opus,
    FLAC
};

struct ToneOptions
{
    AudioCodec codec = AudioCodec::PcmS16;
    int sampleRate = 48000;
    int channels = 2;
    double frequency = 1000.0;
    int amplitude = 8000;    // peak, in 16-bit sample units
    int pcmFrameSize = 1024; // samples per raw PCM packet
};

// Level of a run of 16-bit samples.
struct SampleLevel
{
    int peak = 0;
    double rms = 0;
    long long count = 0;
};
SampleLevel MeasureS16(const std::int16_t* samples, std::size_t count);

class ToneGenerator
{
public:
    static std::unique_ptr<ToneGenerator> Create(const ToneOptions& options, std::string* why = nullptr);
    static bool HasEncoder(AudioCodec codec);
    static const char* CodecName(AudioCodec codec);
    ~ToneGenerator();

    int CodecId() const;
    int SampleRate() const { return m_options.sampleRate; }
    int Channels() const { return m_options.channels; }
    int FrameSize() const { return m_frameSize; } // samples per packet
    const std::vector<std::uint8_t>& Extradata() const { return m_extradata; }
    bool FillParameters(AVCodecParameters* params, bool withExtradata) const;

    // The tone's value at a sample index, as the generator writes it before encoding.
    double SampleAt(long long index) const;

    // Encodes the next packet's worth of samples and appends what the encoder gives out.
    bool EncodeNext(std::vector<MediaPacket>& out);
    bool Flush(std::vector<MediaPacket>& out);
    // Encodes at least `samples` samples (whole packets) and flushes.
    std::vector<MediaPacket> EncodeAll(long long samples);
    long long SamplesEncoded() const { return m_next; }

    // `count` samples of the tone as interleaved S16, starting at sample `first`.
    std::vector<std::int16_t> PcmS16(long long first, int count) const;

private:
    ToneGenerator() = default;
    bool Drain(std::vector<MediaPacket>& out);

    ToneOptions m_options;
    AVCodecContext* m_encoder = nullptr; // null for raw PCM
    AVFrame* m_frame = nullptr;
    std::vector<std::uint8_t> m_extradata;
    int m_frameSize = 0;
    long long m_next = 0;
    bool m_flushed = false;
};
} // namespace TestMedia
