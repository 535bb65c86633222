/*
 * Holds at most one decoded picture behind a mutex: Push replaces the slot's content with a
 * reference to the new picture and wakes the render clock, and TakeFrame moves the picture out. A
 * slot whose buf[0] is null counts as empty. Open allocates the slot and must come before Push.
 */
#include "mirror/media/FrameSinkVideoCache.h"

#include "mirror/media/FFmpeg.h"
#include "platform/win/PictureTrace.h"
#include "platform/win/RenderClock.h"

FrameSinkVideoCache::~FrameSinkVideoCache()
{
    av_frame_free(&m_slot);
}

bool FrameSinkVideoCache::Open(AVCodecContext*)
{
    std::lock_guard<std::mutex> lock(m_lock);
    av_frame_free(&m_slot);
    m_outran = false;
    m_slot = av_frame_alloc();
    return m_slot != nullptr;
}

void FrameSinkVideoCache::Close()
{
    std::lock_guard<std::mutex> lock(m_lock);
    av_frame_free(&m_slot);
}

bool FrameSinkVideoCache::Push(AVFrame* frame)
{
    bool ok = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_slot || !frame)
            return false;
        if (m_slot->buf[0])
            m_outran = true;
        // The old picture goes first, so if taking the new reference fails the slot is left empty.
        av_frame_unref(m_slot);
        ok = av_frame_ref(m_slot, frame) >= 0;
    }
    if (ok && PictureTrace::On())
        PictureTrace::Line("decoded", reinterpret_cast<std::intptr_t>(this), frame->pts, PictureTrace::NowUs());
    // A render thread idle for want of a picture shows this one now instead of a period later.
    if (ok)
        RenderClock::Wake();
    return ok;
}

bool FrameSinkVideoCache::HasFrame()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_slot && m_slot->buf[0];
}

// Reports and clears the replaced flag even when there is no picture. If the frame allocation
// fails, the picture stays in the slot for a later take.
AVFrame* FrameSinkVideoCache::TakeFrame(bool* outran)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (outran)
        *outran = m_outran;
    m_outran = false;
    if (!m_slot || !m_slot->buf[0])
        return nullptr;
    AVFrame* picture = av_frame_alloc();
    if (picture)
        av_frame_move_ref(picture, m_slot);
    return picture;
}
