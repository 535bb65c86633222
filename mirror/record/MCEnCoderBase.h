#pragma once
// One FFmpeg encoder for a recording or screenshot stream. InitEnCoder picks the encoder for
// the parameters' codec id, applies the recorder's option rules (AdjustContext: picture group,
// "crf" mapped to qmin/qmax where the encoder has no crf, supported pixel/sample formats,
// rates, channel layouts, time base) and opens it; read the opened settings back through
// GetCodecContext (avcodec_parameters_from_context, time_base, frame_size, ...).
// SendFrame/EnCodeFrame follow avcodec_send_frame/avcodec_receive_packet: a frame whose pts does
// not increase is refused with AVERROR(EAGAIN); the frame is always emptied; SendFrame(nullptr)
// starts draining. Failures other than EAGAIN/EOF land in GetErrorInfo ("MCEnCoderBase::<op>").
// One encoder belongs to one thread at a time.
#include "mirror/record/MCErrorInfo.h"

#include <cstdint>

extern "C"
{
#include <libavcodec/avcodec.h>
}

class MCEnCoderBase
{
public:
    // libx264's speed when the options name none: one that keeps 1080p at 30 pictures a second
    // within a two-core machine.
    static constexpr const char* kSoftwareH264Preset = "veryfast";

    MCEnCoderBase();
    virtual ~MCEnCoderBase();
    MCEnCoderBase(const MCEnCoderBase&) = delete;
    MCEnCoderBase& operator=(const MCEnCoderBase&) = delete;

    // 0 or a negative FFmpeg code. `options` may be null; entries the encoder used are removed
    // from it, the rest stay with the caller. `source` (may be null) lends its chroma location.
    virtual int InitEnCoder(AVCodecParameters* params, int timeBaseNum, int timeBaseDen, AVDictionary** options,
                            AVCodecContext* source);
    virtual int SendFrame(AVFrame* frame, AVSubtitle* subtitle = nullptr);
    virtual int EnCodeFrame(AVPacket* packet);
    // Opens the same encoder again with the settings and options of the last open.
    virtual int Reopen();

    // The opened context; null until InitEnCoder succeeded.
    AVCodecContext* GetCodecContext() const { return m_context; }
    const MCErrorInfo& GetErrorInfo() const { return m_error; }

    // The option rules, between filling a context (whose codec is set) and opening it.
    void AdjustContext(AVCodecContext* context, AVDictionary** options);

protected:
    AVCodecContext* m_context = nullptr;
    MCErrorInfo m_error;
    std::int64_t m_lastPts = INT64_MIN;
    int m_subtitlePackets = 0;
    int m_packetsPerSubtitle = 1;
    AVSubtitle m_subtitle{};
    int m_subtitleBufferSize = 0;
    std::uint8_t* m_subtitleBuffer = nullptr;
    AVDictionary* m_savedOptions = nullptr;
};
