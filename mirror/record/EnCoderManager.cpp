/*
 * Builds one output file from cached pictures and sound and sees it through to the finished,
 * checked result. InitEnCoder goes through muxer, encoders, streams and header in that order, and
 * each step runs only if the ones before it succeeded. StartWork then gives both workers the same
 * muxer and start time, and their ends meet in OnWorkEnd, where an atomic count picks the thread
 * that finishes the file. The encoders and the muxer are owned here through raw pointers that the
 * workers borrow, so they are freed only after both threads are joined.
 */
#include "mirror/record/EnCoderManager.h"

#include "mirror/record/IEnCoderResult.h"
#include "mirror/record/MCEnCoderBase.h"
#include "mirror/record/MCEnCoderHw.h"
#include "mirror/record/MCMuxerBase.h"
#include "mirror/record/MediaCache.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
}

#include <cstring>
#include <memory>
#include <string>

// The build stops if the FFmpeg headers in use number these constants differently.
static_assert(AVFMT_GLOBALHEADER == 0x40);
static_assert(AV_SAMPLE_FMT_FLT == 3);
static_assert(AV_CODEC_ID_PNG == 61 && AV_CODEC_ID_MJPEG == 7 && AV_CODEC_ID_BMP == 78);

namespace
{
struct FrameFree
{
    // av_frame_free wants the address of a pointer and nulls it; here that is the parameter's own
    // copy.
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

struct ParametersFree
{
    void operator()(AVCodecParameters* params) const { avcodec_parameters_free(&params); }
};

// The output format may take the hardware H.264 path.
bool QualifiesForHardware(const AVOutputFormat* format)
{
    // The name must equal a row's key in full, and that row must be for H.264.
    for (const ContainerCodecRow& row : HwVideoContainers)
        if (row.codecId == AV_CODEC_ID_H264 && format->name && std::strcmp(format->name, row.key) == 0)
            return true;
    return false;
}
} // namespace

EnCoderManager::EnCoderManager(MediaCache* cache) : m_cache(cache), m_videoWorker(this), m_audioWorker(this) {}

EnCoderManager::~EnCoderManager()
{
    ReleaseJob();
}

void EnCoderManager::ReleaseJob()
{
    // Joining (not just waiting for the count) matters: the last worker still writes the
    // trailer and calls the receiver after its count has gone.
    StopWork();
    m_videoWorker.Wait(true);
    m_audioWorker.Wait(true);
    // From here no worker thread is left to use these objects. The stream pointers further down
    // came out of the muxer's format context, so they are cleared and not freed.
    delete m_videoEncoder;
    m_videoEncoder = nullptr;
    delete m_audioEncoder;
    m_audioEncoder = nullptr;
    delete m_muxer;
    m_muxer = nullptr;
    m_videoStream = nullptr;
    m_audioStream = nullptr;
    m_workers.store(0);
    m_ready = false;
}

// The start time is read from m_clock and handed to both workers, so all three must hold the same
// clock for their times to be comparable.
void EnCoderManager::SetClock(const RecordClock& clock)
{
    m_clock = clock;
    m_videoWorker.SetClock(clock);
    m_audioWorker.SetClock(clock);
}

void EnCoderManager::SetVolume(int percent)
{
    m_audioWorker.SetVolume(percent);
}

int EnCoderManager::InitEnCoder(const std::string& utf8Path, const EnCoderOption* options)
{
    m_options = options ? *options : EnCoderOption{};
    ReleaseJob();
    // Reset after ReleaseJob, whose StopWork sets this flag; the other way round the new job would
    // start stopped. The error is cleared here too, because a worker of the old job could write it
    // until it was joined.
    m_stopAsked.store(false);
    m_error = MCErrorInfo{};
    m_path = utf8Path;

    // The picture fixes the size and pixel format asked of the video encoder. Without a cache, or
    // with a missing or empty picture, the set-up fails with EINVAL before a muxer exists.
    std::unique_ptr<AVFrame, FrameFree> picture(m_cache ? m_cache->GetVideoFrame() : nullptr);
    int result = 0;
    if (!picture || picture->width == 0 || picture->height == 0)
        result = AVERROR(EINVAL);
    if (result >= 0)
    {
        m_muxer = new MCMuxerBase();
        result = m_muxer->InitOutputFmt(m_path.c_str(), nullptr);
    }
    if (result >= 0)
    {
        const AVOutputFormat* format = m_muxer->GetFormatContext()->oformat;
        const int videoCodec = m_options.videoCodec != 0 ? m_options.videoCodec : format->video_codec;
        // The hardware result is ignored on purpose: m_videoEncoder stays null on failure, and
        // that sends the job to the software path. The chosen codec id reaches only that path, as
        // the hardware one asks for H.264.
        if (m_options.hardware && QualifiesForHardware(format))
            InitVideoStreamHw(picture.get());
        if (!m_videoEncoder && InitVideoStreamSw(picture.get(), videoCodec) < 0)
            result = AVERROR(EINVAL);
        if (result >= 0 && m_options.audio && format->audio_codec != AV_CODEC_ID_NONE && InitAudioStream() < 0)
            result = AVERROR(EINVAL);
    }
    if (result >= 0)
    {
        // A result of 0 or more can be a stream index, so only a negative one is passed on.
        const int added = AddAllStream();
        if (added < 0)
            result = added;
    }
    // The header describes the streams, so they must all be added before it is written.
    if (result >= 0)
        result = m_muxer->WriteHead(nullptr);

    if (result < 0)
    {
        // The most specific cause wins: what a step recorded, then the muxer's record, then a
        // general entry with the code. A failed job therefore has an error set even when no step
        // left one.
        if (!m_error.HasError() && m_muxer)
            m_error = m_muxer->GetErrorInfo();
        if (!m_error.HasError())
            m_error.SetError(result, "EnCoderManager::InitEnCoder");
    }
    m_ready = result >= 0;
    return result;
}

// Takes over `encoder`: each failure path deletes it, and success stores it in m_videoEncoder.
// With `record` false m_error stays untouched, so a failed hardware attempt leaves no error on a
// job that then succeeds in software.
int EnCoderManager::OpenVideoEncoder(MCEnCoderBase* encoder, const AVFrame* picture, int codecId, const char* where,
                                     bool record)
{
    const AVCodec* codec = avcodec_find_encoder(static_cast<AVCodecID>(codecId));
    if (!codec)
    {
        delete encoder;
        if (record)
            m_error.SetError(AVERROR_ENCODER_NOT_FOUND, where);
        return AVERROR_ENCODER_NOT_FOUND;
    }
    std::unique_ptr<AVCodecParameters, ParametersFree> params(avcodec_parameters_alloc());
    if (!params)
    {
        delete encoder;
        if (record)
            m_error.SetError(AVERROR(ENOMEM), where);
        return AVERROR(ENOMEM);
    }
    params->codec_id = static_cast<AVCodecID>(codecId);
    params->codec_type = codec->type;
    // Rounds down to even sizes, which video with halved chroma planes needs: 1171 x 2533 becomes
    // 1170 x 2532.
    params->width = picture->width / 2 * 2;
    params->height = picture->height / 2 * 2;
    params->format = picture->format;

    AVDictionary* options = nullptr;
    av_dict_set(&options, "crf", std::to_string(m_options.crf).c_str(), 0);
    // FFmpeg's library default is one encoder thread, which leaves 1080p H.264 behind real time
    // on two cores; let the encoder use the machine.
    av_dict_set(&options, "threads", "auto", 0);
    // Such containers keep the codec's set-up data in the file header and not in the packets, so
    // the encoder must be told before it opens.
    if (m_muxer->GetFormatContext()->oformat->flags & AVFMT_GLOBALHEADER)
        av_dict_set(&options, "flags", "+global_header", AV_DICT_APPEND);
    const int result = encoder->InitEnCoder(params.get(), 1, 30, &options, nullptr);
    // Frees whatever entries are left in the dictionary, on success and failure alike.
    av_dict_free(&options);
    if (result < 0)
    {
        if (record)
        {
            // The record is copied out before the encoder that holds it is deleted.
            if (encoder->GetErrorInfo().HasError())
                m_error = encoder->GetErrorInfo();
            else
                m_error.SetError(result, where);
        }
        delete encoder;
        return result;
    }
    m_videoEncoder = encoder;
    return result;
}

int EnCoderManager::InitVideoStreamSw(const AVFrame* picture, int codecId)
{
    return OpenVideoEncoder(new MCEnCoderBase(), picture, codecId, "EnCoderManager::InitVideoStreamSw", true);
}

int EnCoderManager::InitVideoStreamHw(const AVFrame* picture)
{
    // A failure records nothing: the software path follows.
    return OpenVideoEncoder(new MCEnCoderHw(), picture, AV_CODEC_ID_H264, "EnCoderManager::InitVideoStreamHw", false);
}

// Asks for the container's default audio codec with stereo float samples at 44100 Hz and 256000
// bits per second. There is no second attempt as there is for video, so each failure is recorded
// and fails the whole job.
int EnCoderManager::InitAudioStream()
{
    std::unique_ptr<AVCodecParameters, ParametersFree> params(avcodec_parameters_alloc());
    if (!params)
    {
        m_error.SetError(AVERROR(ENOMEM), "EnCoderManager::InitAudioStream");
        return AVERROR(ENOMEM);
    }
    params->codec_id = m_muxer->GetFormatContext()->oformat->audio_codec;
    params->codec_type = AVMEDIA_TYPE_AUDIO;
    params->format = AV_SAMPLE_FMT_FLT;
    params->sample_rate = 44100;
    av_channel_layout_default(&params->ch_layout, 2);
    params->bit_rate = 256000;

    auto* encoder = new MCEnCoderBase();
    const int result = encoder->InitEnCoder(params.get(), 1, 44100, nullptr, nullptr);
    if (result < 0)
    {
        if (encoder->GetErrorInfo().HasError())
            m_error = encoder->GetErrorInfo();
        else
            m_error.SetError(result, "EnCoderManager::InitAudioStream");
        delete encoder;
        return result;
    }
    m_audioEncoder = encoder;
    return result;
}

// Adds video first, then sound, pairing each encoder with the stream pointer at the same index. A
// missing encoder is skipped and its stream stays null, which is how StartWork and OnWorkEnd know
// that its worker takes no part.
int EnCoderManager::AddAllStream()
{
    int result = 0;
    MCEnCoderBase* encoders[] = {m_videoEncoder, m_audioEncoder};
    AVStream** streams[] = {&m_videoStream, &m_audioStream};
    for (int i = 0; i < 2 && result >= 0; ++i)
    {
        if (!encoders[i])
            continue;
        AVCodecContext* context = encoders[i]->GetCodecContext();
        std::unique_ptr<AVCodecParameters, ParametersFree> params(avcodec_parameters_alloc());
        // Read from the opened context and not from the requested values, since opening an encoder
        // can settle or add parameters such as its extradata.
        result = params ? avcodec_parameters_from_context(params.get(), context) : AVERROR(ENOMEM);
        if (result < 0)
            break;
        // The muxer may write its own time base back; the open encoder keeps its own.
        AVRational timeBase = context->time_base;
        result = m_muxer->AddStream(params.get(), &timeBase);
        if (result >= 0)
            *streams[i] = m_muxer->GetFormatContext()->streams[result];
    }
    if (result < 0)
    {
        if (m_muxer->GetErrorInfo().HasError())
            m_error = m_muxer->GetErrorInfo();
        else
            m_error.SetError(result, "EnCoderManager::AddAllStream");
    }
    return result;
}

int EnCoderManager::StartWork()
{
    // Only a job whose set-up succeeded starts, and only once.
    if (!m_ready)
        return 0;
    m_ready = false;
    // One reading serves both workers, so picture and sound count from the same moment.
    const std::int64_t start = m_clock.now();
    if (m_audioStream && m_cache)
    {
        // Sound queued before the recording began does not belong in it.
        while (AVFrame* stale = m_cache->GetAudioFrame())
            av_frame_free(&stale);
    }
    // Both workers are counted before either starts, so one that ends at once cannot take the
    // count to 0 while the other is still to come.
    m_workers.store((m_videoStream ? 1 : 0) + (m_audioStream ? 1 : 0));
    // A stop asked for before the start holds from the workers' first step: stopped after their
    // start, a worker a busy machine runs first would record on.
    const bool stopped = m_stopAsked.load();
    if (m_videoStream)
        m_videoWorker.Start(m_muxer, m_videoStream, m_videoEncoder, start, m_cache, stopped);
    if (m_audioStream)
        m_audioWorker.Start(m_muxer, m_audioStream, m_audioEncoder, start, m_cache, stopped);
    // A stop asked for while they started: their start cleared their flags.
    if (m_stopAsked.load())
        StopWork();
    return 0;
}

int EnCoderManager::StopWork()
{
    // Set before the workers' flags. If a Start clears a worker's flag just after this call set
    // it, the check at the end of StartWork still finds m_stopAsked true and stops the worker
    // again.
    m_stopAsked.store(true);
    m_videoWorker.Stop();
    m_audioWorker.Stop();
    return 0;
}

// Runs on the ending worker's own thread, so it must not join that worker.
void EnCoderManager::OnWorkEnd(int result)
{
    // One worker's failure ends the other as well. If the other has not started yet, m_stopAsked
    // makes StartWork stop it.
    if (result != 0)
        StopWork();
    // fetch_sub returns the count before the subtraction. With two workers the first to end sees 2
    // and leaves; the second sees 1 and finishes the file, when no more packets can come.
    if (m_workers.fetch_sub(1) != 1)
        return;
    m_muxer->WriteTrailer();
    // Only this job's workers: an idle worker may still point at an earlier job's muxer.
    if (m_audioStream)
    {
        const MCErrorInfo audio = m_audioWorker.GetLastError();
        if (audio.HasError())
            m_error = audio;
    }
    // Read after the audio error, so when both workers failed the video error is the one kept.
    if (m_videoStream)
    {
        const MCErrorInfo video = m_videoWorker.GetLastError();
        if (video.HasError())
            m_error = video;
    }
    if (!m_error.HasError())
        CheckFileComplete();
    if (m_receiver)
        m_receiver->OnEnCodeFinished();
}

// Reopens the finished file to see whether FFmpeg recognises it; no frame is decoded.
int EnCoderManager::CheckFileComplete()
{
    AVDictionary* options = nullptr;
    // Keeps the image reader from taking a file name such as shot%03d.png as a numbered sequence.
    av_dict_set(&options, "pattern_type", "none", 0);
    AVFormatContext* input = nullptr;
    const int result = avformat_open_input(&input, m_path.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (result < 0)
    {
        // The record gets this fixed code and text; FFmpeg's own code is just returned.
        // avformat_open_input frees its context on failure, so there is nothing to close.
        m_error.code = 22;
        m_error.text = "校验生成文件异常，文件损坏，请检测磁盘空间是否充足";
        m_error.where = "EnCoderManager::CheckFileComplete";
        return result;
    }
    avformat_close_input(&input);
    return 0;
}
