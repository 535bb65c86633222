#pragma once
// One recording or screenshot of a mirrored device: InitEnCoder opens the output file and the
// encoders sized after the cache's newest picture (hardware H.264 where the container allows
// it, the container's default codecs otherwise) and writes the header; StartWork starts the
// video worker and, when the file takes sound, the audio worker; StopWork asks both to finish.
// The last worker to end writes the trailer, checks the file and tells the result receiver
// once; GetLastError is then final (empty text: success). InitEnCoder, StartWork, StopWork,
// SetVolume, GetLastError and the destructor belong to the owner's thread.
#include "mirror/record/AudioEnCodeMission.h"
#include "mirror/record/EnCoderOption.h"
#include "mirror/record/IWorkNotify.h"
#include "mirror/record/MCErrorInfo.h"
#include "mirror/record/RecordClock.h"
#include "mirror/record/VideoEnCodeMission.h"

#include <atomic>
#include <string>

struct AVFrame;
struct AVStream;
class IEnCoderResult;
class MCEnCoderBase;
class MCMuxerBase;
class MediaCache;

class EnCoderManager : public IWorkNotify
{
public:
    explicit EnCoderManager(MediaCache* cache);
    ~EnCoderManager();
    EnCoderManager(const EnCoderManager&) = delete;
    EnCoderManager& operator=(const EnCoderManager&) = delete;

    void SetResultNotify(IEnCoderResult* receiver) { m_receiver = receiver; }
    // 0, or a negative FFmpeg code with the cause in GetLastError. An earlier job of this
    // object is stopped and joined first.
    int InitEnCoder(const std::string& utf8Path, const EnCoderOption* options);
    int StartWork();
    int StopWork();
    // Recording volume in percent, from the next audio frame on.
    void SetVolume(int percent);
    MCErrorInfo GetLastError() const { return m_error; }

    // The clock both workers pace themselves by (the system clock unless set); before StartWork.
    void SetClock(const RecordClock& clock);
    // Workers started and not yet ended.
    int RunningWorkers() const { return m_workers.load(); }
    MCEnCoderBase* VideoEncoder() const { return m_videoEncoder; }
    MCEnCoderBase* AudioEncoder() const { return m_audioEncoder; }
    // The video worker's ticks and work times of the last recording.
    VideoEnCodeMission::TickCounts VideoTicks() const { return m_videoWorker.GetTickCounts(); }

    void OnWorkEnd(int result) override;

private:
    int InitVideoStreamSw(const AVFrame* picture, int codecId);
    int InitVideoStreamHw(const AVFrame* picture);
    int OpenVideoEncoder(MCEnCoderBase* encoder, const AVFrame* picture, int codecId, const char* where,
                         bool record);
    int InitAudioStream();
    int AddAllStream();
    int CheckFileComplete();
    // Stops and joins both workers, then frees encoders and muxer.
    void ReleaseJob();

    MCErrorInfo m_error;
    MediaCache* m_cache;
    MCEnCoderBase* m_videoEncoder = nullptr;
    MCEnCoderBase* m_audioEncoder = nullptr;
    AVStream* m_videoStream = nullptr;
    AVStream* m_audioStream = nullptr;
    MCMuxerBase* m_muxer = nullptr;
    EnCoderOption m_options;
    VideoEnCodeMission m_videoWorker;
    AudioEnCodeMission m_audioWorker;
    std::atomic<int> m_workers{0};
    bool m_ready = false; // set up and not yet started
    std::atomic<bool> m_stopAsked{false}; // StopWork since the last set-up
    IEnCoderResult* m_receiver = nullptr;
    std::string m_path;
    RecordClock m_clock = RecordClock::System();
};
