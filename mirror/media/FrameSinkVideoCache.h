#pragma once
// One-picture slot between the video decoder and the render thread: the newest picture wins and
// each picture is handed out at most once. Only references move; pixels are never copied.
#include "mirror/media/FrameSinkBase.h"

#include <mutex>

class FrameSinkVideoCache : public FrameSinkBase
{
public:
    FrameSinkVideoCache() = default;
    ~FrameSinkVideoCache() override;
    FrameSinkVideoCache(const FrameSinkVideoCache&) = delete;
    FrameSinkVideoCache& operator=(const FrameSinkVideoCache&) = delete;

    bool Open(AVCodecContext* context) override;
    void Close() override;
    // Replaces a picture not taken yet; false while the sink is not open.
    bool Push(AVFrame* frame) override;

    // The newest picture not handed out yet, or null; the caller frees it with av_frame_free.
    // outran: whether a picture was replaced before it was taken since the last take.
    AVFrame* TakeFrame(bool* outran = nullptr);
    // A picture waits to be taken. Every push wakes the render clock's sleepers to look.
    bool HasFrame();

private:
    std::mutex m_lock;
    AVFrame* m_slot = nullptr;
    bool m_outran = false;
};
