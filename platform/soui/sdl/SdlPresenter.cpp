#include "platform/soui/sdl/SdlPresenter.h"

#include "platform/soui/render/SColorConv.h"
#include "platform/soui/sdl/SdlUiThread.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace SOUI
{
namespace
{
SDL_BlendMode PremultipliedBlend()
{
    return SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD,
                                      SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA,
                                      SDL_BLENDOPERATION_ADD);
}
} // namespace

SdlPresenter::~SdlPresenter()
{
    if (m_texture)
        SDL_DestroyTexture(m_texture);
    if (m_renderer)
        SDL_DestroyRenderer(m_renderer);
}

bool SdlPresenter::CreateRenderer()
{
    SdlUiThread::Assert("SDL_CreateRenderer");
    if (!m_renderer)
        m_renderer = SDL_CreateRenderer(m_window, -1, 0); // no vsync: one thread presents all
    return m_renderer != nullptr;
}

bool SdlPresenter::Prepare(int width, int height)
{
    if (!CreateRenderer())
        return false;
    if (m_texture && width == m_width && height == m_height)
        return true;
    if (m_texture)
        SDL_DestroyTexture(m_texture);
    m_texture = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!m_texture)
        return false;
    m_width = width;
    m_height = height;
    m_premultiplied = SDL_SetTextureBlendMode(m_texture, PremultipliedBlend()) == 0;
    if (!m_premultiplied)
        SDL_SetTextureBlendMode(m_texture, SDL_BLENDMODE_BLEND);
    // The canvas matches the window pixel for pixel: nothing to smooth.
    SDL_SetTextureScaleMode(m_texture, SDL_ScaleModeNearest);
    return true;
}

void SdlPresenter::Upload(IBitmap* canvas, const SDL_Rect& r)
{
    const auto* bits = static_cast<const Uint8*>(canvas->GetPixelBits());
    const int stride = static_cast<int>(canvas->Width()) * 4;
    const Uint8* first = bits + static_cast<size_t>(r.y) * stride + static_cast<size_t>(r.x) * 4;
    if (m_premultiplied)
    {
        SDL_UpdateTexture(m_texture, &r, first, stride);
        return;
    }
    std::vector<Uint32> straight(static_cast<size_t>(r.w) * r.h);
    for (int y = 0; y < r.h; ++y)
    {
        const auto* row = reinterpret_cast<const Uint32*>(first + static_cast<size_t>(y) * stride);
        for (int x = 0; x < r.w; ++x)
            straight[static_cast<size_t>(y) * r.w + x] = UnpremultiplyArgb(row[x]);
    }
    SDL_UpdateTexture(m_texture, &r, straight.data(), r.w * 4);
}

bool SdlPresenter::Present(IBitmap* canvas, const RECT& dirty)
{
    SdlUiThread::Assert("SDL_RenderPresent");
    const int w = static_cast<int>(canvas->Width()), h = static_cast<int>(canvas->Height());
    const bool fresh = !m_texture || w != m_width || h != m_height;
    if (!Prepare(w, h))
        return false;
    SDL_Rect r{0, 0, w, h};
    if (!fresh)
    {
        const int left = std::max<int>(0, dirty.left), top = std::max<int>(0, dirty.top);
        const int right = std::min<int>(w, dirty.right), bottom = std::min<int>(h, dirty.bottom);
        r = SDL_Rect{left, top, std::max(0, right - left), std::max(0, bottom - top)};
    }
    m_lastUpload = r;
    if (r.w > 0 && r.h > 0)
        Upload(canvas, r);
    SDL_SetRenderDrawColor(m_renderer, 0, 0, 0, 255);
    SDL_RenderClear(m_renderer);
    SDL_RenderCopy(m_renderer, m_texture, nullptr, nullptr);
    SDL_RenderPresent(m_renderer);
    return true;
}
} // namespace SOUI
