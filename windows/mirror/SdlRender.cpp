/*
 * Turns one decoded FFmpeg picture into the frame that the UI kit's video slot takes.
 * CalcPlacement works out where a picture lies and how far it is turned; UploadTexture takes such
 * a target and angle, puts the lines in order, converts or scales the pixels where needed and
 * submits the result. The size handed over is remembered, so NeedsRescale can tell when a new
 * target calls for another hand-over. That size and the two cached swscale contexts have no lock,
 * so calls on one object must not overlap.
 */
#include "windows/mirror/SdlRender.h"

#include "platform/soui/sdl/SdlVideoSlot.h"
#include "platform/win/PictureTrace.h"

#include <algorithm>

extern "C"
{
#include <libswscale/swscale.h>
}

namespace
{
struct FormatRow
{
    AVPixelFormat av;
    Uint32 sdl;
};

// FFmpeg names these 32-bit formats by their bytes in memory, SDL by the bits of a native integer
// from the top down. On a little-endian machine the bytes B, G, R, A read as 0xAARRGGBB, so BGRA
// pairs with ARGB8888. The 24-bit formats are byte arrays in both, so their names agree.
const FormatRow kFormats[] = {
    {AV_PIX_FMT_RGB8, SDL_PIXELFORMAT_RGB332},     {AV_PIX_FMT_RGB444LE, SDL_PIXELFORMAT_RGB444},
    {AV_PIX_FMT_RGB555LE, SDL_PIXELFORMAT_RGB555}, {AV_PIX_FMT_BGR555LE, SDL_PIXELFORMAT_BGR555},
    {AV_PIX_FMT_RGB565LE, SDL_PIXELFORMAT_RGB565}, {AV_PIX_FMT_BGR565LE, SDL_PIXELFORMAT_BGR565},
    {AV_PIX_FMT_RGB24, SDL_PIXELFORMAT_RGB24},     {AV_PIX_FMT_BGR24, SDL_PIXELFORMAT_BGR24},
    {AV_PIX_FMT_BGR0, SDL_PIXELFORMAT_RGB888},     {AV_PIX_FMT_RGB0, SDL_PIXELFORMAT_BGR888},
    {AV_PIX_FMT_0BGR, SDL_PIXELFORMAT_RGBX8888},   {AV_PIX_FMT_0RGB, SDL_PIXELFORMAT_BGRX8888},
    {AV_PIX_FMT_BGRA, SDL_PIXELFORMAT_ARGB8888},   {AV_PIX_FMT_ABGR, SDL_PIXELFORMAT_RGBA8888},
    {AV_PIX_FMT_RGBA, SDL_PIXELFORMAT_ABGR8888},   {AV_PIX_FMT_ARGB, SDL_PIXELFORMAT_BGRA8888},
    {AV_PIX_FMT_YUV420P, SDL_PIXELFORMAT_IYUV},    {AV_PIX_FMT_YUVJ420P, SDL_PIXELFORMAT_IYUV},
    {AV_PIX_FMT_YUYV422, SDL_PIXELFORMAT_YUY2},    {AV_PIX_FMT_UYVY422, SDL_PIXELFORMAT_UYVY},
};

bool IsYuv(int format)
{
    return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUYV422 ||
           format == AV_PIX_FMT_UYVY422;
}

// The pointer is a copy, so only the local one is nulled. A caller's own pointer dangles
// afterwards and must be replaced or dropped.
void FreeFrame(AVFrame* f)
{
    av_frame_free(&f);
}

// A frame of the same picture whose lines run downwards in memory: the kit reads positive
// pitches only, and a picture stored bottom-up must still be shown the right way up.
AVFrame* TopDownCopy(const AVFrame* src)
{
    AVFrame* copy = av_frame_alloc();
    if (!copy)
        return nullptr;
    copy->format = src->format;
    copy->width = src->width;
    copy->height = src->height;
    // The buffer can be allocated only once format and size are set. The copied properties matter
    // too: the colour range, matrix and pts are read from this frame later.
    if (av_frame_get_buffer(copy, 0) < 0 || av_frame_copy(copy, src) < 0 ||
        av_frame_copy_props(copy, src) < 0)
    {
        av_frame_free(&copy);
        return nullptr;
    }
    return copy;
}
} // namespace

SdlRender::TextureFormat SdlRender::GetTextureFormat(int avPixelFormat)
{
    TextureFormat t;
    for (const FormatRow& row : kFormats)
        if (row.av == avPixelFormat)
        {
            t.format = row.sdl;
            break;
        }
    // Only formats with a real alpha channel blend. In those with a 0 in their name the fourth
    // byte is padding, and blending by it could make the picture vanish.
    if (avPixelFormat == AV_PIX_FMT_ARGB || avPixelFormat == AV_PIX_FMT_RGBA ||
        avPixelFormat == AV_PIX_FMT_ABGR || avPixelFormat == AV_PIX_FMT_BGRA)
        t.blend = SDL_BLENDMODE_BLEND;
    return t;
}

