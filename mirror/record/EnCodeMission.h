#pragma once
// What the audio and the video worker of a recording share: the thread that runs the derived
// worker, its start, stop and join, the filtered frames encoded and written to the muxer, and
// the end reported to the IWorkNotify.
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

class EnCodeMission
{
public:
    EnCodeMission(const EnCodeMission&) = delete;
    EnCodeMission& operator=(const EnCodeMission&) = delete;

    // Stops and joins an earlier run, then starts the thread. `startTime` is the job's common
    // start on the clock, in microseconds. A thread started `stopped` does what a stop leaves it
    // to do (the video worker's one picture, the flush) and ends.
    void Start(MCMuxerBase* muxer, AVStream* stream, MCEnCoderBase* encoder, std::int64_t startTime,
               MediaCache* cache, bool stopped = false);
    // Asks the thread to flush and end; returns at once.
    void Stop() { m_stop.store(true); }
    // True when no thread is left; without `force` false while the thread still runs.
    bool Wait(bool force);
    // The first record with text among the muxer's, the encoder's and the filter's.
    MCErrorInfo GetLastError() const;

    // The clock of the next run (the system clock unless set).
    void SetClock(RecordClock clock) { m_clock = std::move(clock); }
    bool IsRunning() const { return m_running.load(); }

protected:
    explicit EnCodeMission(IWorkNotify* notify);
    // The derived worker stops and joins the thread in its own destructor, before its filter goes.
    ~EnCodeMission();

    // One whole run on the thread; its result goes to the notify.
    virtual int Run() = 0;
    virtual const MCErrorInfo& FilterError() const = 0;

    // Takes the filter's next frame into `m_filtered`; a negative result when it has none.
    virtual int TakeFiltered() = 0;
    // A packet from the encoder, in the encoder's time base, before it is written.
    virtual void OnEncodedPacket(AVPacket*) {}

    // Runs the filter's frames through the encoder and writes the packets. `sent` is the result
    // of handing the input to the filter; with `flush` the encoder is drained instead.
    int EnCodeFiltered(int sent, bool flush);

    std::atomic<bool> m_stop{false};
    AVStream* m_stream = nullptr;
    MCEnCoderBase* m_encoder = nullptr;
    std::int64_t m_startTime = 0;
    MCMuxerBase* m_muxer = nullptr;
    MediaCache* m_cache = nullptr;
    AVFrame* m_filtered = nullptr;
    AVPacket* m_packet = nullptr;
    RecordClock m_clock = RecordClock::System();

private:
    void ThreadMain();

    std::atomic<bool> m_running{false};
    std::unique_ptr<std::thread> m_thread;
    IWorkNotify* m_notify;
};
