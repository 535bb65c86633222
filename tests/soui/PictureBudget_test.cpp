// Pictures whose header claims more pixels than any control shows are refused before a decoder
// allocates for them, in every decoding road (kit bitmaps, GDI+ bitmaps, GIF frames).
#include "platform/soui/render/SRender.h"
#include "platform/win/GdiplusBitmap.h"
#include "platform/win/PictureDecoder.h"
#include "tests/soui/GifMaker.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace SOUI;

namespace
{
using Bytes = std::vector<BYTE>;

void Be32(Bytes& b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<BYTE>(v >> s));
}
void Le16(Bytes& b, uint32_t v)
{
    b.push_back(static_cast<BYTE>(v));
    b.push_back(static_cast<BYTE>(v >> 8));
}
void Le32(Bytes& b, uint32_t v)
{
    Le16(b, v & 0xFFFF);
    Le16(b, v >> 16);
}
void Add(Bytes& b, std::initializer_list<int> v)
{
    for (int x : v)
        b.push_back(static_cast<BYTE>(x));
}
void Add(Bytes& b, const char* text, size_t n)
{
    b.insert(b.end(), text, text + n);
}

uint32_t Crc32(const BYTE* p, size_t n, uint32_t crc = 0)
{
    crc = ~crc;
    for (size_t i = 0; i < n; ++i)
    {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void PngChunk(Bytes& png, const char* type, const Bytes& data)
{
    Be32(png, static_cast<uint32_t>(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    Be32(png, Crc32(body.data(), body.size()));
}

// A complete 1-bit grey PNG of zeros: its pixel data in stored (uncompressed) deflate blocks.
Bytes PngOfZeros(uint32_t w, uint32_t h)
{
    Bytes png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    Be32(ihdr, w);
    Be32(ihdr, h);
    Add(ihdr, {1, 0, 0, 0, 0});
    PngChunk(png, "IHDR", ihdr);
    const size_t raw = static_cast<size_t>(h) * (1 + (w + 7) / 8);
    Bytes z{0x78, 0x01};
    for (size_t done = 0; done < raw;)
    {
        const size_t n = std::min<size_t>(65535, raw - done);
        done += n;
        z.push_back(done == raw ? 1 : 0);
        Le16(z, static_cast<uint32_t>(n));
        Le16(z, static_cast<uint32_t>(~n & 0xFFFF));
        z.insert(z.end(), n, 0);
    }
    // Adler-32 of zeros: a = 1, b = count.
    Be32(z, static_cast<uint32_t>((raw % 65521) << 16 | 1));
    PngChunk(png, "IDAT", z);
    PngChunk(png, "IEND", {});
    return png;
}

// Headers of a few dozen bytes that claim huge pictures, each as its decoder would believe it.
Bytes HugePng(uint32_t w = 20000, uint32_t h = 20000)
{
    Bytes png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    Be32(ihdr, w);
    Be32(ihdr, h);
    Add(ihdr, {8, 6, 0, 0, 0});
    PngChunk(png, "IHDR", ihdr);
    PngChunk(png, "IDAT", {0x78, 0x01, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0, 0, 0, 1});
    PngChunk(png, "IEND", {});
    return png;
}

Bytes HugeGif()
{
    Bytes g;
    Add(g, "GIF89a", 6);
    Le16(g, 65535);
    Le16(g, 63777);
    Add(g, {0, 0, 0, ','});
    Le16(g, 0);
    Le16(g, 0);
    Le16(g, 65535);
    Le16(g, 63777);
    Add(g, {0, 2, 2, 0x4C, 0x01, 0, ';'});
    return g;
}

Bytes HugeJpeg()
{
    Bytes j{0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8};
    Add(j, {60000 >> 8, 60000 & 0xFF, 60000 >> 8, 60000 & 0xFF, 1, 1, 0x11, 0});
    Add(j, {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0, 0, 0, 0xFF, 0xD9});
    return j;
}

Bytes HugeBmp()
{
    Bytes b{'B', 'M'};
    Le32(b, 70);
    Le32(b, 0);
    Le32(b, 54);
    Le32(b, 40);
    Le32(b, 50000);
    Le32(b, 50000);
    Le16(b, 1);
    Le16(b, 32);
    for (int i = 0; i < 6; ++i)
        Le32(b, 0);
    Le32(b, 0);
    return b;
}

Bytes HugeXcf()
{
    Bytes x;
    Add(x, "gimp xcf file", 14);
    Be32(x, 65535);
    Be32(x, 65535);
    Be32(x, 0);
    Be32(x, 0); // the end of the properties
    Be32(x, 0);
    return x;
}

Bytes HugeWebp()
{
    Bytes w;
    Add(w, "RIFF", 4);
    Le32(w, 22);
    Add(w, "WEBPVP8X", 8);
    Le32(w, 10);
    Add(w, {0, 0, 0, 0, 0xFF, 0x3F, 0, 0xFF, 0x3F, 0});
    return w;
}

// The largest single allocation SDL and its image decoders ask for; huge ones are refused, so a
// decoder that trusts a header fails fast instead of filling memory.
class SdlAllocations
{
public:
    SdlAllocations()
    {
        SDL_GetMemoryFunctions(&s_malloc, &s_calloc, &s_realloc, &s_free);
        SDL_SetMemoryFunctions(Malloc, Calloc, Realloc, s_free);
    }
    ~SdlAllocations() { SDL_SetMemoryFunctions(s_malloc, s_calloc, s_realloc, s_free); }
    SdlAllocations(const SdlAllocations&) = delete;
    SdlAllocations& operator=(const SdlAllocations&) = delete;

    static size_t Largest() { return s_largest.load(); }
    static size_t Count() { return s_count.load(); }
    static void Reset()
    {
        s_largest = 0;
        s_count = 0;
    }

private:
    static constexpr size_t kRefused = size_t{256} << 20;
    static bool Note(size_t n)
    {
        ++s_count;
        size_t seen = s_largest.load();
        while (n > seen && !s_largest.compare_exchange_weak(seen, n))
        {
        }
        return n <= kRefused;
    }
    static void* Malloc(size_t n) { return Note(n) ? s_malloc(n) : nullptr; }
    static void* Calloc(size_t n, size_t size)
    {
        const size_t total = size != 0 && n > SIZE_MAX / size ? SIZE_MAX : n * size;
        return Note(total) ? s_calloc(n, size) : nullptr;
    }
    static void* Realloc(void* p, size_t n) { return Note(n) ? s_realloc(p, n) : nullptr; }

    static inline SDL_malloc_func s_malloc = nullptr;
    static inline SDL_calloc_func s_calloc = nullptr;
    static inline SDL_realloc_func s_realloc = nullptr;
    static inline SDL_free_func s_free = nullptr;
    static inline std::atomic<size_t> s_largest{0};
    static inline std::atomic<size_t> s_count{0};
};
} // namespace

TEST(PictureBudget, TinyHeadersClaimingHugePicturesAreRefusedBeforeAnyDecoderAllocates)
{
    CAutoRefPtr<IRenderFactory> factory;
    ASSERT_EQ(CreateRenderFactory(&factory), S_OK);
    SdlAllocations watch;
    const struct
    {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"PNG 20000 x 20000", HugePng()},   {"GIF 65535 x 63777", HugeGif()},   {"JPEG 60000 x 60000", HugeJpeg()},
        {"BMP 50000 x 50000", HugeBmp()},   {"XCF 65535 x 65535", HugeXcf()},   {"WebP 16384 x 16384", HugeWebp()},
        // Its pixel count is past what 64 bits hold.
        {"PNG 4294967295 x 4294967295", HugePng(0xFFFFFFFFu, 0xFFFFFFFFu)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.bytes.size(), 80u);
        SdlAllocations::Reset();
        EXPECT_EQ(Gdiplus::Bitmap::FromMemory(c.bytes.data(), c.bytes.size()), nullptr);
        CAutoRefPtr<IBitmap> bmp;
        EXPECT_TRUE(FAILED(factory->LoadBitmapFromMemory(&bmp, c.bytes.data(), c.bytes.size())));
        std::vector<GifFrame> frames;
        EXPECT_TRUE(FAILED(factory->LoadGifFromMemory(frames, c.bytes.data(), c.bytes.size())));
        EXPECT_LT(SdlAllocations::Largest(), size_t{1} << 20) << "bytes asked of SDL for one allocation";
    }
}

TEST(PictureBudget, ThePixelBudgetIsSixteenMegapixels)
{
    // Within: a whole picture of 4096 x 4096 decodes.
    const Bytes fits = PngOfZeros(4096, 4096);
    PictureDecoder::Header header;
    ASSERT_TRUE(PictureDecoder::ReadHeader(fits.data(), fits.size(), header));
    EXPECT_EQ(header.format, PictureDecoder::Format::Png);
    EXPECT_EQ(header.width, 4096);
    SDL_Surface* s = PictureDecoder::Decode(fits.data(), fits.size());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->w, 4096);
    SDL_FreeSurface(s);

    // One row of pixels more, and one narrow picture past the canvas limit, are refused.
    CAutoRefPtr<IRenderFactory> factory;
    ASSERT_EQ(CreateRenderFactory(&factory), S_OK);
    for (const Bytes& past : {PngOfZeros(4097, 4096), PngOfZeros(40000, 8)})
    {
        CAutoRefPtr<IBitmap> bmp;
        EXPECT_TRUE(FAILED(factory->LoadBitmapFromMemory(&bmp, past.data(), past.size())));
        EXPECT_EQ(Gdiplus::Bitmap::FromMemory(past.data(), past.size()), nullptr);
    }
}

TEST(PictureBudget, AnAnimationPastTheBudgetShowsItsFirstFrameOnly)
{
    // Five frames of 2048 x 2048 are 21 megapixels together; one alone fits.
    Bytes g;
    Add(g, "GIF89a", 6);
    Le16(g, 2048);
    Le16(g, 2048);
    Add(g, {0x80, 0, 0, 0, 0, 0, 255, 255, 255});
    for (int f = 0; f < 5; ++f)
    {
        Add(g, {0x21, 0xF9, 4, 0, 10, 0, 0, 0, ','});
        Le16(g, 0);
        Le16(g, 0);
        Le16(g, 2048);
        Le16(g, 2048);
        Add(g, {0, 2, 2, 0x4C, 0x01, 0}); // clear, end
    }
    g.push_back(';');
    PictureDecoder::Header header;
    ASSERT_TRUE(PictureDecoder::ReadHeader(g.data(), g.size(), header));
    EXPECT_EQ(header.frames, 5);
    EXPECT_TRUE(PictureDecoder::FitsBudget(header));
    EXPECT_FALSE(PictureDecoder::AnimationFitsBudget(header));

    CAutoRefPtr<IRenderFactory> factory;
    ASSERT_EQ(CreateRenderFactory(&factory), S_OK);
    std::vector<GifFrame> frames;
    ASSERT_EQ(factory->LoadGifFromMemory(frames, g.data(), g.size()), S_OK);
    EXPECT_EQ(frames.size(), 1u);
}

namespace
{
struct FrameSpec
{
    int x, y, w, h, codeSize;
};

// A GIF with no colour table whose frames hold no data (all pixels 0): only their sizes, places
// and code sizes say anything.
Bytes ScreenGif(int screenW, int screenH, std::initializer_list<FrameSpec> frames)
{
    Bytes g;
    Add(g, "GIF89a", 6);
    Le16(g, static_cast<uint32_t>(screenW));
    Le16(g, static_cast<uint32_t>(screenH));
    Add(g, {0, 0, 0});
    for (const FrameSpec& f : frames)
    {
        g.push_back(',');
        for (int v : {f.x, f.y, f.w, f.h})
            Le16(g, static_cast<uint32_t>(v));
        Add(g, {0, f.codeSize, 0});
    }
    g.push_back(';');
    return g;
}
} // namespace

TEST(PictureBudget, AnAnimationIsLaidOnItsLogicalScreenAndAllItsFramesStayWithinTheBudget)
{
    // A first frame the reader refuses once sized the budget (1 x 1 here) while the canvas was
    // made from the next frame: 50 bytes gave 2 frames of 4096 x 4096, 122 bytes 8.
    const FrameSpec refused0{0, 0, 1, 1, 0}, refused12{0, 0, 1, 1, 12}, screen{0, 0, 4096, 4096, 2};
    const struct
    {
        const char* name;
        Bytes bytes;
        long long frames;        // as the header walk counts them
        long long stillW, stillH; // the first of them
        int animated;            // frames of the animation, 0: none (shown as a still)
        int canvasW, canvasH;
    } cases[] = {
        {"code size 0 first, then 2 screens", ScreenGif(4096, 4096, {refused0, screen, screen}), 2, 4096, 4096, 0, 0, 0},
        {"code size 12 first, then 8 screens",
         ScreenGif(4096, 4096, {refused12, screen, screen, screen, screen, screen, screen, screen, screen}), 8, 4096,
         4096, 0, 0, 0},
        {"code size 0 first, then 2 frames smaller than the screen",
         ScreenGif(64, 48, {refused0, {8, 8, 16, 16, 2}, {40, 30, 16, 16, 2}}), 2, 16, 16, 2, 64, 48},
        {"a frame wider than the screen is no frame", ScreenGif(16, 16, {{0, 0, 32, 8, 2}, {0, 0, 16, 16, 2}}), 1, 16,
         16, 1, 16, 16},
        {"a frame higher than the screen is no frame", ScreenGif(16, 16, {{0, 0, 16, 16, 2}, {0, 0, 8, 17, 2}}), 1, 16,
         16, 1, 16, 16},
        {"an empty frame is no frame", ScreenGif(4, 4, {{0, 0, 0, 4, 2}, {0, 0, 4, 4, 2}}), 1, 4, 4, 1, 4, 4},
        // Each frame is kept as a whole screen, however small it is itself.
        {"4 quarter frames of a 4096 x 4096 screen",
         ScreenGif(4096, 4096, {{0, 0, 2048, 2048, 2}, {2048, 0, 2048, 2048, 2}, {0, 2048, 2048, 2048, 2},
                                {2048, 2048, 2048, 2048, 2}}),
         4, 2048, 2048, 0, 0, 0},
        {"a screen of 0 x 0 holds no frame", ScreenGif(0, 0, {{0, 0, 4, 4, 2}}), 0, 0, 0, 0, 0, 0},
    };
    EXPECT_EQ(cases[0].bytes.size(), 50u);
    EXPECT_EQ(cases[1].bytes.size(), 122u);
    SdlAllocations watch;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SdlAllocations::Reset();
        PictureDecoder::Header header;
        ASSERT_EQ(PictureDecoder::ReadHeader(c.bytes.data(), c.bytes.size(), header), c.frames > 0);
        EXPECT_EQ(header.frames, c.frames);
        EXPECT_EQ(header.width, c.stillW);
        EXPECT_EQ(header.height, c.stillH);
        IMG_Animation* anim = PictureDecoder::DecodeAnimation(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(PictureDecoder::AnimationFitsBudget(header), anim != nullptr);
        if (c.animated == 0)
        {
            EXPECT_EQ(anim, nullptr);
            EXPECT_LT(SdlAllocations::Largest(), size_t{1} << 20) << "nothing decoded for an animation past the budget";
        }
        else
        {
            ASSERT_NE(anim, nullptr);
            EXPECT_EQ(anim->count, c.animated);
            EXPECT_EQ(anim->w, c.canvasW);
            EXPECT_EQ(anim->h, c.canvasH);
            for (int i = 0; i < anim->count; ++i)
            {
                EXPECT_EQ(anim->frames[i]->w, c.canvasW);
                EXPECT_EQ(anim->frames[i]->h, c.canvasH);
            }
        }
        if (anim)
            IMG_FreeAnimation(anim);
    }
}

namespace
{
// A GIF of a w x h screen and `frames` empty frames covering it (no colour table, no data):
// 12 bytes a frame.
Bytes EmptyFrames(int w, int h, long long frames)
{
    Bytes g;
    Add(g, "GIF89a", 6);
    Le16(g, static_cast<uint32_t>(w));
    Le16(g, static_cast<uint32_t>(h));
    Add(g, {0, 0, 0});
    const Bytes frame = [&]
    {
        Bytes f{','};
        for (int v : {0, 0, w, h})
            Le16(f, static_cast<uint32_t>(v));
        Add(f, {0, 2, 0});
        return f;
    }();
    g.reserve(g.size() + frame.size() * static_cast<size_t>(frames) + 1);
    for (long long i = 0; i < frames; ++i)
        g.insert(g.end(), frame.begin(), frame.end());
    g.push_back(';');
    return g;
}
} // namespace

TEST(PictureBudget, EachFrameCountsWithWhatItHoldsBesideItsPixels)
{
    // The budget once counted pixels only: a million empty frames of one pixel (a 12 MB file)
    // held 1.5 GB as a skin, and 4096 frames of 64 x 64 were within it.
    using PictureDecoder::kFrameOverheadBytes;
    using PictureDecoder::kMaxAnimationBytes;
    const long long onePixelFrames = kMaxAnimationBytes / (4 + kFrameOverheadBytes);
    const long long smallFrames = kMaxAnimationBytes / (64 * 64 * 4 + kFrameOverheadBytes);
    const struct
    {
        const char* name;
        int w, h;
        long long frames;
        bool animated; // else shown as a still: its first frame
    } cases[] = {
        {"a million frames of a 1 x 1 screen", 1, 1, 1000000, false},
        {"as many 1 x 1 frames as the budget holds", 1, 1, onePixelFrames, true},
        {"one 1 x 1 frame more", 1, 1, onePixelFrames + 1, false},
        {"as many 64 x 64 frames as the budget holds", 64, 64, smallFrames, true},
        {"4096 frames of 64 x 64, 16 megapixels", 64, 64, 4096, false},
        {"4 frames of 2048 x 2048, 16 megapixels", 2048, 2048, 4, false},
    };
    EXPECT_EQ(EmptyFrames(1, 1, 1000000).size(), 12000014u);
    CAutoRefPtr<IRenderFactory> factory;
    ASSERT_EQ(CreateRenderFactory(&factory), S_OK);
    SdlAllocations watch;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Bytes g = EmptyFrames(c.w, c.h, c.frames);
        PictureDecoder::Header header;
        ASSERT_TRUE(PictureDecoder::ReadHeader(g.data(), g.size(), header));
        EXPECT_EQ(header.frames, c.frames);
        // Past this point a refused animation would be decoded whole.
        ASSERT_EQ(PictureDecoder::AnimationFitsBudget(header), c.animated);
        SdlAllocations::Reset();
        if (c.animated)
        {
            IMG_Animation* anim = PictureDecoder::DecodeAnimation(g.data(), g.size());
            ASSERT_NE(anim, nullptr);
            EXPECT_EQ(anim->count, c.frames);
            IMG_FreeAnimation(anim);
            continue;
        }
        EXPECT_EQ(PictureDecoder::DecodeAnimation(g.data(), g.size()), nullptr);
        std::vector<GifFrame> frames;
        ASSERT_EQ(factory->LoadGifFromMemory(frames, g.data(), g.size()), S_OK);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].bitmap->Size(), CSize(c.w, c.h));
        EXPECT_LT(SdlAllocations::Count(), 100u) << "allocations of SDL for one still frame";
    }
}

