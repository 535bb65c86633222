/*
 * Turns encoded picture data into premultiplied cairo bitmaps and writes bitmaps back out as PNG
 * or JPEG. Decoding goes through PictureDecoder to an SDL surface, then FromSurface converts it
 * and hands the pixels to an SBitmap. Encoding runs the other way: rows are unpremultiplied into
 * an SDL surface, and SDL_image saves that through a small write stream over the caller's vector.
 * Failed calls leave the output null or empty.
 */
#include "platform/soui/render/SImageCodec.h"

#include "platform/soui/render/SBitmap.h"
#include "platform/soui/render/SColorConv.h"
#include "platform/win/PictureDecoder.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <cstdint>
#include <cstring>

namespace SOUI
{
namespace
{
// Only the address of this key matters: cairo uses it to tell one piece of user data from another.
cairo_user_data_key_t kPixelsKey;

// Cairo calls this when the last reference to the picture's surface goes, so the pixels live
// exactly as long as the surface that points at them.
void FreePixels(void* surface)
{
    SDL_FreeSurface(static_cast<SDL_Surface*>(surface));
}

// Straight ARGB8888 surface pixels into a new premultiplied picture. The converted pixels are
// premultiplied where they lie and become the picture's own: a large picture is held once, not
// copied into a second buffer of its size.
HRESULT FromSurface(SDL_Surface* surface, IBitmap** out)
{
    // The conversion makes a new surface even when the format already matches, so premultiplying
    // in place leaves the caller's surface untouched.
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0);
    if (!argb)
        return E_FAIL;
    // The kit reads picture rows of width * 4 bytes, as cairo lays them.
    if (argb->w > 32767 || argb->h > 32767 || argb->pitch != cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, argb->w))
    {
        SDL_FreeSurface(argb);
        return E_INVALIDARG;
    }
    SDL_LockSurface(argb);
    for (int y = 0; y < argb->h; ++y)
    {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<unsigned char*>(argb->pixels) + static_cast<size_t>(y) * argb->pitch);
        // Most rows are opaque throughout and stay as they are.
        uint32_t alpha = 0xFF000000u;
        // ANDing the row keeps the top byte at FF only if every pixel has alpha FF; a single alpha
        // of 80 turns it into 80 and the row is premultiplied.
        for (int x = 0; x < argb->w; ++x)
            alpha &= row[x];
        if (alpha != 0xFF000000u)
            for (int x = 0; x < argb->w; ++x)
                row[x] = PremultiplyArgb(row[x]);
    }
    SDL_UnlockSurface(argb);
    cairo_surface_t* s = cairo_image_surface_create_for_data(static_cast<unsigned char*>(argb->pixels), CAIRO_FORMAT_ARGB32,
                                                             argb->w, argb->h, argb->pitch);
    // Until the user data is set, cairo does not own argb, so a failure must free both. The cairo
    // surface goes first because it points into argb's pixels.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(s, &kPixelsKey, argb, FreePixels) != CAIRO_STATUS_SUCCESS)
    {
        cairo_surface_destroy(s);
        SDL_FreeSurface(argb);
        return E_OUTOFMEMORY;
    }
    auto* bmp = new SBitmap();
    bmp->Adopt(s);
    *out = bmp;
    return S_OK;
}

// An SDL stream that appends to a byte vector.
struct VectorSink
{
    std::vector<BYTE>* bytes;
    size_t pos = 0;
};

Sint64 SinkSize(SDL_RWops* rw)
{
    return static_cast<Sint64>(static_cast<VectorSink*>(rw->hidden.unknown.data1)->bytes->size());
}

// Any whence other than SET and CUR counts from the end. A target before the start fails and
// leaves the position as it was; one past the end is accepted without growing the vector.
Sint64 SinkSeek(SDL_RWops* rw, Sint64 offset, int whence)
{
    auto* sink = static_cast<VectorSink*>(rw->hidden.unknown.data1);
    Sint64 base = whence == RW_SEEK_SET   ? 0
                  : whence == RW_SEEK_CUR ? static_cast<Sint64>(sink->pos)
                                          : static_cast<Sint64>(sink->bytes->size());
    const Sint64 target = base + offset;
    if (target < 0)
        return -1;
    sink->pos = static_cast<size_t>(target);
    return target;
}

// The stream is for writing only, so a read reports nothing read.
size_t SinkRead(SDL_RWops*, void*, size_t, size_t)
{
    return 0;
}

// Writes at the current position, overwriting what is there and growing the vector only for the
// rest. With 10 bytes held and pos 8, writing 4 resizes to 12. A gap left by a seek past the end
// is filled with zeros by resize.
size_t SinkWrite(SDL_RWops* rw, const void* data, size_t size, size_t count)
{
    auto* sink = static_cast<VectorSink*>(rw->hidden.unknown.data1);
    const size_t n = size * count;
    if (sink->pos + n > sink->bytes->size())
        sink->bytes->resize(sink->pos + n);
    std::memcpy(sink->bytes->data() + sink->pos, data, n);
    sink->pos += n;
    return count;
}