SDL_YUV_CONVERSION_MODE SdlRender::GetYuvConversionMode(const AVFrame* frame)
{
    if (!frame || !IsYuv(frame->format))
        return SDL_YUV_CONVERSION_AUTOMATIC;
    // The range is tested before the matrix, so a full-range BT.709 frame gets the JPEG mode and
    // not the BT709 one.
    if (frame->color_range == AVCOL_RANGE_JPEG)
        return SDL_YUV_CONVERSION_JPEG;
    switch (frame->colorspace)
    {
    case AVCOL_SPC_BT709:
        return SDL_YUV_CONVERSION_BT709;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_SMPTE240M:
        return SDL_YUV_CONVERSION_BT601;
    default:
        return SDL_YUV_CONVERSION_AUTOMATIC;
    }
}

SDL_Rect SdlRender::CalcDisplayRect(int x, int y, int areaWidth, int areaHeight, int picWidth, int picHeight,
                                    AVRational sampleAspect)
{
    AVRational aspect = sampleAspect;
    // FFmpeg gives 0/1 for an unknown sample aspect; this and any negative one count as square
    // pixels.
    if (av_cmp_q(aspect, av_make_q(0, 1)) <= 0)
        aspect = av_make_q(1, 1);
    aspect = av_mul_q(aspect, av_make_q(picWidth, picHeight));
    // The full height is tried first, and the width only if that is too wide. A 1080x2400 picture
    // (9:20) in a 400x800 area becomes 360x800 at x + 20. In a 300x800 area 360 is too wide, so it
    // becomes 300x667 at y + 66.
    int64_t height = areaHeight;
    int64_t width = av_rescale(height, aspect.num, aspect.den);
    if (width > areaWidth)
    {
        width = areaWidth;
        height = av_rescale(width, aspect.den, aspect.num);
    }
    SDL_Rect r;
    r.x = x + static_cast<int>((areaWidth - width) / 2);
    r.y = y + static_cast<int>((areaHeight - height) / 2);
    r.w = static_cast<int>(std::max<int64_t>(width, 1));
    r.h = static_cast<int>(std::max<int64_t>(height, 1));
    return r;
}

// Whole milliseconds, rounded down: 30 gives 33, 60 gives 16 and -1 gives 10.
int SdlRender::PeriodMs(int frameRate)
{
    // Only -1 is meant as unlimited; any rate not above 0 runs as fast, never dividing by it.
    return frameRate <= 0 ? 10 : 1000 / frameRate;
}

SdlRender::Placement SdlRender::CalcPlacement(int width, int height, int picWidth, int picHeight,
                                              int rotation, bool fill)
{
    const int W = width, H = height;
    const bool odd = (rotation & 1) != 0;
    const AVRational square{1, 1};
    Placement p;
    // An odd turn draws an H x W rectangle centred on the window, which the turn lays over it.
    p.fit = odd ? CalcDisplayRect((W - H) / 2, (H - W) / 2, H, W, picWidth, picHeight, square)
                : CalcDisplayRect(0, 0, W, H, picWidth, picHeight, square);
    // After an odd turn the picture's width runs down the window, so the sides are swapped and the
    // fit is made in the window's own, unturned area.
    p.display = odd ? CalcDisplayRect(0, 0, W, H, picHeight, picWidth, square) : p.fit;
    p.target = p.fit;
    if (fill)
    {
        // In a 400x800 window an odd turn gives 800x400 at (-200, 200). Its centre is the
        // window's, (200, 400), so the quarter turn lays it exactly over the window.
        p.target = odd ? SDL_Rect{(W - H) / 2, (H - W) / 2, H, W} : SDL_Rect{0, 0, W, H};
        if (odd && (W - H) % 2 != 0)
            p.target.x += 1;
    }
    p.angle = rotation * 90.0;
    return p;
}

SdlRender::~SdlRender()
{
    // Either context may still be null, which sws_freeContext accepts.
    sws_freeContext(m_sws);
    sws_freeContext(m_scale);
}

namespace
{
// Planar 4:2:0 stays in its format when scaled; a format without an SDL one is converted anyway.
bool Scalable(int format)
{
    return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P ||
           SdlRender::GetTextureFormat(format).format == 0;
}

// The size to hand a picture over at: its target where the kit wants that and the target is
// smaller (a larger one is better scaled by the renderer); else its own.
void HandOverSize(HWND real, const AVFrame* frame, const SDL_Rect& target, int& width, int& height)
{
    width = frame->width;
    height = frame->height;
    // Areas are compared, not sides: an 800x400 target counts as smaller than a 500x1000 picture
    // although it is wider. The products are 64-bit so that large sizes cannot overflow an int.
    if (Scalable(frame->format) && target.w > 0 && target.h > 0 &&
        static_cast<long long>(target.w) * target.h < static_cast<long long>(frame->width) * frame->height &&
        SOUI::SdlVideoSlot::WantsTargetSize(real))
    {
        width = target.w;
        height = target.h;
    }
}

// A new frame of the picture at width x height in format; null when it cannot be made.
AVFrame* Scaled(SwsContext*& sws, const AVFrame* src, int width, int height, AVPixelFormat format, int flags)
{
    // Returns the same context while sizes, format and flags stay the same, else frees it and
    // makes another. The result must go back into sws even when null, or the member would keep a
    // freed pointer.
    sws = sws_getCachedContext(sws, src->width, src->height, static_cast<AVPixelFormat>(src->format), width,
                               height, format, flags, nullptr, nullptr, nullptr);
    AVFrame* out = sws ? av_frame_alloc() : nullptr;
    if (!out)
        return nullptr;
    out->format = format;
    out->width = width;
    out->height = height;
    // av_frame_free nulls out, so the return below gives null after any failed step.
    if (av_frame_get_buffer(out, 0) < 0 || av_frame_copy_props(out, src) < 0 ||
        sws_scale(sws, src->data, src->linesize, 0, src->height, out->data, out->linesize) <= 0)
        av_frame_free(&out);
    return out;
}
} // namespace

