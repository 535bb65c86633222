#pragma once
// A GDI+ style bitmap: pixels in memory in one of three formats, reached through LockBits with
// the format's row stride, decoded from file bytes by SDL2_image and saved by an encoder chosen
// by MIME type (PNG, JPEG with its quality, BMP).
#include "platform/win/Guid.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Gdiplus
{
enum Status
{
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    WrongState = 8,
    FileNotFound = 10,
    UnknownImageFormat = 13,
};

using PixelFormat = int;
constexpr PixelFormat PixelFormat24bppRGB = 0x00021808;
constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;
constexpr PixelFormat PixelFormat32bppPARGB = 0x000E200B;
// Bits per pixel are kept in bits 8..15 of the format value.
constexpr UINT GetPixelFormatSize(PixelFormat format)
{
    return (static_cast<UINT>(format) >> 8) & 0xFF;
}

enum ImageLockMode
{
    ImageLockModeRead = 1,
    ImageLockModeWrite = 2,
};

struct Rect
{
    int X = 0, Y = 0, Width = 0, Height = 0;
};

struct BitmapData
{
    UINT Width = 0;
    UINT Height = 0;
    int Stride = 0;
    int PixelFormat = 0; // a Gdiplus::PixelFormat value
    void* Scan0 = nullptr;
    UINT_PTR Reserved = 0;
};

struct EncoderParameter
{
    GUID Guid;
    ULONG NumberOfValues = 0;
    ULONG Type = 0;
    void* Value = nullptr;
};
struct EncoderParameters
{
    UINT Count = 0;
    EncoderParameter Parameter[1];
};
constexpr ULONG EncoderParameterValueTypeLong = 4;
// The quality parameter {1D5BE4B5-FA4A-452D-9CDD-5DB35105E7EB}.
constexpr GUID EncoderQuality{0x1D5BE4B5, 0xFA4A, 0x452D, {0x9C, 0xDD, 0x5D, 0xB3, 0x51, 0x05, 0xE7, 0xEB}};

struct ImageCodecInfo
{
    CLSID Clsid;
    std::wstring MimeType;
};
// The encoders on offer: image/png, image/jpeg and image/bmp.
const std::vector<ImageCodecInfo>& GetImageEncoders();

class Bitmap
{
public:
    Bitmap(int width, int height, PixelFormat format);
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    // A picture file's bytes (PNG, JPEG, BMP, GIF) as 32-bit ARGB; null when they are none.
    static std::unique_ptr<Bitmap> FromMemory(const void* data, size_t size);

    // Ok only when the constructor's size and format were usable.
    Status GetLastStatus() const { return m_status; }
    UINT GetWidth() const { return m_width; }
    UINT GetHeight() const { return m_height; }
    PixelFormat GetPixelFormat() const { return m_format; }

    // The rectangle's pixels in the asked format: the bitmap's own rows when the format is its
    // own, else a converted copy written back on UnlockBits when locked for writing. One lock at
    // a time.
    Status LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* data);
    Status UnlockBits(BitmapData* data);

    // Writes the file with the encoder named by clsid; only the quality parameter is read (JPEG).
    Status Save(const std::wstring& path, const CLSID* clsid, const EncoderParameters* params = nullptr);

    // One pixel as straight 0xAARRGGBB.
    uint32_t GetPixel(int x, int y) const;

private:
    int StrideOf(PixelFormat format, int width) const;
    uint32_t ReadArgb(const BYTE* row, int x, PixelFormat format) const;
    void WriteArgb(BYTE* row, int x, PixelFormat format, uint32_t argb) const;

    Status m_status = Ok;
    UINT m_width = 0;
    UINT m_height = 0;
    PixelFormat m_format = PixelFormat32bppARGB;
    int m_stride = 0;
    std::vector<BYTE> m_bits;
    bool m_locked = false;
    Rect m_lockRect;
    UINT m_lockFlags = 0;
    std::vector<BYTE> m_lockCopy; // a converted copy while locked in another format
};
} // namespace Gdiplus