namespace
{
// One frame of a GIF with a 4-colour table: its graphic control, descriptor and indices, written
// without compression (a clear code before every two pixels keeps the codes at three bits).
void AddFrame(Bytes& g, int x, int y, int w, int h, const std::vector<int>& pixels, int disposal, int transparent)
{
    Add(g, {0x21, 0xF9, 4, disposal << 2 | (transparent >= 0 ? 1 : 0), 5, 0, transparent >= 0 ? transparent : 0, 0, ','});
    for (int v : {x, y, w, h})
        Le16(g, static_cast<uint32_t>(v));
    g.push_back(0);
    Bytes data;
    uint32_t acc = 0;
    int bits = 0;
    auto put = [&](int code)
    {
        acc |= static_cast<uint32_t>(code) << bits;
        for (bits += 3; bits >= 8; bits -= 8, acc >>= 8)
            data.push_back(static_cast<BYTE>(acc));
    };
    for (size_t i = 0; i < pixels.size(); ++i)
    {
        if (i % 2 == 0)
            put(4);
        put(pixels[i]);
    }
    put(5);
    if (bits > 0)
        data.push_back(static_cast<BYTE>(acc));
    Add(g, {2, static_cast<int>(data.size())});
    g.insert(g.end(), data.begin(), data.end());
    g.push_back(0);
}
} // namespace

