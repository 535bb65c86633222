/*
 * Converts recorded sound into encoder-sized frames in two stages. SendFilterFrame puts a frame
 * into a graph that runs from abuffer through an optional volume filter to abuffersink;
 * GetFilterFrame pulls the converted samples into m_fifo and hands them out in blocks of
 * m_frameSize. Init has to come first, since it sets the output format and allocates the FIFO,
 * while the graph is built only when a frame arrives. The m_in fields describe what the current
 * graph accepts, the m_out fields what the encoder takes.
 */
#include "mirror/record/AudioFilter.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

#include <cstdio>

namespace
{
// FFmpeg's default layout for a channel count as a bit mask, 0x3 for 2 channels. A count without a
// native layout gives 0, which ReadFifo takes as the sign to set the default layout by channel
// count.
std::uint64_t DefaultLayoutMask(int channels)
{
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    const std::uint64_t mask = layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
    av_channel_layout_uninit(&layout);
    return mask;
}
} // namespace

AudioFilter::~AudioFilter()
{
    FreeGraph();
    if (m_fifo)
        av_audio_fifo_free(m_fifo);
}

// The graph owns its filters, so m_source and m_sink would dangle once it is freed and are cleared
// with it.
void AudioFilter::FreeGraph()
{
    avfilter_graph_free(&m_graph);
    m_source = nullptr;
    m_sink = nullptr;
}

int AudioFilter::Check(int result, const char* where)
{
    // EAGAIN and EOF are ordinary answers of a filter graph, so they pass through without being
    // stored as errors.
    if (result < 0 && result != AVERROR(EAGAIN) && result != AVERROR_EOF)
        m_error.SetError(result, where);
    return result;
}

std::string AudioFilter::SourceArgs(int sampleRate, int sampleFormat, int channels)
{
    const char* formatName = av_get_sample_fmt_name(static_cast<AVSampleFormat>(sampleFormat));
    char args[512] = {};
    int used = std::snprintf(args, sizeof args, "sample_rate=%d:sample_fmt=%s:channels=%d:time_base=%d/%d",
                             sampleRate, formatName ? formatName : "", channels, 1, sampleRate);
    // snprintf returns the length it wanted, so the layout is appended only when the first part
    // fitted. 48000 Hz stereo s16 gives
    // sample_rate=48000:sample_fmt=s16:channels=2:time_base=1/48000:channel_layout=0x3.
    if (used > 0 && static_cast<std::size_t>(used) < sizeof args)
        std::snprintf(args + used, sizeof args - used, ":channel_layout=0x%llx",
                      static_cast<unsigned long long>(DefaultLayoutMask(channels)));
    return args;
}

std::string AudioFilter::VolumeText(int percent)
{
    char text[64] = {};
    std::snprintf(text, sizeof text, "volume=%lf", percent / 100.0);
    return text;
}

int AudioFilter::Init(AVCodecContext* encoder)
{
    FreeGraph();
    if (m_fifo)
    {
        av_audio_fifo_free(m_fifo);
        m_fifo = nullptr;
    }
    // Encoders that accept any frame length report 0; they get blocks of 1024 samples.
    m_frameSize = encoder->frame_size > 0 ? encoder->frame_size : 1024;
    // Until the first real frame the input format equals the encoder's, which lets MakeEmptyVoice
    // produce silence before any sound has arrived.
    m_inRate = m_outRate = encoder->sample_rate;
    m_inChannels = m_outChannels = encoder->ch_layout.nb_channels;
    m_outLayout = encoder->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? encoder->ch_layout.u.mask
                                                                      : DefaultLayoutMask(m_outChannels);
    m_inFormat = m_outFormat = encoder->sample_fmt;
    m_fifo = av_audio_fifo_alloc(static_cast<AVSampleFormat>(m_outFormat), m_outChannels, m_frameSize);
    return m_fifo ? 0 : AVERROR(ENOMEM);
}

