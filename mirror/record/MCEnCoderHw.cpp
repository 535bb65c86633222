/*
 * Opens a video encoder on graphics hardware where one works, and otherwise hands the job to the
 * software path of the base class. InitEnCoder walks a list of encoder names, builds a context for
 * each, applies the base rules followed by the preset and crf mapping of the encoder's family, and
 * keeps the first that opens. The rules and avcodec_open2 both change the options, so these are
 * saved before each try and restored after a failed open. The free functions hold no state; they
 * choose names, probe devices and list decoders.
 */
#include "mirror/record/MCEnCoderHw.h"

#include <cstdlib>
#include <cstring>
#include <utility>

extern "C"
{
#include <libavutil/hwcontext.h>
}

static_assert(AV_HWDEVICE_TYPE_CUDA == 2 && AV_HWDEVICE_TYPE_QSV == 5);
static_assert(AV_CODEC_ID_MPEG2VIDEO == 2 && AV_CODEC_ID_MJPEG == 7 && AV_CODEC_ID_H264 == 27);
static_assert(AV_CODEC_ID_VP9 == 167 && AV_CODEC_ID_HEVC == 173);

namespace
{
// One x264 preset name with its number of reference frames and the preset names used for NVENC,
// QSV and the remaining encoders.
struct PresetRow
{
    const char* preset;
    const char* refs;
    const char* nvenc;
    const char* qsv;
    const char* other;
};

constexpr PresetRow kPresets[] = {
    {"ultrafast", "1", "losslesshp", "veryfast", "speed"},
    {"superfast", "1", "lossless", "veryfast", "speed"},
    {"veryfast", "1", "fast", "veryfast", "speed"},
    {"faster", "2", "fast", "faster", "speed"},
    {"fast", "2", "fast", "fast", "speed"},
    {"medium", "2", "medium", "medium", "balanced"},
    {"slow", "5", "medium", "slow", "balanced"},
    {"slower", "8", "medium", "slower", "balanced"},
    {"veryslow", "16", "slow", "veryslow", "quality"},
    {"placebo", "16", "slow", "veryslow", "quality"},
};

bool EndsWith(const char* text, const char* suffix)
{
    // The lengths are compared first, so the pointer never lands before the start of a short text.
    const size_t n = std::strlen(text);
    const size_t m = std::strlen(suffix);
    return n >= m && std::strcmp(text + n - m, suffix) == 0;
}
} // namespace

std::optional<std::array<std::uint16_t, 4>> NoAmfRuntime()
{
    return std::nullopt;
}

bool IsAmfRuntimeUsable(const AmfVersionSource& source)
{
    // An empty source counts as no runtime.
    const auto version = source ? source() : std::nullopt;
    if (!version)
        return false;
    // Each part against its own bound, as the runtime's versions have always been read.
    return (*version)[0] >= 1 && (*version)[1] >= 4 && (*version)[2] >= 4;
}

// The order is the order of the tries. AMF names appear when the given source reports a usable
// runtime, which the default source does not. An id without an entry gives an empty list, and
// InitEnCoder then goes straight to software.
std::vector<std::string> GetHwEncoderNames(int codecId, const AmfVersionSource& amf)
{
    const bool withAmf = IsAmfRuntimeUsable(amf);
    switch (codecId)
    {
    case AV_CODEC_ID_MPEG2VIDEO:
        return {"mpeg2_qsv"};
    case AV_CODEC_ID_MJPEG:
        return {"mjpeg_qsv"};
    case AV_CODEC_ID_H264:
        return withAmf ? std::vector<std::string>{"h264_nvenc", "h264_amf", "h264_qsv"}
                       : std::vector<std::string>{"h264_nvenc", "h264_qsv"};
    case AV_CODEC_ID_VP9:
        return {"vp9_qsv"};
    case AV_CODEC_ID_HEVC:
        return withAmf ? std::vector<std::string>{"hevc_nvenc", "hevc_amf", "hevc_qsv"}
                       : std::vector<std::string>{"hevc_nvenc", "hevc_qsv"};
    default:
        return {};
    }
}

// Reads both options before changing any, then writes the family's values. crf is taken out in
// each family, while a preset that is not in the table stays as the caller wrote it.
void ApplyHwPreset(AVCodecContext* context, AVDictionary** options)
{
    if (!context || !options)
        return;
    const char* name = context->codec && context->codec->name ? context->codec->name : "";
    const AVDictionaryEntry* presetEntry = av_dict_get(*options, "preset", nullptr, 0);
    // Copied because later changes to the dictionary can free or move its entries; from then on
    // presetEntry is just tested for null.
    const std::string preset = presetEntry ? presetEntry->value : "";
    const AVDictionaryEntry* crfEntry = av_dict_get(*options, "crf", nullptr, 0);
    const bool hasCrf = crfEntry != nullptr;
    const int crf = hasCrf ? std::atoi(crfEntry->value) : 0;
    if (hasCrf)
        av_dict_set(options, "crf", nullptr, 0);

    const PresetRow* row = nullptr;
    if (presetEntry)
        for (const PresetRow& r : kPresets)
            if (preset == r.preset)
                row = &r;
    // For example "medium" sets refs to 2 and the preset to "medium" for NVENC and QSV, or
    // "balanced" for the others.
    if (row)
        av_dict_set(options, "refs", row->refs, 0);

    if (EndsWith(name, "qsv"))
    {
        if (row)
            av_dict_set(options, "preset", row->qsv, 0);
        if (hasCrf)
        {
            // QSV takes the crf number as its quality target. The flag has to be off, because with
            // it FFmpeg's QSV encoders read global_quality as a fixed quantiser.
            context->global_quality = crf;
            context->flags &= ~AV_CODEC_FLAG_QSCALE;
        }
        return;
    }
    if (row)
        av_dict_set(options, "preset", EndsWith(name, "nvenc") ? row->nvenc : row->other, 0);
    if (hasCrf)
    {
        context->flags |= AV_CODEC_FLAG_QSCALE;
        // Allows a narrow range round the wanted quality: a crf of 23 gives 21 to 26.
        context->qmin = crf - 2;
        context->qmax = crf + 3;
    }
}

