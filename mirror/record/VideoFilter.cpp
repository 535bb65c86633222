/*
 * Runs pictures, with or without a paint layer, through a libavfilter graph whose output suits the
 * encoder. Init must come first, as it fixes the output size and format; SendFilterFrame then
 * builds or rebuilds the graph to fit its input and feeds it, and GetFilterFrame takes the
 * results. Graph, sources and sink are set and dropped together, so a null graph means the next
 * picture builds one.
 */
#include "mirror/record/VideoFilter.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
}

#include <cstdio>

static_assert(AV_PIX_FMT_BGRA == 28, "the paint layer's source is declared as format 28");

namespace
{
// The 1/30 time base filled in by InitGraph matches the encoder ticks that frames carry as pts; a
// pixel aspect of 0/1 means unknown.
const char kSourceArgs[] = "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d";
}

VideoFilter::~VideoFilter()
{
    FreeGraph();
}

void VideoFilter::FreeGraph()
{
    // The graph owns its filter contexts and frees them too, so the three pointers must be cleared
    // with it.
    avfilter_graph_free(&m_graph);
    m_pictureSource = m_paintSource = m_sink = nullptr;
}

int VideoFilter::Check(int result, const char* where)
{
    // EAGAIN and end of file are ordinary answers from the sink: they are returned but not
    // recorded as errors.
    if (result < 0 && result != AVERROR(EAGAIN) && result != AVERROR_EOF)
        m_error.SetError(result, where);
    return result;
}

void VideoFilter::Init(AVCodecContext* encoder)
{
    // SendFilterFrame compares only the inputs, so a graph kept from an earlier run would go on
    // producing the old output size.
    FreeGraph();
    m_outWidth = encoder->width;
    m_outHeight = encoder->height;
    m_outFormat = encoder->pix_fmt;
}

namespace
{
// The quarter turn that brings a picture of w x h back to an output of ow x oh, or nothing.
const char* Turn(int w, int h, int ow, int oh)
{
    if (w == ow)
        return "";
    // A 1080x1920 picture for a 1920x1080 output turns counter-clockwise, the opposite case
    // clockwise. If either side is square, scaling alone has to do.
    if (ow > oh && w < h)
        return "transpose=cclock";
    if (ow < oh && w > h)
        return "transpose=clock";
    return "";
}
} // namespace

std::string VideoFilter::BuildDescription(int w, int h, int pw, int ph, int ow, int oh)
{
    char text[4096] = {};
    int used = 0;
    const char* label = "buffervideo";
    // The product is negative only when one is upright and the other lies flat. Picture 1920x1080
    // and layer 1080x1920 give 840 * -840, so the layer is turned before it is scaled to the
    // picture; a square one gives 0 and is only scaled. The cast keeps the product from
    // overflowing an int.
    if (static_cast<long long>(w - h) * (pw - ph) >= 0)
        used = std::snprintf(text, sizeof text, "[bufferpaint]scale=w=%d:h=%d[rescale];[%s][rescale]overlay=0:0", w,
                             h, label);
    else if (w > h)
        used = std::snprintf(text, sizeof text,
                             "[bufferpaint]transpose=cclock,scale=%d:%d[rescale];[%s][rescale]overlay=0:0", w, h,
                             label);
    else
        used = std::snprintf(text, sizeof text,
                             "[bufferpaint]transpose=clock,scale=%d:%d[rescale];[%s][rescale]overlay=0:0", w, h,
                             label);
    std::string description(text, used > 0 ? static_cast<std::size_t>(used) : 0);
    const std::string turn = Turn(w, h, ow, oh);
    // The turn follows the overlay, so the layer turns together with the picture it was fitted to.
    if (!turn.empty())
        description += "," + turn;
    std::snprintf(text, sizeof text, ",scale=%d:%d[buffersinkh]", ow, oh);
    description += text;
    return description;
}

std::string VideoFilter::BuildDescription(int w, int h, int ow, int oh)
{
    // The labels must equal the names InitGraph gives its endpoints. 1080x1920 to 1920x1080 gives
    // "[buffervideo]transpose=cclock,scale=1920:1080[buffersinkh]".
    std::string description = "[buffervideo]";
    const std::string turn = Turn(w, h, ow, oh);
    if (!turn.empty())
        description += turn + ",";
    char text[64] = {};
    std::snprintf(text, sizeof text, "scale=%d:%d[buffersinkh]", ow, oh);
    return description + text;
}

bool VideoFilter::MatchesOutput(const AVFrame* picture) const
{
    return picture && picture->width == m_outWidth && picture->height == m_outHeight &&
           picture->format == m_outFormat;
}

