/*
 * Defines libavfilter functions as forwarders to a library opened with dlopen at run time. Each
 * function keeps FFmpeg's name and signature, looks up its target through Symbol on its first call
 * and remembers it in a static. When the library or a name is not found, the functions that return
 * something give null or AVERROR(ENOSYS), which callers have to treat as a failed graph.
 */
#include "mirror/record/AvFilterLibrary.h"

extern "C"
{
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/error.h>
#include <libavutil/macros.h>
}

#include <cerrno>
#include <dlfcn.h>

void* AvFilterLibrary::Symbol(const char* name)
{
    // Opened once, and a failure is remembered as well: there is no second try. The major version
    // of the headers picks the file, since the signatures compiled in must match it. RTLD_NOW
    // makes an unresolvable symbol fail here instead of at a later call.
    static void* const library =
        ::dlopen("libavfilter.so." AV_STRINGIFY(LIBAVFILTER_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
    // Searching this handle finds the library's function and not the forwarder of the same name.
    return library ? ::dlsym(library, name) : nullptr;
}

namespace
{
// The bound entry, looked up once per name.
template <typename Fn> Fn Bound(const char* name)
{
    return reinterpret_cast<Fn>(AvFilterLibrary::Symbol(name));
}
} // namespace

// Without the library a graph cannot be made: allocations give null, the rest an error.
#define VNSM_AVFILTER_ENTRY(name)                                                                                      \
    static const auto fn = Bound<decltype(&name)>(#name)

extern "C"
{
// AudioFilter::InitGraph turns a null from here into AVERROR(ENOMEM).
AVFilterGraph* avfilter_graph_alloc(void)
{
    VNSM_AVFILTER_ENTRY(avfilter_graph_alloc);
    return fn ? fn() : nullptr;
}

void avfilter_graph_free(AVFilterGraph** graph)
{
    VNSM_AVFILTER_ENTRY(avfilter_graph_free);
    if (fn)
        fn(graph);
}

const AVFilter* avfilter_get_by_name(const char* name)
{
    VNSM_AVFILTER_ENTRY(avfilter_get_by_name);
    return fn ? fn(name) : nullptr;
}

int avfilter_graph_create_filter(AVFilterContext** filt_ctx, const AVFilter* filt, const char* name, const char* args,
                                 void* opaque, AVFilterGraph* graph_ctx)
{
    VNSM_AVFILTER_ENTRY(avfilter_graph_create_filter);
    return fn ? fn(filt_ctx, filt, name, args, opaque, graph_ctx) : AVERROR(ENOSYS);
}

int avfilter_link(AVFilterContext* src, unsigned srcpad, AVFilterContext* dst, unsigned dstpad)
{
    VNSM_AVFILTER_ENTRY(avfilter_link);
    return fn ? fn(src, srcpad, dst, dstpad) : AVERROR(ENOSYS);
}

int avfilter_graph_config(AVFilterGraph* graphctx, void* log_ctx)
{
    VNSM_AVFILTER_ENTRY(avfilter_graph_config);
    return fn ? fn(graphctx, log_ctx) : AVERROR(ENOSYS);
}

int avfilter_graph_parse_ptr(AVFilterGraph* graph, const char* filters, AVFilterInOut** inputs,
                             AVFilterInOut** outputs, void* log_ctx)
{
    VNSM_AVFILTER_ENTRY(avfilter_graph_parse_ptr);
    return fn ? fn(graph, filters, inputs, outputs, log_ctx) : AVERROR(ENOSYS);
}

AVFilterInOut* avfilter_inout_alloc(void)
{
    VNSM_AVFILTER_ENTRY(avfilter_inout_alloc);
    return fn ? fn() : nullptr;
}

// InitGraph calls this on every path, also after failed allocations, so it must do nothing when
// there is no target.
void avfilter_inout_free(AVFilterInOut** inout)
{
    VNSM_AVFILTER_ENTRY(avfilter_inout_free);
    if (fn)
        fn(inout);
}

int av_buffersrc_add_frame(AVFilterContext* ctx, AVFrame* frame)
{
    VNSM_AVFILTER_ENTRY(av_buffersrc_add_frame);
    return fn ? fn(ctx, frame) : AVERROR(ENOSYS);
}

// ENOSYS differs from EAGAIN, so GetFilterFrame would record an error instead of asking for more
// input.
int av_buffersink_get_frame_flags(AVFilterContext* ctx, AVFrame* frame, int flags)
{
    VNSM_AVFILTER_ENTRY(av_buffersink_get_frame_flags);
    return fn ? fn(ctx, frame, flags) : AVERROR(ENOSYS);
}
}
