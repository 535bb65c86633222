/*
 * Carries pixels between GDI+ and kit bitmaps by locking, copying row by row and unlocking, in
 * premultiplied ARGB except where GdiplusBitmapFromPixels takes the caller's format.
 * LoadBitmapFromMemory decodes and passes the result to GdiplusToBitmap; MakeCircleImage goes the
 * same way, crops in the kit and returns through CopyKitPixels. Saving leads from the extension to
 * a MIME type and from there to an encoder. Failures end in null or false, and the smart pointers
 * release whatever was made so far.
 */
#include "utility/GdiplusHelpers.h"

#include "platform/soui/render/IRenderFactory.h"
#include "platform/soui/render/SBitmap.h"
#include "platform/soui/render/SImageOps.h"
#include "platform/soui/res/SUiContext.h"

#include <cstring>
#include <cwchar>

namespace
{
// A new, uninitialised kit bitmap from the application's render factory, or the drawing back
// end's own when no application runs (tools, tests).
SOUI::CAutoRefPtr<SOUI::IBitmap> NewKitBitmap()
{
    SOUI::CAutoRefPtr<SOUI::IBitmap> bmp;
    if (SOUI::IRenderFactory* factory = SOUI::SUiContext::Get().RenderFactory())
    {
        if (SUCCEEDED(factory->CreateBitmap(&bmp)))
            return bmp;
        // A factory that fails gives null; the back end's own bitmap stands in only when there is
        // no factory.
        return nullptr;
    }
    return SOUI::MakeRef<SOUI::SBitmap>();
}

// The kit bitmap's premultiplied rows (width * 4 bytes each) into a new premultiplied bitmap.
GdiplusBitmapPtr CopyKitPixels(SOUI::IBitmap* bitmap)
{
    const int w = static_cast<int>(bitmap->Width()), h = static_cast<int>(bitmap->Height());
    auto out = std::make_unique<Gdiplus::Bitmap>(w, h, Gdiplus::PixelFormat32bppPARGB);
    if (out->GetLastStatus() != Gdiplus::Ok)
        return nullptr;
    Gdiplus::Rect rc{0, 0, w, h};
    Gdiplus::BitmapData data;
    if (out->LockBits(&rc, Gdiplus::ImageLockModeWrite, Gdiplus::PixelFormat32bppPARGB, &data) != Gdiplus::Ok)
        return nullptr;
    const auto* src = static_cast<const BYTE*>(bitmap->GetPixelBits());
    // The kit's rows are packed, while the locked rows lie Stride bytes apart, so the two sides
    // step separately.
    for (int y = 0; y < h; ++y)
        std::memcpy(static_cast<BYTE*>(data.Scan0) + static_cast<size_t>(y) * data.Stride,
                    src + static_cast<size_t>(y) * w * 4, static_cast<size_t>(w) * 4);
    // Unlocking is what commits the written pixels, so a failure here discards the bitmap.
    if (out->UnlockBits(&data) != Gdiplus::Ok)
        return nullptr;
    return out;
}
} // namespace

bool GetMimeTypeFromPath(const wchar_t* path, wchar_t* buffer, size_t capacity)
{
    if (!path || !buffer || capacity == 0)
        return false;
    const wchar_t* dot = std::wcsrchr(path, L'.');
    if (!dot)
        return false;
    const std::wstring ext = dot;
    const std::wstring mime = (ext == L".jpg" || ext == L".jpeg") ? L"image/jpeg" : L"image/" + ext.substr(1);
    // The terminator needs room too: image/png has 9 characters and takes a capacity of 10.
    if (mime.size() + 1 > capacity)
        return false;
    std::wmemcpy(buffer, mime.c_str(), mime.size() + 1);
    return true;
}

bool GetEncoderClsid(const wchar_t* mimeType, CLSID* clsid)
{
    if (!mimeType || !clsid)
        return false;
    // The first encoder with this type wins; clsid is written only on a match.
    for (const auto& codec : Gdiplus::GetImageEncoders())
        if (codec.MimeType == mimeType)
        {
            *clsid = codec.Clsid;
            return true;
        }
    return false;
}

bool SaveImageFile(Gdiplus::Bitmap* image, const wchar_t* path, UINT quality)
{
    if (!image || !path)
        return false;
    // Room for 49 characters and the terminator; after image/ that leaves 43 for the extension,
    // and a longer one fails the save.
    wchar_t mime[50];
    CLSID clsid;
    if (!GetMimeTypeFromPath(path, mime, 50) || !GetEncoderClsid(mime, &clsid))
        return false;
    // The parameter holds only the address of the value, which therefore has to live until Save
    // returns and have the width of the declared Long type.
    ULONG value = quality;
    Gdiplus::EncoderParameters params;
    params.Count = 1;
    params.Parameter[0].Guid = Gdiplus::EncoderQuality;
    params.Parameter[0].NumberOfValues = 1;
    params.Parameter[0].Type = Gdiplus::EncoderParameterValueTypeLong;
    params.Parameter[0].Value = &value;
    return image->Save(path, &clsid, &params) == Gdiplus::Ok;
}

