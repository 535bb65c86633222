/*
 * Encodes one numbered test picture to PNG or JPEG bytes in memory. The picture is drawn once as
 * YUV 4:2:0, its planes are copied into a second frame in the encoder's pixel format, and one
 * packet is taken out. Each stage runs only if the one before it succeeded, so a failure falls
 * through to the shared clean-up and gives an empty vector.
 */
#include "tests/support/StillPicture.h"

#include "tests/support/FrameNumberPicture.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <cstring>

namespace TestMedia
{
std::vector<std::uint8_t> EncodeStill(int number, int width, int height, bool png)
{
    std::vector<std::uint8_t> out;
    AVFrame* yuv = av_frame_alloc();
    AVFrame* picture = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    const AVCodec* codec = avcodec_find_encoder(png ? AV_CODEC_ID_PNG : AV_CODEC_ID_MJPEG);
    AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    const AVPixelFormat format = png ? AV_PIX_FMT_GRAY8 : AV_PIX_FMT_YUVJ420P;
    bool ok = yuv && picture && packet && ctx;
    if (ok)
    {
        yuv->format = AV_PIX_FMT_YUV420P;
        yuv->width = width;
        yuv->height = height;
        picture->format = format;
        picture->width = width;
        picture->height = height;
        ok = av_frame_get_buffer(yuv, 0) == 0 && av_frame_get_buffer(picture, 0) == 0 &&
             DrawNumberedPicture(yuv, number);
    }
    if (ok)
    {
        // The same bytes serve both: grey takes the luma plane, full-range JPEG all three.
        const int planes = png ? 1 : 3;
        for (int p = 0; p < planes; ++p)
        {
            // Chroma planes are half size, rounded up: a 5x3 picture has 3x2 chroma samples.
            const int rows = p == 0 ? height : (height + 1) / 2;
            const int bytes = p == 0 ? width : (width + 1) / 2;
            // Row by row, because linesize may be wider than the row and differ between the two
            // frames.
            for (int y = 0; y < rows; ++y)
                std::memcpy(picture->data[p] + y * picture->linesize[p], yuv->data[p] + y * yuv->linesize[p],
                            static_cast<size_t>(bytes));
        }
        ctx->width = width;
        ctx->height = height;
        ctx->pix_fmt = format;
        // avcodec_open2 refuses a video encoder without a time base.
        ctx->time_base = AVRational{1, 25};
        ok = avcodec_open2(ctx, codec, nullptr) == 0 && avcodec_send_frame(ctx, picture) == 0 &&
             avcodec_receive_packet(ctx, packet) == 0;
    }
    if (ok)
        out.assign(packet->data, packet->data + packet->size);
    // These accept null, so they also serve after a failed allocation.
    avcodec_free_context(&ctx);
    av_packet_free(&packet);
    av_frame_free(&picture);
    av_frame_free(&yuv);
    return out;
}
} // namespace TestMedia
