#pragma once
// The video worker of a recording or screenshot. A ticker thread takes the cache's newest
// picture and paint layer once per encoder tick (1/30 s of the monotonic clock) into a bounded
// queue of references; the worker's own thread lays the layer over each picture, brings it to
// the encoder's size and orientation (VideoFilter), encodes it and writes the packets. An
// encoder that stalls for a few ticks thus loses none: only a full queue drops a tick, and the
// drops are counted and logged. Frames carry their tick as pts, so the recording keeps its real
// length. The first tick is always taken, so a worker stopped right after its start still
// encodes one picture (a screenshot).
#include "mirror/record/EnCodeMission.h"
#include "mirror/record/PictureQueue.h"
#include "mirror/record/VideoFilter.h"

extern "C"
{
#include <libavutil/rational.h>
}

#include <array>
#include <atomic>
#include <cstdint>

class VideoEnCodeMission : public EnCodeMission
{
public:
    // Pictures the queue holds: about a quarter second of encoder stall.
    static constexpr int kQueuedPictures = 8;

    struct TickCounts
    {
        std::int64_t taken = 0;   // ticks whose picture went into the queue
        std::int64_t dropped = 0; // ticks with a picture that found the queue full
        std::int64_t late = 0;    // ticks that passed before the ticker woke (a stalled machine)
        // The worker's time for one picture (filter, encoder and write), in milliseconds.
        int workP50Ms = 0;
        int workP99Ms = 0;
        int workMaxMs = 0;
    };

    explicit VideoEnCodeMission(IWorkNotify* notify);
    ~VideoEnCodeMission();

    // The counts of the last run; the work times once it has ended.
    TickCounts GetTickCounts() const;

private:
    int Run() override;
    int TakeFiltered() override;
    const MCErrorInfo& FilterError() const override { return m_filter.GetLastError(); }
    void OnEncodedPacket(AVPacket* packet) override;
    int ProcessFrame(AVFrame* picture, AVFrame* paint, bool flush);
    // The ticker thread's body.
    void TakeTicks(AVRational timeBase);
    void TakeTick(std::int64_t tick);

    VideoFilter m_filter;
    PictureQueue m_queue{kQueuedPictures};
    AVFrame* m_direct = nullptr; // a picture handed to the encoder without the filter
    std::atomic<std::int64_t> m_taken{0};
    std::atomic<std::int64_t> m_dropped{0};
    std::atomic<std::int64_t> m_late{0};
    std::array<std::uint32_t, 1001> m_workMs{}; // pictures per millisecond of work, the last one 1 s and more
    int m_workMaxMs = 0;
    std::int64_t m_firstPts = 0; // pts of the run's first packet (its first picture)
    std::int64_t m_packets = 0;  // packets of this run so far
};
