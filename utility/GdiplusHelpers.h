#pragma once
// Pictures between GDI+ bitmaps and the UI kit's bitmaps, decoding from memory, round crops and
// saving by the file's extension. Kit bitmaps hold premultiplied pixels; every conversion below
// converts, so a translucent pixel keeps its colour both ways.
#include "platform/soui/render/IBitmap.h"
#include "platform/win/GdiplusBitmap.h"

#include <memory>
#include <string>

using GdiplusBitmapPtr = std::unique_ptr<Gdiplus::Bitmap>;

// "image/jpeg" for ".jpg" and ".jpeg" (exact case), else "image/<extension>"; false without a dot
// or when the buffer is too small.
bool GetMimeTypeFromPath(const wchar_t* path, wchar_t* buffer, size_t capacity);
bool GetEncoderClsid(const wchar_t* mimeType, CLSID* clsid);
// True only when the file was written.
bool SaveImageFile(Gdiplus::Bitmap* image, const wchar_t* path, UINT quality);

GdiplusBitmapPtr ImageFromMemory(const void* data, size_t size);
SOUI::CAutoRefPtr<SOUI::IBitmap> LoadBitmapFromMemory(const void* data, size_t size);
// The image inside its inscribed ellipse, transparent outside, in premultiplied ARGB.
GdiplusBitmapPtr MakeCircleImage(Gdiplus::Bitmap* image);
GdiplusBitmapPtr BitmapToGdiplus(SOUI::IBitmap* bitmap);
// Null without an image.
SOUI::CAutoRefPtr<SOUI::IBitmap> GdiplusToBitmap(Gdiplus::Bitmap* image);
// Premultiplied rows of width * 4 bytes.
SOUI::CAutoRefPtr<SOUI::IBitmap> BitmapFromPixels(const void* pixels, int width, int height);
// Rows of width * bits-per-pixel / 8 bytes, one after another, copied row by row into the
// bitmap's padded rows.
GdiplusBitmapPtr GdiplusBitmapFromPixels(const void* pixels, int width, int height,
                                         Gdiplus::PixelFormat format);
