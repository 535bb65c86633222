/*
 * Holds an image as rows of bytes in one vector and converts between three pixel formats, with
 * straight 0xAARRGGBB as the common form in between. ReadArgb and WriteArgb are the two ends of
 * that path; GetPixel reads through it, as do Save and converting locks. LockBits hands out either
 * the rows themselves or a converted copy, which UnlockBits writes back if it was locked for
 * writing, so the two calls must come in pairs. GetPixel, LockBits and Save test m_status first,
 * since a refused bitmap has no pixels.
 */
#include "platform/win/GdiplusBitmap.h"

#include "platform/win/PictureDecoder.h"
#include "platform/win/PlatformText.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <cstring>
#include <limits>

namespace Gdiplus
{
namespace
{
// Our own encoder ids; only their identity matters.
constexpr CLSID kPngEncoder{0x7C2F9A01, 0x51D3, 0x4B6E, {0x8A, 0x10, 0x3E, 0x5B, 0x21, 0x90, 0x00, 0x01}};
constexpr CLSID kJpegEncoder{0x7C2F9A01, 0x51D3, 0x4B6E, {0x8A, 0x10, 0x3E, 0x5B, 0x21, 0x90, 0x00, 0x02}};
constexpr CLSID kBmpEncoder{0x7C2F9A01, 0x51D3, 0x4B6E, {0x8A, 0x10, 0x3E, 0x5B, 0x21, 0x90, 0x00, 0x03}};

bool KnownFormat(PixelFormat format)
{
    return format == PixelFormat24bppRGB || format == PixelFormat32bppARGB || format == PixelFormat32bppPARGB;
}

// Scales each colour by alpha, rounding to the nearest: 200 at alpha 128 gives (25600 + 127) / 255
// = 100. At alpha 0 the colour is lost for good.
uint32_t Premultiply(uint32_t argb)
{
    const uint32_t a = argb >> 24;
    if (a == 255)
        return argb;
    if (a == 0)
        return 0;
    auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
    return (a << 24) | (mul((argb >> 16) & 0xFF) << 16) | (mul((argb >> 8) & 0xFF) << 8) | mul(argb & 0xFF);
}

// Undoes Premultiply up to rounding: 100 at alpha 128 gives (25500 + 64) / 128 = 199, not the 200
// it came from. Alpha 0 returns early, as it would divide by zero.
uint32_t Unpremultiply(uint32_t pargb)
{
    const uint32_t a = pargb >> 24;
    if (a == 255)
        return pargb;
    if (a == 0)
        return 0;
    auto div = [a](uint32_t c)
    {
        const uint32_t v = (c * 255 + a / 2) / a;
        // A colour above its alpha isn't valid premultiplied data: 200 at alpha 100 gives 510,
        // which would spill into the next channel without the cap.
        return v > 255 ? 255u : v;
    };
    return (a << 24) | (div((pargb >> 16) & 0xFF) << 16) | (div((pargb >> 8) & 0xFF) << 8) |
           div(pargb & 0xFF);
}
} // namespace

const std::vector<ImageCodecInfo>& GetImageEncoders()
{
    static const std::vector<ImageCodecInfo> encoders{
        {kBmpEncoder, L"image/bmp"},
        {kJpegEncoder, L"image/jpeg"},
        {kPngEncoder, L"image/png"},
    };
    return encoders;
}

Bitmap::Bitmap(int width, int height, PixelFormat format)
{
    // The limit keeps the int arithmetic in StrideOf in range: 65535 pixels of 32 bits are 2097120
    // bits.
    if (width <= 0 || height <= 0 || !KnownFormat(format) || width > 65535 || height > 65535)
    {
        m_status = InvalidParameter;
        return;
    }
    m_width = static_cast<UINT>(width);
    m_height = static_cast<UINT>(height);
    m_format = format;
    m_stride = StrideOf(format, width);
    m_bits.assign(static_cast<size_t>(m_stride) * m_height, 0);
}

// Rounds a row's bytes up to a multiple of 4: 5 pixels of 24 bits take 15 bytes, and (15 + 3) & ~3
// = 16.
int Bitmap::StrideOf(PixelFormat format, int width) const
{
    // Rows start on 4-byte boundaries.
    return (width * static_cast<int>(GetPixelFormatSize(format)) / 8 + 3) & ~3;
}

std::unique_ptr<Bitmap> Bitmap::FromMemory(const void* data, size_t size)
{
    SDL_Surface* decoded = PictureDecoder::Decode(data, size);
    if (!decoded)
        return nullptr;
    // One fixed layout, whatever the decoder returned. It matches PixelFormat32bppARGB, so the
    // rows can be copied as they are.
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(decoded);
    if (!argb)
        return nullptr;
    auto bmp = std::make_unique<Bitmap>(argb->w, argb->h, PixelFormat32bppARGB);
    if (bmp->GetLastStatus() == Ok)
    {
        SDL_LockSurface(argb);
        // Copied row by row, as SDL's pitch may differ from the bitmap's stride.
        for (UINT y = 0; y < bmp->m_height; ++y)
            std::memcpy(bmp->m_bits.data() + static_cast<size_t>(y) * bmp->m_stride,
                        static_cast<const BYTE*>(argb->pixels) + static_cast<size_t>(y) * argb->pitch,
                        static_cast<size_t>(bmp->m_width) * 4);
        SDL_UnlockSurface(argb);
    }
    SDL_FreeSurface(argb);
    return bmp->GetLastStatus() == Ok ? std::move(bmp) : nullptr;
}

uint32_t Bitmap::ReadArgb(const BYTE* row, int x, PixelFormat format) const
{
    if (format == PixelFormat24bppRGB)
    {
        // Stored as blue, green, red with no alpha, so the pixel reads as opaque.
        const BYTE* p = row + x * 3;
        return 0xFF000000u | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
    }
    uint32_t v;
    std::memcpy(&v, row + x * 4, 4);
    return format == PixelFormat32bppPARGB ? Unpremultiply(v) : v;
}

void Bitmap::WriteArgb(BYTE* row, int x, PixelFormat format, uint32_t argb) const
{
    // Alpha is dropped, not blended: a half-transparent red is stored as full red.
    if (format == PixelFormat24bppRGB)
    {
        BYTE* p = row + x * 3;
        p[0] = static_cast<BYTE>(argb);
        p[1] = static_cast<BYTE>(argb >> 8);
        p[2] = static_cast<BYTE>(argb >> 16);
        return;
    }
    const uint32_t v = format == PixelFormat32bppPARGB ? Premultiply(argb) : argb;
    std::memcpy(row + x * 4, &v, 4);
}

uint32_t Bitmap::GetPixel(int x, int y) const
{
    if (m_status != Ok || x < 0 || y < 0 || x >= static_cast<int>(m_width) || y >= static_cast<int>(m_height))
        return 0;
    return ReadArgb(m_bits.data() + static_cast<size_t>(y) * m_stride, x, m_format);
}

Status Bitmap::LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* data)
{
    if (m_status != Ok)
        return m_status;
    if (!data || !KnownFormat(format) || (flags & (ImageLockModeRead | ImageLockModeWrite)) == 0)
        return InvalidParameter;
    if (m_locked)
        return WrongState;
    Rect r{0, 0, static_cast<int>(m_width), static_cast<int>(m_height)};
    if (rect)
        r = *rect;
    if (r.X < 0 || r.Y < 0 || r.Width <= 0 || r.Height <= 0 || r.X + r.Width > static_cast<int>(m_width) ||
        r.Y + r.Height > static_cast<int>(m_height))
        return InvalidParameter;
    data->Width = static_cast<UINT>(r.Width);
    data->Height = static_cast<UINT>(r.Height);
    data->PixelFormat = format;
    if (format == m_format)
    {
        // The caller works on the bitmap's own bytes, so its writes take effect at once, whatever
        // the flags. The stride stays that of the full row: with X 2, Y 1, 24 bits and a stride of
        // 16, Scan0 is 16 + 6 = 22 bytes in.
        data->Stride = m_stride;
        data->Scan0 = m_bits.data() + static_cast<size_t>(r.Y) * m_stride +
                      static_cast<size_t>(r.X) * GetPixelFormatSize(m_format) / 8;
    }
    else
    {
        const int stride = StrideOf(format, r.Width);
        m_lockCopy.assign(static_cast<size_t>(stride) * r.Height, 0);
        // Without the read flag the copy stays zero, and UnlockBits writes all of it back, so a
        // write-only caller must fill the whole rectangle.
        if (flags & ImageLockModeRead)
            for (int y = 0; y < r.Height; ++y)
            {
                const BYTE* src = m_bits.data() + static_cast<size_t>(r.Y + y) * m_stride;
                BYTE* dst = m_lockCopy.data() + static_cast<size_t>(y) * stride;
                for (int x = 0; x < r.Width; ++x)
                    WriteArgb(dst, x, format, ReadArgb(src, r.X + x, m_format));
            }
        data->Stride = stride;
        data->Scan0 = m_lockCopy.data();
    }
    m_locked = true;
    m_lockRect = r;
    m_lockFlags = flags;
    return Ok;
}

