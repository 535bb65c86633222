/*
 * Turns a 32-bit picture by whole quarter turns and hands back a new picture of the asked size.
 * The angle is first reduced to 0 to 3 turns; no turn goes straight to the source's own scaling,
 * otherwise the pixels are copied one by one into a buffer that becomes a bitmap, scaled only if
 * its size differs.
 */
#include "ui/controls/RotateBitmap.h"

#include "platform/soui/res/SUiContext.h"

#include <cstdint>
#include <vector>

namespace SOUI
{
HRESULT RotateBitmap(IBitmap* src, IBitmap** out, int width, int height, int degrees, FilterLevel filter)
{
    if (!src || !out || width <= 0 || height <= 0 || !src->GetPixelBits())
        return E_INVALIDARG;
    *out = nullptr;
    // Adding 360 after the first remainder brings negative angles into range: -90 becomes 270, so
    // 3 turns, and 100 becomes 1.
    const int turns = ((degrees % 360 + 360) % 360) / 90;
    if (turns == 0)
        return src->Scale(out, width, height, filter);

    const int w = static_cast<int>(src->Width()), h = static_cast<int>(src->Height());
    const int tw = (turns % 2) ? h : w, th = (turns % 2) ? w : h;
    const auto* from = static_cast<const std::uint32_t*>(src->GetPixelBits());
    std::vector<std::uint32_t> to(static_cast<size_t>(tw) * th);
    // Each source pixel (x, y) goes to its place after the clockwise turn.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // With a 3 x 2 source and one turn, the target is 2 x 3 and pixel (0, 0) lands at (1,
            // 0).
            int nx = x, ny = y;
            switch (turns)
            {
            case 1:
                nx = h - 1 - y;
                ny = x;
                break;
            case 2:
                nx = w - 1 - x;
                ny = h - 1 - y;
                break;
            default:
                nx = y;
                ny = w - 1 - x;
                break;
            }
            to[static_cast<size_t>(ny) * tw + nx] = from[static_cast<size_t>(y) * w + x];
        }

    IRenderFactory* factory = SUiContext::Get().RenderFactory();
    if (!factory)
        return E_FAIL;
    CAutoRefPtr<IBitmap> turned;
    if (FAILED(factory->CreateBitmap(&turned)) || FAILED(turned->Init(tw, th, to.data())))
        return E_FAIL;
    if (tw == width && th == height)
    {
        *out = turned.Detach();
        return S_OK;
    }
    return turned->Scale(out, width, height, filter);
}
} // namespace SOUI