// Builds into locals and sets the members only on success; after a failure the graph stays null
// and the next picture tries again. Each step runs only if those before it succeeded, so one
// cleanup at the end serves them all.
int VideoFilter::InitGraph()
{
    FreeGraph();
    const int formats[] = {m_outFormat, AV_PIX_FMT_NONE};
    AVFilterInOut* paintOut = avfilter_inout_alloc();
    AVFilterInOut* pictureOut = avfilter_inout_alloc();
    AVFilterInOut* sinkIn = avfilter_inout_alloc();
    AVFilterGraph* graph = avfilter_graph_alloc();
    AVFilterContext* picture = nullptr;
    AVFilterContext* paint = nullptr;
    AVFilterContext* sink = nullptr;
    int result = 0;
    if (!paintOut || !pictureOut || !sinkIn || !graph)
        result = AVERROR(ENOMEM);

    char args[512] = {};
    if (result >= 0)
    {
        std::snprintf(args, sizeof args, kSourceArgs, m_width, m_height, m_format, 1, 30, 0, 1);
        result = avfilter_graph_create_filter(&picture, avfilter_get_by_name("buffer"), "buffervideo", args, nullptr,
                                              graph);
    }
    if (result >= 0 && m_withPaint)
    {
        std::snprintf(args, sizeof args, kSourceArgs, m_paintWidth, m_paintHeight, AV_PIX_FMT_BGRA, 1, 30, 0, 1);
        result = avfilter_graph_create_filter(&paint, avfilter_get_by_name("buffer"), "bufferpaint", args, nullptr,
                                              graph);
    }
    if (result >= 0)
        result = avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "buffersinkh", nullptr,
                                              nullptr, graph);
    // Limiting the sink to the encoder's pixel format makes the graph's configuration insert a
    // conversion where one is needed.
    if (result >= 0)
        result = av_opt_set_int_list(sink, "pix_fmts", formats, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN);
    if (result >= 0)
    {
        // Seen from the parsed text, the sources are open outputs and the sink an open input.
        // Names are duplicated because avfilter_inout_free frees them.
        pictureOut->name = av_strdup("buffervideo");
        pictureOut->filter_ctx = picture;
        pictureOut->pad_idx = 0;
        pictureOut->next = nullptr;
        if (m_withPaint)
        {
            pictureOut->next = paintOut;
            paintOut->name = av_strdup("bufferpaint");
            paintOut->filter_ctx = paint;
            paintOut->pad_idx = 0;
            paintOut->next = nullptr;
            paintOut = nullptr; // now part of the pictureOut list
        }
        sinkIn->name = av_strdup("buffersinkh");
        sinkIn->filter_ctx = sink;
        sinkIn->pad_idx = 0;
        sinkIn->next = nullptr;
        const std::string description =
            m_withPaint ? BuildDescription(m_width, m_height, m_paintWidth, m_paintHeight, m_outWidth, m_outHeight)
                        : BuildDescription(m_width, m_height, m_outWidth, m_outHeight);
        result = avfilter_graph_parse_ptr(graph, description.c_str(), &sinkIn, &pictureOut, nullptr);
    }
    if (result >= 0)
        result = avfilter_graph_config(graph, nullptr);

    // Parsing leaves in these lists only what it did not link; freeing a null list does nothing.
    avfilter_inout_free(&sinkIn);
    avfilter_inout_free(&pictureOut);
    avfilter_inout_free(&paintOut);
    if (result < 0)
    {
        avfilter_graph_free(&graph);
        return result;
    }
    m_graph = graph;
    m_pictureSource = picture;
    m_paintSource = paint;
    m_sink = sink;
    return 0;
}

int VideoFilter::SendFilterFrame(AVFrame* picture, AVFrame* paint)
{
    // A change in the layer's presence also rebuilds, since the overlay exists only in a graph
    // built with a paint source. A null picture skips this check and marks the end of the picture
    // source's stream.
    if (picture &&
        (!m_graph || picture->height != m_height || picture->width != m_width || picture->format != m_format ||
         (paint != nullptr) != m_withPaint ||
         (paint && (paint->width != m_paintWidth || paint->height != m_paintHeight))))
    {
        m_width = picture->width;
        m_height = picture->height;
        m_format = picture->format;
        m_withPaint = paint != nullptr;
        m_paintWidth = paint ? paint->width : 0;
        m_paintHeight = paint ? paint->height : 0;
        const int built = InitGraph();
        if (built < 0)
            return Check(built, "VideoFilter::SendFilterFrame");
    }
    int result = 0;
    // On success the source takes over the frame's reference and resets the frame, leaving the
    // caller an empty AVFrame that it still has to free.
    if (m_pictureSource)
        result = av_buffersrc_add_frame(m_pictureSource, picture);
    if (result >= 0 && m_paintSource && paint)
        result = av_buffersrc_add_frame(m_paintSource, paint);
    return Check(result, "VideoFilter::SendFilterFrame");
}

int VideoFilter::GetFilterFrame(AVFrame* out)
{
    // No graph exists while every picture has gone to the encoder directly; that reads as "nothing
    // ready", not as an error.
    if (!m_sink)
        return AVERROR(EAGAIN);
    return Check(av_buffersink_get_frame_flags(m_sink, out, 0), "VideoFilter::GetFilterFrame");
}