int AudioFilter::BufferedSamples() const
{
    return m_fifo ? av_audio_fifo_size(m_fifo) : 0;
}

int AudioFilter::InitGraph()
{
    FreeGraph();
    // The graph is built in locals and reaches the members only when complete, so a failure leaves
    // m_graph null and the next SendFilterFrame builds again.
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    AVFilterGraph* graph = avfilter_graph_alloc();
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    int result = 0;
    if (!outputs || !inputs || !graph)
        result = AVERROR(ENOMEM);

    if (result >= 0)
        result = avfilter_graph_create_filter(&source, avfilter_get_by_name("abuffer"), "in",
                                              SourceArgs(m_inRate, m_inFormat, m_inChannels).c_str(), nullptr,
                                              graph);
    if (result >= 0)
        result = avfilter_graph_create_filter(&sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr,
                                              graph);
    if (result >= 0)
        result = av_opt_set_int(sink, "all_channel_counts", 0, AV_OPT_SEARCH_CHILDREN);
    // These lists restrict the sink to the encoder's format; each ends with -1, which
    // av_opt_set_int_list is told to take as the terminator.
    if (result >= 0)
    {
        const std::int64_t layouts[] = {static_cast<std::int64_t>(m_outLayout), -1};
        result = av_opt_set_int_list(sink, "channel_layouts", layouts, -1, AV_OPT_SEARCH_CHILDREN);
    }
    if (result >= 0)
    {
        const int counts[] = {m_outChannels, -1};
        result = av_opt_set_int_list(sink, "channel_counts", counts, -1, AV_OPT_SEARCH_CHILDREN);
    }
    if (result >= 0)
    {
        const int formats[] = {m_outFormat, -1};
        result = av_opt_set_int_list(sink, "sample_fmts", formats, -1, AV_OPT_SEARCH_CHILDREN);
    }
    if (result >= 0)
    {
        const int rates[] = {m_outRate, -1};
        result = av_opt_set_int_list(sink, "sample_rates", rates, -1, AV_OPT_SEARCH_CHILDREN);
    }
    if (result >= 0)
    {
        if (m_graphVolume == 100)
            result = avfilter_link(source, 0, sink, 0);
        else
        {
            // The names are seen from the parsed text: its first filter reads from the source's
            // open output, labelled in, and its last writes to the sink's open input, labelled
            // out. av_strdup is needed because FFmpeg frees the names with the entries.
            outputs->name = av_strdup("in");
            outputs->filter_ctx = source;
            outputs->pad_idx = 0;
            outputs->next = nullptr;
            inputs->name = av_strdup("out");
            inputs->filter_ctx = sink;
            inputs->pad_idx = 0;
            inputs->next = nullptr;
            result = avfilter_graph_parse_ptr(graph, VolumeText(m_graphVolume).c_str(), &inputs, &outputs, nullptr);
        }
    }
    // Configuring negotiates the formats and inserts resamplers where the source and the sink's
    // lists differ.
    if (result >= 0)
        result = avfilter_graph_config(graph, nullptr);

    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (result < 0)
    {
        avfilter_graph_free(&graph);
        return result;
    }
    m_graph = graph;
    m_source = source;
    m_sink = sink;
    return 0;
}

int AudioFilter::SendFilterFrame(AVFrame* frame)
{
    // Read once, so the compared and the stored volume agree even if SetVolume runs meanwhile.
    const int volume = m_requestedVolume.load();
    if (!m_graph || frame->sample_rate != m_inRate || frame->ch_layout.nb_channels != m_inChannels ||
        frame->format != m_inFormat || volume != m_graphVolume)
    {
        // InitGraph reads these fields, so they are set first. The FIFO is kept: it holds samples
        // in the output format, which a rebuild does not change.
        m_graphVolume = volume;
        m_inRate = frame->sample_rate;
        m_inChannels = frame->ch_layout.nb_channels;
        m_inFormat = frame->format;
        const int built = InitGraph();
        if (built < 0)
            return Check(built, "AudioFilter::SendFilterFrame");
    }
    return Check(av_buffersrc_add_frame(m_source, frame), "AudioFilter::SendFilterFrame");
}