// Frees only the stream object; the vector belongs to Encode's caller.
int SinkClose(SDL_RWops* rw)
{
    SDL_FreeRW(rw);
    return 0;
}
} // namespace

HRESULT SImageCodec::Decode(const void* data, size_t size, IBitmap** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!data || size == 0 || size > 0x7FFFFFFF)
        return E_INVALIDARG;
    SDL_Surface* surface = PictureDecoder::Decode(data, size);
    if (!surface)
        return E_FAIL;
    // FromSurface works on its own copy, so the decoded surface is freed here whether it succeeds
    // or not.
    const HRESULT hr = FromSurface(surface, out);
    SDL_FreeSurface(surface);
    return hr;
}

// All or nothing: if one frame fails, the frames already made are dropped and the caller gets an
// empty list with the error.
HRESULT SImageCodec::DecodeFrames(const void* data, size_t size, std::vector<GifFrame>& out)
{
    out.clear();
    if (!data || size == 0 || size > 0x7FFFFFFF)
        return E_INVALIDARG;
    IMG_Animation* anim = PictureDecoder::DecodeAnimation(data, size);
    if (!anim)
    {
        // A still picture is one frame.
        GifFrame frame;
        const HRESULT hr = Decode(data, size, &frame.bitmap);
        if (SUCCEEDED(hr))
            out.push_back(std::move(frame));
        return hr;
    }
    // Each decoded frame goes as soon as its picture is made: the frames are not held twice.
    HRESULT hr = S_OK;
    out.reserve(static_cast<size_t>(anim->count));
    for (int i = 0; i < anim->count && SUCCEEDED(hr); ++i)
    {
        GifFrame frame;
        frame.delayMs = anim->delays ? anim->delays[i] : 0;
        hr = FromSurface(anim->frames[i], &frame.bitmap);
        SDL_FreeSurface(anim->frames[i]);
        // Cleared so that IMG_FreeAnimation does not free the same frame again; it still frees the
        // frames a failed loop never reached.
        anim->frames[i] = nullptr;
        if (SUCCEEDED(hr))
            out.push_back(std::move(frame));
    }
    IMG_FreeAnimation(anim);
    if (FAILED(hr) || out.empty())
    {
        out.clear();
        return FAILED(hr) ? hr : E_FAIL;
    }
    return S_OK;
}

HRESULT SImageCodec::Encode(const IBitmap* bmp, ImageFormat format, std::vector<BYTE>& out)
{
    out.clear();
    if (!bmp || bmp->Width() == 0 || bmp->Height() == 0)
        return E_INVALIDARG;
    const int w = static_cast<int>(bmp->Width()), h = static_cast<int>(bmp->Height());
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface)
        return E_OUTOFMEMORY;
    const auto* src = static_cast<const unsigned char*>(bmp->GetPixelBits());
    const int srcStride = w * 4; // cairo's ARGB32 stride
    SDL_LockSurface(surface);
    for (int y = 0; y < h; ++y)
    {
        auto* dstRow = static_cast<unsigned char*>(surface->pixels) + static_cast<size_t>(y) * surface->pitch;
        for (int x = 0; x < w; ++x)
        {
            uint32_t px;
            std::memcpy(&px, src + static_cast<size_t>(y) * srcStride + x * 4, 4);
            // PNG and JPEG writers expect straight colour, so saving premultiplied values would
            // darken translucent pixels.
            px = UnpremultiplyArgb(px);
            std::memcpy(dstRow + x * 4, &px, 4);
        }
    }
    SDL_UnlockSurface(surface);

    SDL_RWops* rw = SDL_AllocRW();
    if (!rw)
    {
        SDL_FreeSurface(surface);
        return E_OUTOFMEMORY;
    }
    // The sink lives on the stack, which works because the save call below is told to close the
    // stream before it returns.
    VectorSink sink{&out};
    rw->type = SDL_RWOPS_UNKNOWN;
    rw->size = SinkSize;
    rw->seek = SinkSeek;
    rw->read = SinkRead;
    rw->write = SinkWrite;
    rw->close = SinkClose;
    rw->hidden.unknown.data1 = &sink;
    // Every format other than PNG is saved as JPEG at quality 90. The argument 1 makes SDL_image
    // close rw, which frees it through SinkClose, so it must not be freed again here.
    const int rc =
        format == ImageFormat::PNG ? IMG_SavePNG_RW(surface, rw, 1) : IMG_SaveJPG_RW(surface, rw, 1, 90);
    SDL_FreeSurface(surface);
    if (rc != 0 || out.empty())
    {
        out.clear();
        return E_FAIL;
    }
    return S_OK;
}
} // namespace SOUI
