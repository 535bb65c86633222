#pragma once
// Encodes numbered test pictures (see FrameNumberPicture.h) live with FFmpeg's encoders, for
// tests and for simulated phones. Picture n gets pts n in the time base 1/fps.
#include "tests/support/MediaPacket.h"

#include <memory>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVCodecParameters;
struct AVFrame;

namespace TestMedia
{
enum class VideoCodec
{
    H264,
    H265,
    AV1
};

struct VideoOptions
{
    VideoCodec codec = VideoCodec::H264;
    int width = 160;
    int height = 96;
    int fps = 30;
    // Parameter sets in the extradata (and as ConfigPacket) instead of in the first key frame.
    bool globalHeader = true;
    int gopSize = 0;       // 0: the encoder's default
    long long bitRate = 0; // 0: the encoder's default quality
};

class VideoGenerator
{
public:
    // Null when this FFmpeg has no encoder for the codec (`why` says so) or it fails to open.
    static std::unique_ptr<VideoGenerator> Create(const VideoOptions& options, std::string* why = nullptr);
    static bool HasEncoder(VideoCodec codec);
    static const char* CodecName(VideoCodec codec);
    ~VideoGenerator();

    int CodecId() const;     // FFmpeg codec id
    int TimeBaseDen() const; // time base is 1/TimeBaseDen
    const std::vector<std::uint8_t>& Extradata() const { return m_extradata; }
    // The parameter sets as a packet of their own; empty without a global header and for an AV1
    // encoder that keeps its sequence header in the key frames.
    MediaPacket ConfigPacket() const;
    // Codec id, size and pixel format; the extradata too when asked.
    bool FillParameters(AVCodecParameters* params, bool withExtradata) const;

    // Encodes the next picture and appends whatever packets the encoder gives out.
    bool EncodeNext(std::vector<MediaPacket>& out);
    // Encodes the last picture once more, as a still screen's repeat, at the next pts: the repeat
    // shows the number before its pts, and the next picture the number of its own pts again.
    bool EncodeRepeat(std::vector<MediaPacket>& out);
    // The number drawn in the last picture given to the encoder; -1 before the first.
    long long LastNumber() const { return m_drawn; }
    // Drains the encoder; no picture can follow.
    bool Flush(std::vector<MediaPacket>& out);
    // Encodes `count` pictures and flushes.
    std::vector<MediaPacket> EncodeAll(int count);
    int PicturesEncoded() const { return m_next; }

private:
    VideoGenerator() = default;
    bool Drain(std::vector<MediaPacket>& out);

    VideoOptions m_options;
    AVCodecContext* m_encoder = nullptr;
    AVFrame* m_picture = nullptr;
    std::vector<std::uint8_t> m_extradata;
    int m_next = 0;
    long long m_drawn = -1;
    bool m_flushed = false;
};
} // namespace TestMedia
