/*
 * Hands frames from a mirror window's decoders to the recording workers by reference. The newest
 * picture and the paint layer are swapped and cloned under one lock, while a new layer's pixels
 * are copied in before it is taken. Audio passes through its own queue, gated by an atomic flag.
 * Init sets up the paint layer without the lock, so it has to finish before sinks or getters are
 * in use.
 */
#include "mirror/record/MediaCache.h"

#include "mirror/media/FFmpeg.h"

#include <cstring>

namespace
{
constexpr int kAudioFrames = 10;
constexpr int kInitialPaintSize = 100;

// B, G, R, A pixels: a layer whose alpha is 0 everywhere changes nothing when laid over.
bool HasOpaquePixel(const std::uint8_t* pixels, size_t bytes)
{
    // Byte 3 is the first pixel's alpha and each step of 4 reaches the next one: for a 2 x 1
    // bitmap of 8 bytes, bytes 3 and 7 are read. This relies on rows without padding.
    for (size_t i = 3; i < bytes; i += 4)
        if (pixels[i] != 0)
            return true;
    return false;
}
} // namespace

bool MediaCache::VideoFrameSink::Open(AVCodecContext*)
{
    return true;
}

void MediaCache::VideoFrameSink::Close() {}

bool MediaCache::VideoFrameSink::Push(AVFrame* frame)
{
    std::lock_guard<std::mutex> guard(m_cache->m_lock);
    // av_frame_ref needs an empty destination, or the old buffers would leak. With a null frame
    // the slot stays empty and GetVideoFrame returns null.
    av_frame_unref(m_cache->m_latest);
    if (frame)
        av_frame_ref(m_cache->m_latest, frame); // on failure the slot stays empty
    return true;
}

bool MediaCache::AudioFrameSink::Open(AVCodecContext*)
{
    return true;
}

void MediaCache::AudioFrameSink::Close() {}

bool MediaCache::AudioFrameSink::Push(AVFrame* frame)
{
    if (!m_cache->m_caching.load() || !frame)
        return true;
    AVFrame* clone = av_frame_clone(frame);
    if (!clone)
        return true;
    // Accepted: the reference moved into the queue. Refused (full): the newest frame is dropped.
    m_cache->m_audioQueue.Push(clone, 0);
    // Frees the emptied shell after a move, or the whole reference after a refusal.
    av_frame_free(&clone);
    return true;
}

MediaCache::MediaCache()
    : m_audioSink(this), m_videoSink(this), m_latest(av_frame_alloc()), m_paint(av_frame_alloc()),
      m_audioQueue(kAudioFrames, 0)
{
}

MediaCache::~MediaCache()
{
    av_frame_free(&m_latest);
    av_frame_free(&m_paint);
}

int MediaCache::Init()
{
    m_audioQueue.Clear();
    m_caching.store(true);
    if (!m_paint)
        return AVERROR(ENOMEM);
    // A repeated Init would otherwise allocate over buffers the frame still holds and leak them.
    av_frame_unref(m_paint);
    m_paintDrawn = false;
    m_paint->format = AV_PIX_FMT_BGRA;
    m_paint->width = kInitialPaintSize;
    m_paint->height = kInitialPaintSize;
    const int result = av_frame_get_buffer(m_paint, 0);
    // New buffers are not zeroed. FFmpeg may pad rows beyond the 100 * 4 = 400 pixel bytes, so the
    // size comes from linesize.
    if (result == 0)
        std::memset(m_paint->data[0], 0, static_cast<size_t>(m_paint->height) * m_paint->linesize[0]);
    return result;
}

void MediaCache::SetPaintFrame(const PaintBitmap& bitmap)
{
    if (bitmap.width <= 0 || bitmap.height <= 0 || !bitmap.pixels)
        return;
    AVFrame* layer = av_frame_alloc();
    if (!layer)
        return;
    layer->format = AV_PIX_FMT_BGRA;
    layer->width = bitmap.width;
    layer->height = bitmap.height;
    if (av_frame_get_buffer(layer, 0) < 0)
    {
        av_frame_free(&layer);
        return;
    }
    const size_t rowBytes = static_cast<size_t>(bitmap.width) * 4;
    // Rows are copied one by one because the strides can differ: 101 pixels take 404 bytes in the
    // bitmap, but linesize may be larger.
    for (int i = 0; i < bitmap.height; ++i)
        std::memcpy(layer->data[0] + static_cast<ptrdiff_t>(i) * layer->linesize[0], bitmap.pixels + i * rowBytes,
                    rowBytes);
    const bool drawn = HasOpaquePixel(bitmap.pixels, rowBytes * static_cast<size_t>(bitmap.height));
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_paintDrawn = drawn;
        av_frame_unref(m_paint);
        av_frame_move_ref(m_paint, layer);
    }
    av_frame_free(&layer);
}

void MediaCache::ClearPaintFrame()
{
    int width = 0;
    int height = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_paintDrawn = false;
        if (!m_paint->buf[0])
            return;
        // Pixels a worker holds a reference to are never written under it: those get a new buffer.
        if (av_frame_is_writable(m_paint))
        {
            std::memset(m_paint->data[0], 0, static_cast<size_t>(m_paint->height) * m_paint->linesize[0]);
            return;
        }
        // The size is kept so that the replacement can be allocated and zeroed with the lock
        // released.
        width = m_paint->width;
        height = m_paint->height;
    }
    AVFrame* layer = av_frame_alloc();
    bool ready = false;
    if (layer)
    {
        layer->format = AV_PIX_FMT_BGRA;
        layer->width = width;
        layer->height = height;
        ready = av_frame_get_buffer(layer, 0) == 0;
        if (ready)
            std::memset(layer->data[0], 0, static_cast<size_t>(height) * layer->linesize[0]);
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (ready)
        {
            av_frame_unref(m_paint);
            av_frame_move_ref(m_paint, layer);
        }
        else if (m_paint->data[0])
        {
            // Out of memory: clearing in place still beats keeping stale annotations.
            std::memset(m_paint->data[0], 0, static_cast<size_t>(m_paint->height) * m_paint->linesize[0]);
        }
    }
    av_frame_free(&layer);
}

AVFrame* MediaCache::GetVideoFrame()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_latest->buf[0])
        return nullptr;
    // The picture stays in the slot, so repeated calls between two decoded frames return the same
    // one. A failed clone also gives null.
    return av_frame_clone(m_latest);
}

AVFrame* MediaCache::GetPaintFrame()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_paint->buf[0])
        return nullptr;
    return av_frame_clone(m_paint);
}

AVFrame* MediaCache::GetDrawnPaintFrame()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_paintDrawn || !m_paint->buf[0])
        return nullptr;
    return av_frame_clone(m_paint);
}

AVFrame* MediaCache::GetAudioFrame()
{
    AVFrame* oldest = m_audioQueue.Peek();
    if (!oldest)
        return nullptr;
    AVFrame* clone = av_frame_clone(oldest);
    // The queue owns the frame until this call, so the clone has to come first. The frame is
    // removed even when cloning failed.
    m_audioQueue.Pop();
    return clone;
}

void MediaCache::StopAudioCache()
{
    // Frames already queued stay and can still be drained with GetAudioFrame.
    m_caching.store(false);
}