int AudioFilter::GetFilterFrame(AVFrame* out)
{
    if (!m_graph)
        return AVERROR(EAGAIN);
    for (;;)
    {
        av_frame_unref(out);
        // The FIFO is asked before the graph. With 480-sample input and a frame size of 1024 it
        // grows to 480, 960 and 1440; then one frame leaves and 416 samples stay for the next.
        int result = ReadFifo(out);
        if (result != AVERROR(EAGAIN))
            return Check(result, "AudioFilter::GetFilterFrame");
        result = av_buffersink_get_frame_flags(m_sink, out, 0);
        if (result < 0)
            return Check(result, "AudioFilter::GetFilterFrame");
        result = WriteFifo(out);
        av_frame_unref(out);
        if (result < 0)
            return Check(result, "AudioFilter::GetFilterFrame");
    }
}

int AudioFilter::ReadFifo(AVFrame* out)
{
    const int buffered = m_fifo ? av_audio_fifo_size(m_fifo) : 0;
    if (buffered <= 0)
        return AVERROR(EAGAIN);
    av_frame_unref(out);
    const bool ending = m_error.code == AVERROR_EOF;
    int samples = m_frameSize;
    if (buffered < m_frameSize)
    {
        if (!ending)
            return AVERROR(EAGAIN);
        samples = buffered;
    }
    av_channel_layout_uninit(&out->ch_layout);
    if (m_outLayout)
        av_channel_layout_from_mask(&out->ch_layout, m_outLayout);
    else
        av_channel_layout_default(&out->ch_layout, m_outChannels);
    out->format = m_outFormat;
    out->sample_rate = m_outRate;
    out->nb_samples = samples;
    // Format, layout and sample count must be set before this call, which sizes the buffers from
    // them.
    int result = av_frame_get_buffer(out, 0);
    if (result < 0)
        return result;
    const int read = av_audio_fifo_read(m_fifo, reinterpret_cast<void**>(out->extended_data), samples);
    if (read < samples)
        return ending ? 0 : AVERROR(EIO);
    return 0;
}

int AudioFilter::WriteFifo(AVFrame* frame)
{
    int result = av_audio_fifo_realloc(m_fifo, av_audio_fifo_size(m_fifo) + frame->nb_samples);
    if (result < 0)
        return result;
    const int written = av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(frame->extended_data), frame->nb_samples);
    return written < frame->nb_samples ? AVERROR(EIO) : 0;
}

int AudioFilter::MakeEmptyVoice(std::int64_t durationUs, AVFrame** out)
{
    *out = nullptr;
    AVFrame* frame = av_frame_alloc();
    if (!frame)
        return Check(AVERROR(ENOMEM), "AudioFilter::MakeEmptyVoice");
    // Silence in the current input format does not by itself make SendFilterFrame rebuild the
    // graph.
    frame->format = m_inFormat;
    av_channel_layout_default(&frame->ch_layout, m_inChannels);
    frame->sample_rate = m_inRate;
    // 21000 microseconds at 48000 Hz are 1008 samples.
    frame->nb_samples = static_cast<int>(av_rescale_q(durationUs, AVRational{1, 1000000}, AVRational{1, m_inRate}));
    int result = av_frame_get_buffer(frame, 0);
    // New buffers are not cleared, and silence is not zero in every format: unsigned 8-bit samples
    // rest at 128.
    if (result >= 0)
        result = av_samples_set_silence(frame->extended_data, 0, frame->nb_samples, m_inChannels,
                                        static_cast<AVSampleFormat>(m_inFormat));
    if (result < 0)
    {
        av_frame_free(&frame);
        return Check(result, "AudioFilter::MakeEmptyVoice");
    }
    *out = frame;
    return 0;
}
