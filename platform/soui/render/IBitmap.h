#pragma once
// A picture in the canvas format: 32 bits per pixel, premultiplied alpha, 0xAARRGGBB in native
// byte order (cairo's ARGB32), rows of Width() * 4 bytes.
#include "platform/soui/base/SBase.h"

#include <vector>

namespace SOUI
{
enum FilterLevel
{
    kNone_FilterLevel = 0,
    kLow_FilterLevel = 1,
    kMedium_FilterLevel = 2,
    kHigh_FilterLevel = 3,
};

enum class ImageFormat
{
    PNG,
    JPEG,
};

struct IBitmap : IObjRef
{
    // A new picture of w x h; bits (premultiplied, rows of w * 4 bytes) or transparent when null.
    virtual HRESULT Init(int width, int height, const void* bits = nullptr) = 0;
    virtual UINT Width() const = 0;
    virtual UINT Height() const = 0;
    virtual CSize Size() const = 0;
    virtual const void* GetPixelBits() const = 0;
    // Direct access for writing; UnlockPixelBits tells the drawing layer the pixels changed.
    virtual void* LockPixelBits() = 0;
    virtual void UnlockPixelBits(void* bits) = 0;
    // One pixel as a kit colour (straight alpha); 0 outside the picture.
    virtual COLORREF GetPixel(int x, int y) const = 0;
    virtual HRESULT Clone(IBitmap** out) const = 0;
    virtual HRESULT Scale(IBitmap** out, int width, int height, FilterLevel filter) const = 0;
    // Writes the file in the format; straight alpha in the file (JPEG drops alpha).
    virtual HRESULT Save(const SStringW& path, ImageFormat format) const = 0;
    virtual HRESULT SaveToMemory(std::vector<BYTE>& out, ImageFormat format) const = 0;
};
} // namespace SOUI
