#pragma once
// The audio worker of a recording: on its own thread it takes the device's sound from the
// MediaCache, brings it to the recording volume and the encoder's frames (AudioFilter), encodes
// it and writes the packets. It keeps pace with the clock: silence fills the gaps, frames that
// would run more than three encoder frames ahead are dropped, and after a stall of more than
// three frames the track jumps forward to the clock.
#include "mirror/record/AudioFilter.h"
#include "mirror/record/MCErrorInfo.h"
#include "mirror/record/RecordClock.h"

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

class AudioEnCodeMission
{
public:
    explicit AudioEnCodeMission(IWorkNotify* notify);
    ~AudioEnCodeMission();
    AudioEnCodeMission(const AudioEnCodeMission&) = delete;
    AudioEnCodeMission& operator=(const AudioEnCodeMission&) = delete;

    // Stops and joins an earlier run, then starts the thread. `startTime` is the job's common
    // start on the clock, in microseconds.
    void Start(MCMuxerBase* muxer, AVStream* stream, MCEnCoderBase* encoder, std::int64_t startTime,
               MediaCache* cache);
    // Asks the thread to flush and end; returns at once.
    void Stop() { m_stop.store(true); }
    // True when no thread is left; without `force` false while the thread still runs.
    bool Wait(bool force);
    void SetVolume(int percent) { m_filter.SetVolume(percent); }
    // The first record with text among the muxer's, the encoder's and the filter's.
    MCErrorInfo GetLastError() const;

    // The clock of the next run (the system clock unless set).
    void SetClock(RecordClock clock) { m_clock = std::move(clock); }
    bool IsRunning() const { return m_running.load(); }

private:
    void Run();
    int ProcessFrame(AVFrame* frame, bool flush);

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
    std::unique_ptr<std::thread> m_thread;
    AVStream* m_stream = nullptr;
    MCEnCoderBase* m_encoder = nullptr;
    std::int64_t m_startTime = 0;
    MCMuxerBase* m_muxer = nullptr;
    MediaCache* m_cache = nullptr;
    IWorkNotify* m_notify;
    AudioFilter m_filter;
    AVFrame* m_filtered = nullptr;
    AVPacket* m_packet = nullptr;
    std::int64_t m_nextPts = 0;
    RecordClock m_clock = RecordClock::System();
};