GdiplusBitmapPtr ImageFromMemory(const void* data, size_t size)
{
    return Gdiplus::Bitmap::FromMemory(data, size);
}

SOUI::CAutoRefPtr<SOUI::IBitmap> LoadBitmapFromMemory(const void* data, size_t size)
{
    GdiplusBitmapPtr image = ImageFromMemory(data, size);
    if (!image)
        return nullptr;
    return GdiplusToBitmap(image.get());
}

GdiplusBitmapPtr MakeCircleImage(Gdiplus::Bitmap* image)
{
    if (!image)
        return nullptr;
    SOUI::CAutoRefPtr<SOUI::IBitmap> kit = GdiplusToBitmap(image);
    if (!kit)
        return nullptr;
    SOUI::CAutoRefPtr<SOUI::IBitmap> round;
    // The SOUI qualifier picks the kit's crop, not this function again.
    if (FAILED(SOUI::MakeCircleImage(kit, &round)))
        return nullptr;
    return CopyKitPixels(round);
}

GdiplusBitmapPtr BitmapToGdiplus(SOUI::IBitmap* bitmap)
{
    // CopyKitPixels checks neither the size nor the pixel pointer, so a bitmap without pixels is
    // turned away here.
    if (!bitmap || bitmap->Width() == 0 || bitmap->Height() == 0 || !bitmap->GetPixelBits())
        return nullptr;
    return CopyKitPixels(bitmap);
}

SOUI::CAutoRefPtr<SOUI::IBitmap> GdiplusToBitmap(Gdiplus::Bitmap* image)
{
    if (!image || image->GetLastStatus() != Gdiplus::Ok)
        return nullptr;
    const int w = static_cast<int>(image->GetWidth()), h = static_cast<int>(image->GetHeight());
    Gdiplus::Rect rc{0, 0, w, h};
    Gdiplus::BitmapData data;
    // The kit holds premultiplied pixels: lock in that format whatever the image's own.
    if (image->LockBits(&rc, Gdiplus::ImageLockModeRead, Gdiplus::PixelFormat32bppPARGB, &data) !=
        Gdiplus::Ok)
        return nullptr;
    // A packed copy, as BitmapFromPixels expects rows without padding. The cast comes first to
    // keep the product out of int: 30000 x 30000 x 4 is 3.6 billion, beyond its range.
    std::vector<BYTE> rows(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        std::memcpy(rows.data() + static_cast<size_t>(y) * w * 4,
                    static_cast<const BYTE*>(data.Scan0) + static_cast<size_t>(y) * data.Stride,
                    static_cast<size_t>(w) * 4);
    // The pixels are already copied and a read lock writes nothing back, so the result does not
    // matter.
    image->UnlockBits(&data);
    return BitmapFromPixels(rows.data(), w, h);
}

SOUI::CAutoRefPtr<SOUI::IBitmap> BitmapFromPixels(const void* pixels, int width, int height)
{
    SOUI::CAutoRefPtr<SOUI::IBitmap> bmp = NewKitBitmap();
    if (!bmp || FAILED(bmp->Init(width, height, pixels)))
        return nullptr;
    return bmp;
}

GdiplusBitmapPtr GdiplusBitmapFromPixels(const void* pixels, int width, int height,
                                         Gdiplus::PixelFormat format)
{
    if (!pixels)
        return nullptr;
    auto out = std::make_unique<Gdiplus::Bitmap>(width, height, format);
    if (out->GetLastStatus() != Gdiplus::Ok)
        return nullptr;
    Gdiplus::Rect rc{0, 0, width, height};
    Gdiplus::BitmapData data;
    // Locking in the bitmap's own format lets the bytes go in unconverted.
    if (out->LockBits(&rc, Gdiplus::ImageLockModeWrite, format, &data) != Gdiplus::Ok)
        return nullptr;
    // Five pixels of 24 bits take 5 * 24 / 8 = 15 bytes in the source, while GDI+ pads the row to
    // 16; hence rowBytes on one side and Stride on the other.
    const size_t rowBytes = static_cast<size_t>(width) * Gdiplus::GetPixelFormatSize(format) / 8;
    for (int y = 0; y < height; ++y)
        std::memcpy(static_cast<BYTE*>(data.Scan0) + static_cast<size_t>(y) * data.Stride,
                    static_cast<const BYTE*>(pixels) + static_cast<size_t>(y) * rowBytes, rowBytes);
    if (out->UnlockBits(&data) != Gdiplus::Ok)
        return nullptr;
    return out;
}
