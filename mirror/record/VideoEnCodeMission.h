#pragma once
// The video worker of a recording or screenshot: on its own thread it samples the newest
// picture and the paint layer of the MediaCache once per encoder tick (1/30 s of the clock),
// lays the layer over the picture, brings it to the encoder's size and orientation
// (VideoFilter), encodes it and writes the packets. Frames carry their tick as pts, so a slow
// pass skips ticks and the recording keeps its real length. The first pass always runs, so a
// worker stopped right after its start still encodes one picture (a screenshot).
#include "mirror/record/MCErrorInfo.h"
#include "mirror/record/RecordClock.h"
#include "mirror/record/VideoFilter.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

struct AVFrame;
struct AVPacket;
struct AVStream;
class IWorkNotify;
class MCEnCoderBase;
class MCMuxerBase;
class MediaCache;

class VideoEnCodeMission
{
public:
    explicit VideoEnCodeMission(IWorkNotify* notify);
    ~VideoEnCodeMission();
    VideoEnCodeMission(const VideoEnCodeMission&) = delete;
    VideoEnCodeMission& operator=(const VideoEnCodeMission&) = delete;

    void Start(MCMuxerBase* muxer, AVStream* stream, MCEnCoderBase* encoder, std::int64_t startTime,
               MediaCache* cache);
    void Stop() { m_stop.store(true); }
    bool Wait(bool force);
    // The first record with text among the muxer's, the encoder's and the filter's.
    MCErrorInfo GetLastError() const;

    void SetClock(RecordClock clock) { m_clock = std::move(clock); }
    bool IsRunning() const { return m_running.load(); }

private:
    void Run();
    int ProcessFrame(AVFrame* picture, AVFrame* paint, bool flush);

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
    std::unique_ptr<std::thread> m_thread;
    AVStream* m_stream = nullptr;
    MCEnCoderBase* m_encoder = nullptr;
    std::int64_t m_startTime = 0;
    MCMuxerBase* m_muxer = nullptr;
    MediaCache* m_cache = nullptr;
    IWorkNotify* m_notify;
    VideoFilter m_filter;
    AVFrame* m_filtered = nullptr;
    AVPacket* m_packet = nullptr;
    RecordClock m_clock = RecordClock::System();
};