bool SdlRender::NeedsRescale(HWND real, const AVFrame* held, const SDL_Rect& target) const
{
    // The handed width is 0 until a first picture went through UploadTexture. Formats that are not
    // scalable always go over at their own size, so no target can make them outdated.
    if (!held || m_handedWidth <= 0 || !Scalable(held->format))
        return false;
    int width = 0, height = 0;
    // The same rule UploadTexture uses, applied to the held original; a different rule here could
    // ask for a new hand-over again and again.
    HandOverSize(real, held, target, width, height);
    return width != m_handedWidth || height != m_handedHeight;
}

int SdlRender::UploadTexture(HWND real, AVFrame* frame, const SDL_Rect& target, double angle)
{
    if (!frame)
        return -1;
    const TextureFormat tf = GetTextureFormat(frame->format);
    // A format without an SDL one counts as one plane, which fits the packed BGRA frame that
    // replaces it below.
    const int planes = tf.format == SDL_PIXELFORMAT_IYUV ? 3 : 1;
    // Only pictures handed over without a conversion need this check: swscale itself follows
    // negative line sizes and writes into a new frame whose lines run downwards.
    if (tf.format)
    {
        int negative = 0;
        for (int i = 0; i < planes; ++i)
            negative += frame->linesize[i] < 0 ? 1 : 0;
        // The planes must all run the same way: with one of three negative the frame is freed and
        // refused.
        if (negative != 0 && negative != planes)
        {
            FreeFrame(frame);
            return -1;
        }
        if (negative)
        {
            AVFrame* copy = TopDownCopy(frame);
            FreeFrame(frame);
            if (!copy)
                return -1;
            frame = copy;
        }
    }
    int width = 0, height = 0;
    HandOverSize(real, frame, target, width, height);
    // Kept because frame may be replaced by a smaller one below; the trace wants the decoded size.
    const int sourceWidth = frame->width, sourceHeight = frame->height;
    if (!tf.format)
    {
        // No SDL format: converted to BGRA, which every renderer takes, at the size handed over.
        AVFrame* bgra = Scaled(m_sws, frame, width, height, AV_PIX_FMT_BGRA, SWS_BICUBIC);
        FreeFrame(frame);
        if (!bgra)
            return -1;
        frame = bgra;
    }
    else if (width != frame->width || height != frame->height)
    {
        AVFrame* scaled =
            Scaled(m_scale, frame, width, height, static_cast<AVPixelFormat>(frame->format), SWS_BILINEAR);
        // The source is freed whether or not the scaling worked, since this method owns the frame
        // on every path.
        FreeFrame(frame);
        if (!scaled)
            return -1;
        frame = scaled;
    }
    m_handedWidth = frame->width;
    m_handedHeight = frame->height;

    SOUI::SdlVideoFrame v;
    v.format = tf.format; // 0 for the converted BGRA picture
    v.width = frame->width;
    v.height = frame->height;
    // Only pointers are passed on, no pixels are copied, so the frame must live until release is
    // called.
    for (int i = 0; i < planes; ++i)
    {
        v.planes[i] = frame->data[i];
        v.pitches[i] = frame->linesize[i];
    }
    // Read from the frame as it is now: a converted BGRA one gives automatic, while a scaled YUV
    // one still has its range and matrix from the copied properties.
    v.yuvMode = GetYuvConversionMode(frame);
    v.blend = tf.format ? tf.blend : SDL_BLENDMODE_NONE;
    v.target = target;
    v.angle = angle;
    v.release = [frame] { FreeFrame(frame); };
    v.pts = frame->pts;
    // Traced before Submit, while the frame is certainly still held; afterwards release may
    // already have freed it. The band number is read from the first plane of three-plane pictures
    // only, others log -1.
    if (PictureTrace::On())
        PictureTrace::Line("handed", reinterpret_cast<std::intptr_t>(real), frame->pts,
                           planes == 3 ? PictureTrace::ReadBandNumber(frame->data[0], frame->linesize[0], frame->width,
                                                                      frame->height, sourceWidth, sourceHeight)
                                       : -1,
                           PictureTrace::NowUs());
    return SOUI::SdlVideoSlot::Submit(real, std::move(v)) ? 0 : -1;
}
