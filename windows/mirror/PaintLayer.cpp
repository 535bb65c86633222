#include "windows/mirror/PaintLayer.h"

#include "platform/soui/render/SColorConv.h"
#include "ui/controls/RotateBitmap.h"

#include <cstring>

namespace PaintLayer
{
int AnnotationAngle(bool displayWide, int rotation)
{
    const bool odd = (rotation % 2) != 0;
    return (((displayWide && odd) || (!displayWide && !odd)) ? rotation + 1 : rotation) % 4 * 90;
}

bool Build(SOUI::IBitmap* board, int angle, Layer& out)
{
    if (!board || !board->GetPixelBits() || board->Width() == 0 || board->Height() == 0)
        return false;
    SOUI::CAutoRefPtr<SOUI::IBitmap> turned;
    SOUI::IBitmap* picture = board;
    // The recorder lays a layer whose sides are the other way round than the picture's over it
    // turned a quarter itself, so 90 degrees goes as it is.
    if (angle > 90)
    {
        const int back = 360 - angle;
        const bool odd = (back / 90) % 2 != 0;
        const int w = static_cast<int>(odd ? board->Height() : board->Width());
        const int h = static_cast<int>(odd ? board->Width() : board->Height());
        if (FAILED(SOUI::RotateBitmap(board, &turned, w, h, back, SOUI::kHigh_FilterLevel)))
            return false;
        picture = turned;
    }
    out.width = static_cast<int>(picture->Width());
    out.height = static_cast<int>(picture->Height());
    const size_t count = static_cast<size_t>(out.width) * out.height;
    out.bgra.resize(count * 4);
    const auto* from = static_cast<const std::uint32_t*>(picture->GetPixelBits());
    for (size_t i = 0; i < count; ++i)
    {
        // 0xAARRGGBB in memory order B, G, R, A on this machine: only the alpha is undone.
        const std::uint32_t straight = SOUI::UnpremultiplyArgb(from[i]);
        std::memcpy(&out.bgra[i * 4], &straight, 4);
    }
    return true;
}
} // namespace PaintLayer