Status Bitmap::UnlockBits(BitmapData* data)
{
    if (!data)
        return InvalidParameter;
    if (!m_locked)
        return WrongState;
    // Relies on PixelFormat and Stride as LockBits set them, so the caller must pass that
    // BitmapData unchanged. A copy locked only for reading is thrown away.
    if (data->PixelFormat != m_format && (m_lockFlags & ImageLockModeWrite))
    {
        const Rect& r = m_lockRect;
        for (int y = 0; y < r.Height; ++y)
        {
            const BYTE* src = m_lockCopy.data() + static_cast<size_t>(y) * data->Stride;
            BYTE* dst = m_bits.data() + static_cast<size_t>(r.Y + y) * m_stride;
            for (int x = 0; x < r.Width; ++x)
                WriteArgb(dst, r.X + x, m_format, ReadArgb(src, x, data->PixelFormat));
        }
    }
    // The swap frees the memory, which clear() would keep. Scan0 of a converted lock is invalid
    // from here on.
    std::vector<BYTE>().swap(m_lockCopy);
    m_locked = false;
    return Ok;
}

// Reads m_bits, so changes made in a converted lock reach the file only after UnlockBits.
Status Bitmap::Save(const std::wstring& path, const CLSID* clsid, const EncoderParameters* params)
{
    if (m_status != Ok)
        return m_status;
    if (!clsid || path.empty())
        return InvalidParameter;
    if (*clsid != kPngEncoder && *clsid != kJpegEncoder && *clsid != kBmpEncoder)
        return UnknownImageFormat;
    int quality = 75;
    // Parameter has room for one entry, so just the first is looked at even when Count is larger.
    if (params)
        for (UINT i = 0; i < params->Count && i < 1; ++i)
        {
            const EncoderParameter& p = params->Parameter[i];
            if (p.Guid == EncoderQuality && p.NumberOfValues >= 1 && p.Value)
            {
                ULONG q = 0;
                // Value must point at a ULONG. Anything over 100 is capped, so 250 gives 100.
                std::memcpy(&q, p.Value, sizeof q);
                quality = q > 100 ? 100 : static_cast<int>(q);
            }
        }
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(
        0, static_cast<int>(m_width), static_cast<int>(m_height), 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface)
        return OutOfMemory;
    SDL_LockSurface(surface);
    for (UINT y = 0; y < m_height; ++y)
    {
        const BYTE* src = m_bits.data() + static_cast<size_t>(y) * m_stride;
        BYTE* dst = static_cast<BYTE*>(surface->pixels) + static_cast<size_t>(y) * surface->pitch;
        for (UINT x = 0; x < m_width; ++x)
        {
            // The surface takes straight alpha, so premultiplied pixels are converted back on the
            // way.
            const uint32_t v = ReadArgb(src, static_cast<int>(x), m_format);
            std::memcpy(dst + x * 4, &v, 4);
        }
    }
    SDL_UnlockSurface(surface);
    const std::string file = PlatformText::ToUtf8(path);
    int rc;
    if (*clsid == kPngEncoder)
        rc = IMG_SavePNG(surface, file.c_str());
    else if (*clsid == kJpegEncoder)
        rc = IMG_SaveJPG(surface, file.c_str(), quality);
    else
        rc = SDL_SaveBMP(surface, file.c_str());
    SDL_FreeSurface(surface);
    return rc == 0 ? Ok : GenericError;
}
} // namespace Gdiplus
