/*
 * Turns one image block of a GIF into an 8-bit indexed SDL surface. ReadGifFrameHead finds the
 * colour table and the start of the codes; DecodeGifFrame goes on only with a verdict of Frame, as
 * its later reads rely on those bounds. CodeReader yields LZW codes, the main loop expands them
 * into palette indexes, and PixelSink places these in rows. Data that ends early or holds an
 * impossible code stops the loop, and the surface is returned with what was drawn so far.
 */
#include "platform/win/GifFrameDecoder.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace PictureDecoder
{
namespace
{
constexpr int kMaxCodes = 4096;

// The frame's data sub-blocks as one stream of little-endian codes.
class CodeReader
{
public:
    CodeReader(const unsigned char* d, size_t pos, size_t end) : m_d(d), m_pos(pos), m_end(end) {}

    // The next code of width bits, or -1 when the data ends.
    int Next(int width)
    {
        while (m_bits < width)
        {
            if (m_left == 0)
            {
                // A length of 0 ends the data. The position stays on it, so reading doesn't run on
                // into the next block.
                if (m_pos >= m_end || m_d[m_pos] == 0)
                    return -1;
                m_left = m_d[m_pos++];
            }
            if (m_pos >= m_end)
                return -1;
            // New bits go above those left over: at width 9, two bytes give 16 bits and 7 stay for
            // the next code. At most 11 bits wait when a byte arrives, so 32 are enough.
            m_acc |= static_cast<uint32_t>(m_d[m_pos++]) << m_bits;
            m_bits += 8;
            --m_left;
        }
        const int code = static_cast<int>(m_acc & ((1u << width) - 1));
        m_acc >>= width;
        m_bits -= width;
        return code;
    }

private:
    const unsigned char* m_d;
    size_t m_pos, m_end;
    size_t m_left = 0; // bytes left in the current sub-block
    uint32_t m_acc = 0;
    int m_bits = 0;
};

// Where the pixels go: rows in order, or in the four passes of an interlaced frame.
class PixelSink
{
public:
    PixelSink(SDL_Surface* s, bool interlaced) : m_s(s), m_interlaced(interlaced) {}

    bool Full() const { return m_y >= m_s->h; }

    void Put(unsigned char index)
    {
        if (Full())
            return;
        static_cast<unsigned char*>(m_s->pixels)[static_cast<size_t>(m_y) * m_s->pitch + m_x] = index;
        if (++m_x < m_s->w)
            return;
        m_x = 0;
        if (!m_interlaced)
        {
            ++m_y;
            return;
        }
        static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
        m_y += kStep[m_pass];
        // A loop, since a low frame skips passes: at height 3, row 0 leads to 8, then 4, then row
        // 2, and after that row 1. After the last pass m_y stays past the end, which makes Full()
        // true.
        while (m_y >= m_s->h && m_pass < 3)
            m_y = kStart[++m_pass];
    }

private:
    SDL_Surface* m_s;
    bool m_interlaced;
    int m_x = 0, m_y = 0, m_pass = 0;
};

void SetColours(SDL_Surface* s, const unsigned char* table, size_t count)
{
    SDL_Color colours[256] = {};
    for (size_t i = 0; i < count && i < 256; ++i)
        colours[i] = SDL_Color{table[3 * i], table[3 * i + 1], table[3 * i + 2], SDL_ALPHA_OPAQUE};
    SDL_SetPaletteColors(s->format->palette, colours, 0, 256);
}
} // namespace

GifFrameHead ReadGifFrameHead(const unsigned char* d, size_t end, size_t begin)
{
    GifFrameHead f;
    size_t pos = begin + 1;
    // Both the screen size in bytes 6 to 9 and the nine bytes after the block's first one must be
    // present.
    if (end < 13 || pos + 9 > end)
        return f;
    f.x = d[pos] | d[pos + 1] << 8;
    f.y = d[pos + 2] | d[pos + 3] << 8;
    f.w = d[pos + 4] | d[pos + 5] << 8;
    f.h = d[pos + 6] | d[pos + 7] << 8;
    f.flags = d[pos + 8];
    pos += 9;
    if (f.flags & 0x80)
    {
        f.table = pos;
        // The low three bits give the table size: 7 means 2 << 7 = 256 colours, or 768 bytes.
        pos += 3 * (static_cast<size_t>(2) << (f.flags & 0x07));
    }
    // Getting past this also proves that the whole local table lies before end.
    if (pos >= end)
        return f;
    f.codeSize = pos;
    const int minBits = d[pos];
    // Frames are laid on the logical screen: one larger than it would cost more than the
    // animation's budget, which counts screens.
    const int screenW = d[6] | d[7] << 8, screenH = d[8] | d[9] << 8;
    if (minBits < 1 || minBits > 11)
        f.verdict = GifFrameHead::Verdict::BadCodeSize;
    else if (f.w == 0 || f.h == 0 || f.w > screenW || f.h > screenH)
        f.verdict = GifFrameHead::Verdict::BadSize;
    else
        f.verdict = GifFrameHead::Verdict::Frame;
    return f;
}

// Returns a surface the caller must free, or null for a bad head or when SDL can't create one. A
// negative transparent means no transparent index.
SDL_Surface* DecodeGifFrame(const unsigned char* d, size_t n, size_t begin, size_t end, int transparent)
{
    end = std::min(end, n);
    const GifFrameHead head = ReadGifFrameHead(d, end, begin);
    if (head.verdict != GifFrameHead::Verdict::Frame)
        return nullptr;
    const int w = head.w, h = head.h;
    const unsigned char flags = head.flags;
    const unsigned char* table = nullptr;
    size_t colours = 0;
    if (flags & 0x80)
    {
        colours = static_cast<size_t>(2) << (flags & 0x07);
        table = d + head.table;
    }
    else if (d[10] & 0x80)
    {
        // n is at least 13 here, as the verdict required it of end, so the subtraction can't wrap.
        // A file cut inside the table gives fewer colours.
        colours = std::min(static_cast<size_t>(2) << (d[10] & 0x07), (n - 13) / 3);
        table = d + 13;
    }
    size_t pos = head.codeSize;
    const int minBits = d[pos++];

    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 8, SDL_PIXELFORMAT_INDEX8);
    if (!s)
        return nullptr;
    SDL_memset(s->pixels, 0, static_cast<size_t>(s->pitch) * s->h);
    SetColours(s, table, colours);
    if (transparent >= 0)
        SDL_SetColorKey(s, SDL_TRUE, static_cast<Uint32>(transparent));

    // Each code is a string: its prefix code's string and one last index. A new code's prefix is
    // always an older code, so the chains end and are at most kMaxCodes long.
    std::vector<uint16_t> prefix(kMaxCodes), length(kMaxCodes);
    std::vector<unsigned char> suffix(kMaxCodes), first(kMaxCodes), stack(kMaxCodes);
    // Codes below clear stand for a single index, and new strings start after stop. With minBits
    // 2, clear is 4, stop is 5, the first string is 6 and the width starts at 3.
    const int clear = 1 << minBits, stop = clear + 1;
    for (int c = 0; c < clear; ++c)
    {
        suffix[c] = first[c] = static_cast<unsigned char>(c);
        length[c] = 1;
    }
    CodeReader reader(d, pos, end);
    PixelSink sink(s, (flags & 0x40) != 0);
    int width = minBits + 1, next = clear + 2, previous = -1;
    while (!sink.Full())
    {
        const int code = reader.Next(width);
        if (code < 0 || code == stop)
            break;
        if (code == clear)
        {
            width = minBits + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        // The first code after a clear has no older code to extend, so it adds no entry.
        if (previous < 0)
        {
            if (code > clear)
                break; // the first code after a clear must be an index
            sink.Put(static_cast<unsigned char>(code));
            previous = code;
            continue;
        }
        if (code > next || (code == next && next >= kMaxCodes))
            break;
        // A code equal to next names the string about to be added: the previous string plus its
        // own first index. With minBits 2, codes 1 and 6 give 1, then 1 1.
        const unsigned char head = code < next ? first[code] : first[previous];
        // Must come before the expansion below, which reads the new entry when code was equal to
        // next. A full table stays as it is until a clear.
        if (next < kMaxCodes)
        {
            prefix[next] = static_cast<uint16_t>(previous);
            suffix[next] = head;
            first[next] = first[previous];
            length[next] = static_cast<uint16_t>(length[previous] + 1);
            ++next;
            // With minBits 2, adding 6 and 7 brings next to 8, which doesn't fit in 3 bits, so the
            // width becomes 4.
            if (next == (1 << width) && width < 12)
                ++width;
        }
        int at = length[code];
        // The chain runs from the last index to the first, so the stack is filled from its end.
        for (int c = code; at > 0; c = prefix[c])
            stack[--at] = suffix[c];
        for (int i = 0; i < length[code] && !sink.Full(); ++i)
            sink.Put(stack[i]);
        previous = code;
    }
    return s;
}
} // namespace PictureDecoder