// Creates the default device of the type and releases it at once; the unref does nothing when
// creation failed.
bool IsHwDeviceUsable(int deviceType)
{
    AVBufferRef* device = nullptr;
    const int result = av_hwdevice_ctx_create(&device, static_cast<AVHWDeviceType>(deviceType), nullptr, nullptr, 0);
    av_buffer_unref(&device);
    return result >= 0;
}

// A hardware decoder is listed when its device can be created and FFmpeg has it under the software
// name plus a suffix, such as h264_qsv or h264_cuvid. Software comes last, and the list is empty
// when FFmpeg has no decoder for the id.
std::vector<const AVCodec*> GetHwDecoders(int codecId)
{
    const AVCodec* software = avcodec_find_decoder(static_cast<AVCodecID>(codecId));
    if (!software)
        return {};
    std::vector<const AVCodec*> decoders;
    const std::string base = software->name;
    if (IsHwDeviceUsable(AV_HWDEVICE_TYPE_QSV))
        if (const AVCodec* qsv = avcodec_find_decoder_by_name((base + "_qsv").c_str()))
            decoders.push_back(qsv);
    if (IsHwDeviceUsable(AV_HWDEVICE_TYPE_CUDA))
        if (const AVCodec* cuvid = avcodec_find_decoder_by_name((base + "_cuvid").c_str()))
            decoders.push_back(cuvid);
    decoders.push_back(software);
    return decoders;
}

MCEnCoderHw::MCEnCoderHw(NameSource names) : m_names(std::move(names)) {}

// The base rules must run first: they give H.264 two B-frames, which QSV encoders then have taken
// away again. For MPEG-2 they have also used up crf already, so ApplyHwPreset finds none.
void MCEnCoderHw::AdjustHwContext(AVCodecContext* context, AVDictionary** options, const AVCodec* codec)
{
    AdjustContext(context, options);
    ApplyHwPreset(context, options);
    if (codec && codec->name && EndsWith(codec->name, "qsv"))
    {
        context->max_b_frames = 0;
        context->has_b_frames = 0;
    }
}

int MCEnCoderHw::InitEnCoder(AVCodecParameters* params, int timeBaseNum, int timeBaseDen, AVDictionary** options,
                             AVCodecContext* source)
{
    AVDictionary* local = nullptr;
    if (!options)
        options = &local;
    std::vector<std::string> names;
    // Other media types and bad time bases skip the hardware tries; the base call at the end
    // handles or rejects them.
    if (params && params->codec_type == AVMEDIA_TYPE_VIDEO && timeBaseNum > 0 && timeBaseDen > 0)
        names = m_names ? m_names(params->codec_id) : GetHwEncoderNames(params->codec_id);

    AVCodecContext* ctx = nullptr;
    for (const std::string& name : names)
    {
        // Frees what a failed try left behind, which is why the continue statements below need no
        // clean-up.
        avcodec_free_context(&ctx);
        const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
        if (!codec || !(ctx = avcodec_alloc_context3(codec)))
            continue;
        if (avcodec_parameters_to_context(ctx, params) < 0)
            continue;
        ctx->framerate = AVRational{timeBaseDen, timeBaseNum};
        ctx->time_base = AVRational{timeBaseNum, timeBaseDen};
        if (source)
            ctx->chroma_sample_location = source->chroma_sample_location;
        // AdjustVideo needs a pixel format to work out the picture size.
        if (ctx->pix_fmt == AV_PIX_FMT_NONE)
            ctx->pix_fmt = AV_PIX_FMT_YUV420P;
        // Taken before the rules run, so that each name starts from the caller's own entries.
        av_dict_free(&m_savedOptions);
        av_dict_copy(&m_savedOptions, *options, 0);
        AdjustHwContext(ctx, options, codec);
        if (avcodec_open2(ctx, codec, options) == 0)
        {
            // The former encoder gives way once the new one is open.
            avcodec_free_context(&m_context);
            m_context = ctx;
            av_dict_free(&local);
            return 0;
        }
        // The next name starts from the options as they were before this try.
        av_dict_free(options);
        av_dict_copy(options, m_savedOptions, 0);
    }
    avcodec_free_context(&ctx);
    // Gets the restored options, still with the original preset and crf, and records the error if
    // software fails as well.
    const int result = MCEnCoderBase::InitEnCoder(params, timeBaseNum, timeBaseDen, options, source);
    av_dict_free(&local);
    return result;
}