TEST(PictureBudget, AnimationFramesAreLaidOverTheOnesBeforeAsTheirDisposalSays)
{
    // A 4 x 4 screen: red throughout; green top left, then cleared (restore to background);
    // blue bottom right, then put back as before it (restore to previous); white at (0, 3) with
    // a transparent pixel beside it.
    Bytes g;
    Add(g, "GIF89a", 6);
    Le16(g, 4);
    Le16(g, 4);
    Add(g, {0x81, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
    AddFrame(g, 0, 0, 4, 4, std::vector<int>(16, 0), 1, 3);
    AddFrame(g, 0, 0, 2, 2, {1, 1, 1, 1}, 2, -1);
    AddFrame(g, 2, 2, 2, 2, {2, 2, 2, 2}, 3, -1);
    AddFrame(g, 0, 3, 2, 1, {3, 0}, 1, 0);
    g.push_back(';');

    const char* const expected[] = {"RRRR"
                                    "RRRR"
                                    "RRRR"
                                    "RRRR",
                                    "GGRR"
                                    "GGRR"
                                    "RRRR"
                                    "RRRR",
                                    "..RR"
                                    "..RR"
                                    "RRBB"
                                    "RRBB",
                                    "..RR"
                                    "..RR"
                                    "RRRR"
                                    "WRRR"};
    IMG_Animation* anim = PictureDecoder::DecodeAnimation(g.data(), g.size());
    ASSERT_NE(anim, nullptr);
    ASSERT_EQ(anim->count, 4);
    for (int i = 0; i < anim->count; ++i)
    {
        SCOPED_TRACE("frame " + std::to_string(i));
        SDL_Surface* f = anim->frames[i];
        ASSERT_EQ(f->w, 4);
        ASSERT_EQ(f->h, 4);
        EXPECT_EQ(anim->delays[i], 50);
        std::string seen;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
            {
                Uint32 px;
                std::memcpy(&px, static_cast<const BYTE*>(f->pixels) + y * f->pitch + x * 4, 4);
                Uint8 r, gr, b, a;
                SDL_GetRGBA(px, f->format, &r, &gr, &b, &a);
                const uint32_t rgba = static_cast<uint32_t>(r) << 24 | gr << 16 | b << 8 | a;
                seen += rgba == 0xFF0000FF   ? 'R'
                        : rgba == 0x00FF00FF ? 'G'
                        : rgba == 0x0000FFFF ? 'B'
                        : rgba == 0xFFFFFFFF ? 'W'
                        : a == 0             ? '.'
                                             : '?';
            }
        EXPECT_EQ(seen, expected[i]);
    }
    IMG_FreeAnimation(anim);
}

TEST(PictureBudget, BytesAfterAFramesPixelsNeverBecomeAFrameOfTheirOwn)
{
    // Two frames of 4 x 4; after the first one's pixels its data goes on with bytes that read as
    // a frame of 65535 x 65535 to a decoder that stops reading where the pixels end.
    Bytes g = TestPictures::MakeGif({Bytes(16, 0), Bytes(16, 2)}, {10, 10});
    const size_t firstEnd = [&]
    {
        size_t pos = 0;
        for (int seen = 0; pos < g.size(); ++pos)
            if (g[pos] == 0x2C && ++seen == 1)
                break;
        pos += 11;               // descriptor and code size
        return pos + 1 + g[pos]; // past the one data block
    }();
    const Bytes phantom{14, ',', 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 2, 1, 0, 0};
    g.insert(g.begin() + static_cast<long>(firstEnd), phantom.begin(), phantom.end());

    CAutoRefPtr<IRenderFactory> factory;
    ASSERT_EQ(CreateRenderFactory(&factory), S_OK);
    SdlAllocations watch;
    std::vector<GifFrame> frames;
    ASSERT_EQ(factory->LoadGifFromMemory(frames, g.data(), g.size()), S_OK);
    EXPECT_EQ(frames.size(), 2u);
    EXPECT_LT(SdlAllocations::Largest(), size_t{1} << 20);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().bitmap->GetPixel(1, 1), 0xFFFF0000u) << "the second frame, blue";
}

namespace
{
// A GIF of one frame of 8-bit indices (a table of 1 << minBits grey levels), LZW-compressed as
// encoders do: codes grow to 12 bits, the table starts again when full, and runs give codes that
// are used in the step that defines them. Interlaced: the rows are stored in the four passes.
Bytes CompressedGif(int w, int h, const Bytes& pixels, int minBits, bool interlaced)
{
    Bytes g;
    Add(g, "GIF89a", 6);
    Le16(g, static_cast<uint32_t>(w));
    Le16(g, static_cast<uint32_t>(h));
    g.push_back(static_cast<BYTE>(0x80 | (minBits - 1)));
    Add(g, {0, 0});
    for (int i = 0; i < (1 << minBits); ++i)
        Add(g, {i * 255 >> minBits, i, 255 - i});
    g.push_back(',');
    Add(g, {0, 0, 0, 0});
    Le16(g, static_cast<uint32_t>(w));
    Le16(g, static_cast<uint32_t>(h));
    g.push_back(interlaced ? 0x40 : 0);
    g.push_back(static_cast<BYTE>(minBits));

    Bytes stored;
    if (interlaced)
        for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
            for (int y = start; y < h; y += step)
                stored.insert(stored.end(), pixels.begin() + y * w, pixels.begin() + (y + 1) * w);
    else
        stored = pixels;

    Bytes data;
    uint32_t acc = 0;
    int bits = 0;
    const int clear = 1 << minBits;
    std::map<std::pair<int, BYTE>, int> table;
    int next = clear + 2;
    auto put = [&](int code)
    {
        int width = minBits + 1;
        while (width < 12 && next > (1 << width))
            ++width;
        acc |= static_cast<uint32_t>(code) << bits;
        for (bits += width; bits >= 8; bits -= 8, acc >>= 8)
            data.push_back(static_cast<BYTE>(acc));
    };
    put(clear);
    int prefix = stored[0];
    for (size_t i = 1; i < stored.size(); ++i)
    {
        const auto found = table.find({prefix, stored[i]});
        if (found != table.end())
        {
            prefix = found->second;
            continue;
        }
        put(prefix);
        if (next < 4096)
            table[{prefix, stored[i]}] = next++;
        else
        {
            put(clear);
            table.clear();
            next = clear + 2;
        }
        prefix = stored[i];
    }
    put(prefix);
    put(clear + 1);
    if (bits > 0)
        data.push_back(static_cast<BYTE>(acc));
    for (size_t at = 0; at < data.size(); at += 255)
    {
        const size_t n = std::min<size_t>(255, data.size() - at);
        g.push_back(static_cast<BYTE>(n));
        g.insert(g.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
    }
    Add(g, {0, ';'});
    return g;
}
} // namespace

TEST(PictureBudget, GifFramesDecodeTheirCompressedIndicesRowByRowOrInterlaced)
{
    // Runs of one index and stretches of noise: the table fills and starts again.
    const int w = 97, h = 83;
    Bytes pixels(static_cast<size_t>(w * h));
    uint32_t seed = 12345;
    for (size_t i = 0; i < pixels.size(); ++i)
    {
        seed = seed * 1103515245u + 12345u;
        pixels[i] = (i / 300) % 3 == 0 ? static_cast<BYTE>((i / 40) % 16) : static_cast<BYTE>((seed >> 16) % 16);
    }
    for (const bool interlaced : {false, true})
    {
        SCOPED_TRACE(interlaced ? "interlaced" : "row by row");
        const Bytes g = CompressedGif(w, h, pixels, 4, interlaced);
        SDL_Surface* s = PictureDecoder::Decode(g.data(), g.size());
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->w, w);
        ASSERT_EQ(s->h, h);
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                wrong += static_cast<const BYTE*>(s->pixels)[y * s->pitch + x] != pixels[static_cast<size_t>(y * w + x)];
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(s->format->palette->colors[15].g, 15);
        SDL_FreeSurface(s);
    }
}

TEST(PictureBudget, GifCodesThatMakeTheirTableCircularEndTheFrameInsteadOfOverrunningIt)
{
    // 41 bytes whose codes 6 and 7 each name the other as their prefix: a decoder that follows
    // the chain writes past its stack (SDL2_image's frees a wild pointer, or crashes).
    const Bytes g{'G', 'I', 'F', '8', '9', 'a', 4,    0,    4, 0, 0xF1, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0,
                  255, 255, 255, 255, ',', 0, 0, 0, 0, 4, 0, 4, 0, 0, 2, 2, 0xBC, 0x61, 0, ';'};
    CAutoRefPtr<IRenderFactory> factory;
    ASSERT_EQ(CreateRenderFactory(&factory), S_OK);
    CAutoRefPtr<IBitmap> bmp;
    ASSERT_EQ(factory->LoadBitmapFromMemory(&bmp, g.data(), g.size()), S_OK);
    EXPECT_EQ(bmp->Width(), 4u);
    std::vector<GifFrame> frames;
    ASSERT_EQ(factory->LoadGifFromMemory(frames, g.data(), g.size()), S_OK);
    EXPECT_EQ(frames.size(), 1u);
    EXPECT_NE(Gdiplus::Bitmap::FromMemory(g.data(), g.size()), nullptr);
}

TEST(PictureBudget, APngWhoseChunksRunPastItsBytesIsRefusedInsteadOfReadForEver)
{
    // The decoder is handed the same stale bytes again past the end, so a chunk that claims more
    // than is there repeats for ever; a whole picture cut short is refused with it.
    Bytes endless = PngOfZeros(12, 8);
    const size_t afterHeader = 8 + 25;
    const Bytes phys{0x00, 0x67, 0x69, 0x6D, 'p', 'H', 'Y', 's', 0, 0, 0, 1, 0, 0, 0, 1, 0};
    endless.insert(endless.begin() + static_cast<long>(afterHeader), phys.begin(), phys.end());
    Bytes cut = PngOfZeros(12, 8);
    cut.resize(cut.size() - 6);
    for (const Bytes& png : {endless, cut})
    {
        PictureDecoder::Header header;
        ASSERT_TRUE(PictureDecoder::ReadHeader(png.data(), png.size(), header));
        EXPECT_EQ(PictureDecoder::Decode(png.data(), png.size()), nullptr);
    }
    const Bytes whole = PngOfZeros(12, 8);
    SDL_Surface* s = PictureDecoder::Decode(whole.data(), whole.size());
    ASSERT_NE(s, nullptr);
    SDL_FreeSurface(s);
}
