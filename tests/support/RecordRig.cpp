/*
 * Brings a muxer and one encoder to the point where packets can be written. The open calls choose
 * the output format, open the encoder, then hand over to AddAndStart, which describes the stream
 * from the opened encoder and writes the header. These steps depend on each other in that order,
 * and Finish belongs after a successful open.
 */
#include "tests/support/RecordRig.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace vnsm_test
{
bool RecordRig::OpenAudio(const std::string& path)
{
    if (muxer.InitOutputFmt(path.c_str(), nullptr) < 0)
        return false;
    AVCodecParameters* params = avcodec_parameters_alloc();
    params->codec_type = AVMEDIA_TYPE_AUDIO;
    params->codec_id = AV_CODEC_ID_AAC;
    params->format = AV_SAMPLE_FMT_FLT;
    params->sample_rate = 44100;
    av_channel_layout_default(&params->ch_layout, 2);
    params->bit_rate = 256000;
    const int opened = encoder.InitEnCoder(params, 1, 44100, nullptr, nullptr);
    avcodec_parameters_free(&params);
    return opened >= 0 && AddAndStart(path);
}

bool RecordRig::OpenVideo(const std::string& path, int width, int height)
{
    if (muxer.InitOutputFmt(path.c_str(), nullptr) < 0)
        return false;
    AVCodecParameters* params = avcodec_parameters_alloc();
    params->codec_type = AVMEDIA_TYPE_VIDEO;
    params->codec_id = AV_CODEC_ID_H264;
    params->format = AV_PIX_FMT_YUV420P;
    params->width = width;
    params->height = height;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "crf", "17", 0);
    // Formats with this flag, such as MP4, keep the codec headers in the stream's parameters
    // instead of in the packets, so the encoder must be told before it opens.
    if (muxer.GetFormatContext()->oformat->flags & AVFMT_GLOBALHEADER)
        av_dict_set(&options, "flags", "+global_header", AV_DICT_APPEND);
    const int opened = encoder.InitEnCoder(params, 1, 30, &options, nullptr);
    av_dict_free(&options);
    avcodec_parameters_free(&params);
    return opened >= 0 && AddAndStart(path);
}

bool RecordRig::AddAndStart(const std::string&)
{
    AVCodecContext* context = encoder.GetCodecContext();
    AVCodecParameters* params = avcodec_parameters_alloc();
    // Taken from the opened context, so what the encoder settled on, extradata included, reaches
    // the muxer.
    avcodec_parameters_from_context(params, context);
    AVRational timeBase = context->time_base;
    const int index = muxer.AddStream(params, &timeBase);
    avcodec_parameters_free(&params);
    if (index < 0)
        return false;
    // Owned by the muxer's format context. It stays set even when writing the header fails.
    stream = muxer.GetFormatContext()->streams[index];
    return muxer.WriteHead(nullptr) >= 0;
}
} // namespace vnsm_test
