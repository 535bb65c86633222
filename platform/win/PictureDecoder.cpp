#include "platform/win/PictureDecoder.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <cstdint>
#include <cstring>
#include <limits>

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
    h.largestFrame = w * ht;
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

bool ReadGif(Bytes d, size_t n, Header& h)
{
    if (n < 13 || std::memcmp(d, "GIF", 3) != 0 || (std::memcmp(d + 3, "87a", 3) != 0 && std::memcmp(d + 3, "89a", 3) != 0))
        return false;
    size_t pos = 13;
    if (d[10] & 0x80)
        pos += 3 * (static_cast<size_t>(2) << (d[10] & 0x07));
    h = Header{};
    h.format = Format::Gif;
    // As SDL2_image walks the blocks: bytes that start no block are skipped, ';' ends.
    while (pos < n)
    {
        const unsigned char c = d[pos++];
        if (c == ';')
            break;
        if (c == '!')
        {
            if (pos >= n)
                break;
            ++pos; // the label
            if (!SkipSubBlocks(d, n, pos))
                break;
            continue;
        }
        if (c != ',')
            continue;
        if (pos + 9 > n)
            break;
        const long long w = Le16(d + pos + 4), ht = Le16(d + pos + 6);
        const unsigned char flags = d[pos + 8];
        pos += 9;
        if (flags & 0x80)
            pos += 3 * (static_cast<size_t>(1) << ((flags & 0x07) + 1));
        if (pos >= n)
            break;
        // A code size the decoder refuses makes no frame, and the walk goes on from the data.
        if (d[pos++] > 12)
            continue;
        if (h.frames++ == 0)
        {
            h.width = w;
            h.height = ht;
        }
        // The decoder writes the first pixel of an empty frame into nothing: no budget fits it.
        const long long pixels = w == 0 || ht == 0 ? std::numeric_limits<long long>::max() : w * ht;
        if (pixels > h.largestFrame)
            h.largestFrame = pixels;
        if (!SkipSubBlocks(d, n, pos))
            break;
    }
    return h.frames > 0;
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
    // Every frame is kept at the first frame's size; each one is decoded at its own first.
    return FitsBudget(h) && h.largestFrame <= kMaxPixels && h.frames <= kMaxPixels / (h.width * h.height);
}

SDL_Surface* Decode(const void* data, size_t size)
{
    Header h;
    if (!ReadHeader(data, size, h) || !FitsBudget(h))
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
    case Format::Gif:
        s = IMG_LoadGIF_RW(rw);
        break;
    case Format::Bmp:
        s = IMG_LoadBMP_RW(rw);
        break;
    case Format::Webp:
        s = IMG_LoadWEBP_RW(rw);
        break;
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
    Header h;
    if (!ReadHeader(data, size, h) || h.format != Format::Gif || !AnimationFitsBudget(h))
        return nullptr;
    SDL_RWops* rw = Stream(data, size);
    if (!rw)
        return nullptr;
    IMG_Animation* anim = IMG_LoadGIFAnimation_RW(rw);
    SDL_RWclose(rw);
    if (anim && (anim->w != h.width || anim->h != h.height))
    {
        IMG_FreeAnimation(anim);
        anim = nullptr;
    }
    return anim;
}
} // namespace PictureDecoder
