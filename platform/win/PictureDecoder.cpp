#include "platform/win/PictureDecoder.h"

#include "platform/win/GifFrameDecoder.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace PictureDecoder
{
namespace
{
using Bytes = const unsigned char*;

uint32_t Be32(Bytes p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
uint32_t Le16(Bytes p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}
uint32_t Le24(Bytes p)
{
    return Le16(p) | static_cast<uint32_t>(p[2]) << 16;
}
int32_t Le32s(Bytes p)
{
    const uint32_t v = Le24(p) | static_cast<uint32_t>(p[3]) << 24;
    int32_t s;
    std::memcpy(&s, &v, sizeof s);
    return s;
}

void Still(Header& h, Format format, long long w, long long ht)
{
    h.format = format;
    h.width = w;
    h.height = ht;
    h.frames = 1;
    h.canvasWidth = w;
    h.canvasHeight = ht;
}

bool ReadPng(Bytes d, size_t n, Header& h)
{
    // The signature, then IHDR, which libpng insists comes first.
    static const unsigned char kSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (n < 24 || std::memcmp(d, kSig, 8) != 0 || std::memcmp(d + 12, "IHDR", 4) != 0)
        return false;
    Still(h, Format::Png, Be32(d + 16), Be32(d + 20));
    return true;
}

// libpng reads chunk after chunk until IEND, and SDL2_image's reader hands it the same stale bytes
// again past the end of the data: a chunk that claims more than is there (up to 2 GB, read a
// kilobyte at a time) is followed by itself for ever. Only a file whose chunks all lie within its
// bytes, up to IEND, goes to the decoder.
bool PngChunksWhole(Bytes d, size_t n)
{
    size_t pos = 8;
    while (n >= 12 && pos <= n - 12)
    {
        const size_t length = Be32(d + pos);
        if (length > n - pos - 12)
            return false;
        if (std::memcmp(d + pos + 4, "IEND", 4) == 0)
            return true;
        pos += 12 + length;
    }
    return false;
}

bool ReadJpeg(Bytes d, size_t n, Header& h)
{
    if (n < 4 || d[0] != 0xFF || d[1] != 0xD8)
        return false;
    // Markers as libjpeg finds them: bytes before an 0xFF are skipped, fill bytes too; the first
    // frame header (SOF0..SOF15 but DHT, JPG and DAC) gives the size.
    size_t pos = 2;
    for (;;)
    {
        while (pos < n && d[pos] != 0xFF)
            ++pos;
        while (pos < n && d[pos] == 0xFF)
            ++pos;
        if (pos >= n)
            return false;
        const unsigned char marker = d[pos++];
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // stuffed zero, TEM and restarts carry no length
        if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA)
            return false; // a second start, the end or scan data before any frame header
        if (pos + 2 > n)
            return false;
        const size_t length = (static_cast<size_t>(d[pos]) << 8) | d[pos + 1];
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
        {
            if (length < 7 || pos + 7 > n)
                return false;
            Still(h, Format::Jpeg, (d[pos + 5] << 8) | d[pos + 6], (d[pos + 3] << 8) | d[pos + 4]);
            return true;
        }
        if (length < 2)
            return false;
        pos += length;
    }
}

// Skips a chain of data sub-blocks; false when the bytes end first.
bool SkipSubBlocks(Bytes d, size_t n, size_t& pos)
{
    while (pos < n)
    {
        const size_t count = d[pos++];
        if (count == 0)
            return true;
        pos += count;
    }
    return false;
}

// One GIF frame: its bytes (from the descriptor to the end of its data) and the graphic control
// in force for it, which SDL2_image keeps from one frame to the next.
struct GifFrameSpan
{
    size_t begin = 0, end = 0;
    long long x = 0, y = 0, w = 0, h = 0;
    int disposal = 0;
    int delayCs = -1;
    int transparent = -1;
};

// The blocks as SDL2_image walks them up to each frame: bytes that start no block are skipped,
// ';' ends, a code size the reader refuses makes no frame and the walk goes on from its data.
// A frame the reader refuses for its size is skipped whole: only what it decodes is counted.
// Every frame is counted, but no more than `keep` are listed.
bool WalkGif(Bytes d, size_t n, std::vector<GifFrameSpan>* frames, Header& h, size_t keep = SIZE_MAX)
{
    if (n < 13 || std::memcmp(d, "GIF", 3) != 0 || (std::memcmp(d + 3, "87a", 3) != 0 && std::memcmp(d + 3, "89a", 3) != 0))
        return false;
    size_t pos = 13;
    if (d[10] & 0x80)
        pos += 3 * (static_cast<size_t>(2) << (d[10] & 0x07));
    h = Header{};
    h.format = Format::Gif;
    h.canvasWidth = Le16(d + 6);
    h.canvasHeight = Le16(d + 8);
    GifFrameSpan control;
    while (pos < n)
    {
        const size_t begin = pos;
        const unsigned char c = d[pos++];
        if (c == ';')
            break;
        if (c == '!')
        {
            if (pos >= n)
                break;
            const unsigned char label = d[pos++];
            if (label == 0xF9 && pos < n)
            {
                const size_t count = d[pos];
                Bytes b = d + pos + 1;
                if (count >= 1 && pos + 1 + count <= n)
                {
                    control.disposal = (b[0] >> 2) & 0x7;
                    if (count >= 3)
                        control.delayCs = static_cast<int>(Le16(b + 1));
                    if (count >= 4 && (b[0] & 1))
                        control.transparent = b[3];
                }
            }
            if (!SkipSubBlocks(d, n, pos))
                break;
            continue;
        }
        if (c != ',')
            continue;
        const GifFrameHead head = ReadGifFrameHead(d, n, begin);
        if (head.verdict == GifFrameHead::Verdict::Cut)
            break;
        pos = head.codeSize + 1;
        if (head.verdict == GifFrameHead::Verdict::BadCodeSize)
            continue;
        const bool whole = SkipSubBlocks(d, n, pos);
        if (head.verdict == GifFrameHead::Verdict::Frame)
        {
            GifFrameSpan frame = control;
            frame.begin = begin;
            frame.end = std::min(pos, n);
            frame.x = head.x;
            frame.y = head.y;
            frame.w = head.w;
            frame.h = head.h;
            if (h.frames++ == 0)
            {
                h.width = frame.w;
                h.height = frame.h;
            }
            if (frames && frames->size() < keep)
                frames->push_back(frame);
        }
        if (!whole)
            break;
    }
    return h.frames > 0;
}

bool ReadGif(Bytes d, size_t n, Header& h)
{
    return WalkGif(d, n, nullptr, h);
}

// One frame alone, from the blocks the walk found: nothing but what the walk saw becomes a picture.
SDL_Surface* DecodeGifSpan(Bytes d, size_t n, const GifFrameSpan& f)
{
    SDL_Surface* s = DecodeGifFrame(d, n, f.begin, f.end, f.transparent);
    if (s && (s->w != f.w || s->h != f.h))
    {
        SDL_FreeSurface(s);
        s = nullptr;
    }
    return s;
}

bool ReadBmp(Bytes d, size_t n, Header& h)
{
    if (n < 22 || d[0] != 'B' || d[1] != 'M')
        return false;
    if (Le32s(d + 14) == 12)
    {
        Still(h, Format::Bmp, Le16(d + 18), Le16(d + 20));
        return true;
    }
    if (n < 26)
        return false;
    // A negative height means rows from the top.
    const long long w = Le32s(d + 18), ht = Le32s(d + 22);
    Still(h, Format::Bmp, w, ht < 0 ? -ht : ht);
    return true;
}

bool ReadWebp(Bytes d, size_t n, Header& h)
{
    if (n < 30 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WEBP", 4) != 0)
        return false;
    Bytes chunk = d + 12;
    if (std::memcmp(chunk, "VP8X", 4) == 0)
        Still(h, Format::Webp, Le24(d + 24) + 1LL, Le24(d + 27) + 1LL);
    else if (std::memcmp(chunk, "VP8L", 4) == 0)
    {
        if (d[20] != 0x2F)
            return false;
        const uint32_t bits = Le24(d + 21) | static_cast<uint32_t>(d[24]) << 24;
        Still(h, Format::Webp, (bits & 0x3FFF) + 1LL, ((bits >> 14) & 0x3FFF) + 1LL);
    }
    else if (std::memcmp(chunk, "VP8 ", 4) == 0)
    {
        if (d[23] != 0x9D || d[24] != 0x01 || d[25] != 0x2A)
            return false;
        Still(h, Format::Webp, Le16(d + 26) & 0x3FFF, Le16(d + 28) & 0x3FFF);
    }
    else
        return false;
    return true;
}

bool SideOk(long long v)
{
    return v > 0 && v <= kMaxSide;
}

SDL_RWops* Stream(const void* data, size_t size)
{
    if (!data || size == 0 || size > static_cast<size_t>(std::numeric_limits<int>::max()))
        return nullptr;
    return SDL_RWFromConstMem(data, static_cast<int>(size));
}
} // namespace

bool ReadHeader(const void* data, size_t size, Header& out)
{
    out = Header{};
    if (!data)
        return false;
    const auto* d = static_cast<Bytes>(data);
    return ReadPng(d, size, out) || ReadJpeg(d, size, out) || ReadGif(d, size, out) || ReadBmp(d, size, out) ||
           ReadWebp(d, size, out) || (out = Header{}, false);
}

bool FitsBudget(const Header& h)
{
    return h.format != Format::Unknown && SideOk(h.width) && SideOk(h.height) && h.width * h.height <= kMaxPixels;
}

bool AnimationFitsBudget(const Header& h)
{
    // Every frame is kept at the canvas's size; each one, no larger, is decoded at its own first.
    if (!FitsBudget(h) || !SideOk(h.canvasWidth) || !SideOk(h.canvasHeight))
        return false;
    const long long canvas = h.canvasWidth * h.canvasHeight;
    return canvas <= kMaxPixels && h.frames <= kMaxAnimationBytes / (canvas * 4 + kFrameOverheadBytes);
}

SDL_Surface* Decode(const void* data, size_t size)
{
    Header h;
    if (!ReadHeader(data, size, h) || !FitsBudget(h))
        return nullptr;
    if (h.format == Format::Gif)
    {
        // The first frame, as the walk found it.
        std::vector<GifFrameSpan> spans;
        const auto* d = static_cast<Bytes>(data);
        return WalkGif(d, size, &spans, h, 1) && !spans.empty() ? DecodeGifSpan(d, size, spans.front()) : nullptr;
    }
    if (h.format == Format::Png && !PngChunksWhole(static_cast<Bytes>(data), size))
        return nullptr;
    SDL_RWops* rw = Stream(data, size);
    if (!rw)
        return nullptr;
    SDL_Surface* s = nullptr;
    switch (h.format)
    {
    case Format::Png:
        s = IMG_LoadPNG_RW(rw);
        break;
    case Format::Jpeg:
        s = IMG_LoadJPG_RW(rw);
        break;
    case Format::Bmp:
        s = IMG_LoadBMP_RW(rw);
        break;
    case Format::Webp:
        s = IMG_LoadWEBP_RW(rw);
        break;
    case Format::Gif: // decoded above
    case Format::Unknown:
        break;
    }
    SDL_RWclose(rw);
    // What was checked must be what was decoded.
    if (s && (s->w != h.width || s->h != h.height))
    {
        SDL_FreeSurface(s);
        s = nullptr;
    }
    return s;
}

IMG_Animation* DecodeAnimation(const void* data, size_t size)
{
    if (!data || size > static_cast<size_t>(std::numeric_limits<int>::max()) - 1024)
        return nullptr;
    const auto* d = static_cast<Bytes>(data);
    // The frames are counted before any is listed: a list of a million empty frames is itself
    // past the budget.
    Header h;
    if (!WalkGif(d, size, nullptr, h) || !AnimationFitsBudget(h))
        return nullptr;
    std::vector<GifFrameSpan> spans;
    spans.reserve(static_cast<size_t>(h.frames));
    WalkGif(d, size, &spans, h);
    // Each frame decoded alone, then laid over the ones before it as their disposal says, on a
    // canvas of the logical screen's size (not of the first frame decoded: a frame the reader
    // refused would leave the budget to one the walk never sized it by). Each canvas starts as a
    // copy of the frame before and becomes the next frame itself: no working canvas is kept
    // beside the frames.
    std::vector<SDL_Surface*> frames;
    std::vector<int> delays;
    frames.reserve(spans.size());
    delays.reserve(spans.size());
    SDL_Rect rect{0, 0, 0, 0};
    int lastDisposal = 2; // restore to background
    size_t restore = 0;
    bool ok = true;
    for (const GifFrameSpan& span : spans)
    {
        SDL_Surface* image = DecodeGifSpan(d, size, span);
        if (!image)
            continue;
        SDL_Surface* canvas = nullptr;
        if (frames.empty())
        {
            // A new surface is cleared to transparent black: the background already.
            canvas = SDL_CreateRGBSurfaceWithFormat(0, static_cast<int>(h.canvasWidth), static_cast<int>(h.canvasHeight), 32,
                                                    SDL_HasColorKey(image) ? SDL_PIXELFORMAT_ARGB8888 : SDL_PIXELFORMAT_RGB888);
        }
        else
        {
            canvas = SDL_DuplicateSurface(frames.back());
            if (canvas && lastDisposal == 2)
                SDL_FillRect(canvas, &rect, SDL_MapRGBA(canvas->format, 0, 0, 0, SDL_ALPHA_TRANSPARENT));
            else if (canvas && lastDisposal == 3)
                SDL_BlitSurface(frames[restore], &rect, canvas, &rect);
        }
        if (!canvas)
        {
            SDL_FreeSurface(image);
            ok = false;
            break;
        }
        if (span.disposal != 3)
            restore = frames.size();
        rect = SDL_Rect{static_cast<Sint16>(span.x), static_cast<Sint16>(span.y), image->w, image->h};
        SDL_BlitSurface(image, nullptr, canvas, &rect);
        SDL_FreeSurface(image);
        frames.push_back(canvas);
        delays.push_back(span.delayCs < 2 ? 100 : span.delayCs * 10);
        lastDisposal = span.disposal;
    }
    auto* anim = ok && !frames.empty() ? static_cast<IMG_Animation*>(SDL_calloc(1, sizeof(IMG_Animation))) : nullptr;
    if (anim)
    {
        anim->w = frames[0]->w;
        anim->h = frames[0]->h;
        anim->count = static_cast<int>(frames.size());
        anim->frames = static_cast<SDL_Surface**>(SDL_calloc(frames.size(), sizeof(SDL_Surface*)));
        anim->delays = static_cast<int*>(SDL_calloc(frames.size(), sizeof(int)));
        if (anim->frames && anim->delays)
        {
            std::copy(frames.begin(), frames.end(), anim->frames);
            std::copy(delays.begin(), delays.end(), anim->delays);
            frames.clear();
        }
        else
        {
            SDL_free(anim->frames);
            SDL_free(anim->delays);
            SDL_free(anim);
            anim = nullptr;
        }
    }
    for (SDL_Surface* f : frames)
        SDL_FreeSurface(f);
    return anim;
}
} // namespace PictureDecoder
