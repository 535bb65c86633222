// Finds out whether a recording can use a hardware H.264 encoder on this machine and stores the
// answer as [APP] HwEncoderFlag (1 or 0) in the settings file named by the one argument.
// It tries the same encoders the recorder tries, by opening each with a small picture size.
#include "platform/win/PrivateProfile.h"
#include "utility/TextConv.h"

#include <cstdio>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

namespace
{
bool CanOpen(const char* name)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec)
        return false;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx)
        return false;
    ctx->width = 640;
    ctx->height = 480;
    ctx->time_base = AVRational{1, 30};
    ctx->framerate = AVRational{30, 1};
    ctx->pix_fmt = codec->pix_fmts ? codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
    const bool opened = avcodec_open2(ctx, codec, nullptr) == 0;
    avcodec_free_context(&ctx);
    return opened;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || !argv[1][0])
    {
        std::fprintf(stderr, "usage: HwEncProbe <settings file>\n");
        return 2;
    }
    av_log_set_level(AV_LOG_QUIET);
    bool usable = false;
    for (const char* name : {"h264_nvenc", "h264_amf", "h264_qsv"})
    {
        if (CanOpen(name))
        {
            usable = true;
            break;
        }
    }
    const std::wstring path = Utf8ToWide(argv[1]);
    if (!WritePrivateProfileStringW(L"APP", L"HwEncoderFlag", usable ? L"1" : L"0", path.c_str()))
    {
        std::fprintf(stderr, "HwEncProbe: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
