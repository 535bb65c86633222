// Picture bytes as a picture address delivers them (a download or a local file): every decoding
// road of the kit and of the GDI+ stand-in, each within the pixel budget.
#include "platform/soui/render/SRender.h"
#include "platform/win/GdiplusBitmap.h"
#include "platform/win/PictureDecoder.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    PictureDecoder::Header header;
    const bool known = PictureDecoder::ReadHeader(data, size, header);
    if (SDL_Surface* s = PictureDecoder::Decode(data, size))
    {
        // Nothing past the budget, and only what the header said, is ever decoded.
        if (!known || !PictureDecoder::FitsBudget(header) || s->w != header.width || s->h != header.height)
            std::abort();
        SDL_FreeSurface(s);
    }
    if (IMG_Animation* anim = PictureDecoder::DecodeAnimation(data, size))
    {
        // Every frame a canvas of the header's size, and all of them together, each with its
        // overhead, within the budget.
        if (!known || !PictureDecoder::AnimationFitsBudget(header) || anim->count > header.frames ||
            anim->w != header.canvasWidth || anim->h != header.canvasHeight ||
            anim->count * (4LL * anim->w * anim->h + PictureDecoder::kFrameOverheadBytes) >
                PictureDecoder::kMaxAnimationBytes)
            std::abort();
        for (int i = 0; i < anim->count; ++i)
            if (anim->frames[i]->w != anim->w || anim->frames[i]->h != anim->h)
                std::abort();
        IMG_FreeAnimation(anim);
    }
    Gdiplus::Bitmap::FromMemory(data, size);

    SOUI::CAutoRefPtr<SOUI::IRenderFactory> factory;
    SOUI::CreateRenderFactory(&factory);
    SOUI::CAutoRefPtr<SOUI::IBitmap> bmp;
    factory->LoadBitmapFromMemory(&bmp, data, size);
    std::vector<SOUI::GifFrame> frames;
    factory->LoadGifFromMemory(frames, data, size);
    // A picture thread's error texts live in SDL's per-thread storage.
    SDL_TLSCleanup();
    return 0;
}
