#pragma once
// Reads the picture size out of the parameter sets inside compressed video packets (H.264,
// H.265, AV1), so a new size is known as soon as its first key frame arrives, before decoding.
struct AVCodecContext;
struct AVCodecParserContext;

namespace Android
{
class VideoSizeProbe
{
public:
    VideoSizeProbe() = default;
    ~VideoSizeProbe();
    VideoSizeProbe(const VideoSizeProbe&) = delete;
    VideoSizeProbe& operator=(const VideoSizeProbe&) = delete;

    // Feeds one whole packet; true with the size once the packets fed so far give one.
    bool Probe(int codecId, const unsigned char* data, int size, int& width, int& height);

private:
    void Reset();

    int m_codecId = 0;
    AVCodecParserContext* m_parser = nullptr;
    AVCodecContext* m_context = nullptr;
};
} // namespace Android
