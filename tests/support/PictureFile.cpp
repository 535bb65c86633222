/*
 * Turns a decoded frame into a PNG file and provides the folder to put it in. WritePng scales the
 * frame to RGB24 at its own size, encodes that copy as one packet and writes the packet's bytes
 * out as the whole file. TestOutputDir is independent of it: a caller joins the folder and a file
 * name into the path.
 */
#include "tests/support/PictureFile.h"

#include "mirror/media/FFmpeg.h"
#include "tests/support/SimDevices.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

extern "C"
{
#include <libswscale/swscale.h>
}

namespace vnsm_test
{
std::string TestOutputDir(const std::string& name)
{
    const char* env = std::getenv("VNSM_TEST_OUTPUT_DIR");
    std::filesystem::path dir =
        env && *env ? std::filesystem::path(env)
                    : std::filesystem::path(BinProgram("")).parent_path().parent_path() / "test-output";
    dir /= name;
    // The error code keeps a failed creation from throwing; the path is returned all the same, and
    // a later write then fails.
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir.string();
}

bool WritePng(const AVFrame* frame, const std::string& path)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (!codec || !frame || frame->width <= 0 || frame->height <= 0)
        return false;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    AVFrame* rgb = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    SwsContext* sws = nullptr;
    bool ok = false;
    // A loop that runs once: each break lands on the shared cleanup below, whose free functions
    // accept what is still null.
    do
    {
        if (!ctx || !rgb || !packet)
            break;
        ctx->width = frame->width;
        ctx->height = frame->height;
        ctx->pix_fmt = AV_PIX_FMT_RGB24;
        // One picture has no timing, but the encoder does not open without a time base.
        ctx->time_base = {1, 25};
        if (avcodec_open2(ctx, codec, nullptr) < 0)
            break;
        rgb->format = AV_PIX_FMT_RGB24;
        rgb->width = frame->width;
        rgb->height = frame->height;
        // The buffer's size follows from the format, width and height, so they are set first.
        if (av_frame_get_buffer(rgb, 0) < 0)
            break;
        sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                             frame->width, frame->height, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr,
                             nullptr);
        if (!sws ||
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, rgb->data, rgb->linesize) <= 0)
            break;
        if (avcodec_send_frame(ctx, rgb) < 0 || avcodec_receive_packet(ctx, packet) < 0)
            break;
        FILE* out = std::fopen(path.c_str(), "wb");
        if (!out)
            break;
        ok = std::fwrite(packet->data, 1, static_cast<size_t>(packet->size), out) ==
             static_cast<size_t>(packet->size);
        // fclose stands first so that the file is closed even after a short write; a failed final
        // flush also counts as failure.
        ok = std::fclose(out) == 0 && ok;
    } while (false);
    sws_freeContext(sws);
    av_packet_free(&packet);
    av_frame_free(&rgb);
    avcodec_free_context(&ctx);
    return ok;
}
} // namespace vnsm_test
