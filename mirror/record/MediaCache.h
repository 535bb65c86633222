#pragma once
// What a recording or screenshot reads from one mirror window: the newest decoded picture (in
// the decoder's own format and size), the paint layer (BGRA annotations drawn over it) and up
// to 10 decoded audio frames. Attach GetVideoSink/GetAudioSink to the window's decoders; call
// Init once before any decoder or worker runs. Every getter returns a new frame (a reference,
// no pixel copy) that the caller frees with av_frame_free, or null.
#include "mirror/media/FrameRingQueue.h"
#include "mirror/media/FrameSinkBase.h"

#include <atomic>
#include <cstdint>
#include <mutex>

struct AVFrame;

class MediaCache
{
public:
    // A 32-bit B, G, R, A picture whose rows are packed without padding (width * 4 bytes).
    struct PaintBitmap
    {
        int width = 0;
        int height = 0;
        const std::uint8_t* pixels = nullptr;
    };

    class VideoFrameSink : public FrameSinkBase
    {
    public:
        explicit VideoFrameSink(MediaCache* cache) : m_cache(cache) {}
        bool Open(AVCodecContext* context) override;
        void Close() override;
        // Keeps a reference to the frame as the newest picture; always true.
        bool Push(AVFrame* frame) override;

    private:
        MediaCache* m_cache;
    };

    class AudioFrameSink : public FrameSinkBase
    {
    public:
        explicit AudioFrameSink(MediaCache* cache) : m_cache(cache) {}
        bool Open(AVCodecContext* context) override;
        void Close() override;
        // Queues a reference without waiting; when the queue is full this frame is dropped.
        // Always true, so a decoder never sees the recorder refuse.
        bool Push(AVFrame* frame) override;

    private:
        MediaCache* m_cache;
    };

    MediaCache();
    ~MediaCache();
    MediaCache(const MediaCache&) = delete;
    MediaCache& operator=(const MediaCache&) = delete;

    // Empties the audio queue, switches audio caching on and makes the paint layer a fully
    // transparent 100 x 100 picture. 0 or FFmpeg's error from allocating the layer.
    int Init();
    FrameSinkBase* GetVideoSink() { return &m_videoSink; }
    FrameSinkBase* GetAudioSink() { return &m_audioSink; }

    // Copies the bitmap into a new paint layer; on bad input or allocation failure the old
    // layer stays.
    void SetPaintFrame(const PaintBitmap& bitmap);
    // Makes the paint layer fully transparent; its size stays.
    void ClearPaintFrame();

    // Null before the first decoded picture.
    AVFrame* GetVideoFrame();
    AVFrame* GetPaintFrame();
    // The paint layer, or null while nothing is drawn on it (every pixel fully transparent):
    // then there is nothing to lay over the picture.
    AVFrame* GetDrawnPaintFrame();
    // The oldest queued audio frame, taken out of the queue; null at once when none is queued.
    AVFrame* GetAudioFrame();
    // The audio sink ignores frames until the next Init.
    void StopAudioCache();

private:
    AudioFrameSink m_audioSink;
    VideoFrameSink m_videoSink;
    AVFrame* m_latest = nullptr;
    AVFrame* m_paint = nullptr;
    FrameRingQueue m_audioQueue;
    std::mutex m_lock; // guards m_latest, m_paint and m_paintDrawn, held only for reference swaps
    bool m_paintDrawn = false; // some pixel of the paint layer is not fully transparent
    std::atomic<bool> m_caching{false};
};
