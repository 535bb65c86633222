#include "platform/soui/sdl/SdlPresenter.h"

#include "platform/soui/render/SColorConv.h"
#include "platform/soui/sdl/SdlGlProbe.h"
#include "platform/soui/sdl/SdlUiThread.h"
#include "platform/soui/sdl/SdlVideoSlot.h"
#include "platform/win/PictureTrace.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <set>
#include <utility>

namespace SOUI
{
namespace
{
SDL_BlendMode PremultipliedBlend()
{
    return SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA,
                                      SDL_BLENDOPERATION_ADD, SDL_BLENDFACTOR_ONE,
                                      SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD);
}

// A window of pictures waits for the GL probe when it first needs a renderer, as long as the probe
// gets time on a CPU: one that got none over this period is stuck and ended.
constexpr int kGlProbeStallMs = 5000;

bool Contains(const SDL_Rect& outer, const SDL_Rect& inner)
{
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}
} // namespace

SdlPresenter::~SdlPresenter()
{
    for (auto& [h, p] : m_pictures)
        if (p.texture)
            SDL_DestroyTexture(p.texture);
    if (m_texture)
        SDL_DestroyTexture(m_texture);
    if (m_renderer)
        SDL_DestroyRenderer(m_renderer);
}

bool SdlPresenter::CreateRenderer(bool accelerated)
{
    SdlUiThread::Assert("SDL_CreateRenderer");
    if (m_renderer)
        return true;
    // GL rasterised on the CPU costs more per picture than SDL's own blits (its YUV conversion
    // included): there SDL's software renderer is taken instead, unless a renderer was named
    // (SDL_RENDER_DRIVER). The probe tells without loading GL here; without its answer the first
    // GL renderer made tells.
    static bool glOnCpu = false;
    const bool choose = SdlGlProbe::Chooses();
    if (accelerated && choose && !glOnCpu)
    {
        SdlGlProbe::Instance().Start();
        glOnCpu = SdlGlProbe::Instance().Wait(kGlProbeStallMs) == SdlGlProbe::Answer::Cpu;
    }
    // No vsync: one thread presents all.
    if (accelerated && !(choose && glOnCpu))
    {
        m_renderer = SDL_CreateRenderer(m_window, -1, 0);
        if (m_renderer && choose && SdlGlOnCpu(m_renderer))
        {
            glOnCpu = true;
            SDL_DestroyRenderer(m_renderer);
            m_renderer = nullptr;
        }
    }
    if (!m_renderer)
        m_renderer = SDL_CreateRenderer(m_window, -1, SDL_RENDERER_SOFTWARE);
    if (m_renderer)
        m_drawsOnCpu = SdlRasterisesOnCpu(m_renderer);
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
    m_texture =
        SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!m_texture)
        return false;
    m_width = width;
    m_height = height;
    m_premultiplied = SDL_SetTextureBlendMode(m_texture, PremultipliedBlend()) == 0;
    if (!m_premultiplied)
        SDL_SetTextureBlendMode(m_texture, SDL_BLENDMODE_BLEND);
    // The canvas matches the window pixel for pixel: nothing to smooth.
    SDL_SetTextureScaleMode(m_texture, SDL_ScaleModeNearest);
    m_tilesX = (width + kTile - 1) / kTile;
    m_tilesY = (height + kTile - 1) / kTile;
    m_cover.assign(static_cast<size_t>(m_tilesX) * m_tilesY, SDL_Rect{0, 0, 0, 0});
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

void SdlPresenter::UpdateCover(IBitmap* canvas, const SDL_Rect& r)
{
    const auto* bits = static_cast<const Uint32*>(canvas->GetPixelBits());
    const int w = static_cast<int>(canvas->Width()), h = static_cast<int>(canvas->Height());
    for (int ty = r.y / kTile; ty <= (r.y + r.h - 1) / kTile && ty < m_tilesY; ++ty)
        for (int tx = r.x / kTile; tx <= (r.x + r.w - 1) / kTile && tx < m_tilesX; ++tx)
        {
            // The box of the tile's pixels that hold something: a tile on a picture's edge often
            // holds them only beside the picture.
            int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
            const int x1 = std::min(w, (tx + 1) * kTile), y1 = std::min(h, (ty + 1) * kTile);
            for (int y = ty * kTile; y < y1; ++y)
            {
                const Uint32* row = bits + static_cast<size_t>(y) * w;
                for (int x = tx * kTile; x < x1; ++x)
                    if ((row[x] >> 24) > 1)
                    {
                        left = std::min(left, x);
                        right = std::max(right, x);
                        top = std::min(top, y);
                        bottom = y;
                    }
            }
            m_cover[static_cast<size_t>(ty) * m_tilesX + tx] =
                right < 0 ? SDL_Rect{0, 0, 0, 0} : SDL_Rect{left, top, right - left + 1, bottom - top + 1};
        }
}

bool SdlPresenter::UploadPicture(Picture& p, const SdlVideoFrame& f)
{
    // The mode is read when opengl makes a YUV texture and when the software renderer fills
    // one: set it first, and make the texture again when a picture comes in another mode.
    SDL_SetYUVConversionMode(f.yuvMode);
    if (!p.texture || p.format != f.format || p.width != f.width || p.height != f.height ||
        p.yuvMode != f.yuvMode)
    {
        if (p.texture)
            SDL_DestroyTexture(p.texture);
        p.texture = SDL_CreateTexture(m_renderer, f.format, SDL_TEXTUREACCESS_STREAMING, f.width, f.height);
        if (!p.texture)
        {
            p.format = 0;
            return false;
        }
        p.format = f.format;
        p.width = f.width;
        p.height = f.height;
    }
    SDL_SetTextureBlendMode(p.texture, f.blend);
    int rc = 0;
    switch (f.format)
    {
    case SDL_PIXELFORMAT_IYUV:
    case SDL_PIXELFORMAT_YV12:
        rc = SDL_UpdateYUVTexture(p.texture, nullptr, f.planes[0], f.pitches[0], f.planes[1], f.pitches[1],
                                  f.planes[2], f.pitches[2]);
        break;
    case SDL_PIXELFORMAT_NV12:
    case SDL_PIXELFORMAT_NV21:
        rc = SDL_UpdateNVTexture(p.texture, nullptr, f.planes[0], f.pitches[0], f.planes[1], f.pitches[1]);
        break;
    default:
        rc = SDL_UpdateTexture(p.texture, nullptr, f.planes[0], f.pitches[0]);
        break;
    }
    ++m_stats.videoUploads;
    m_stats.videoPixels += static_cast<long long>(f.width) * f.height;
    p.yuvMode = f.yuvMode;
    return rc == 0;
}

bool SdlPresenter::TakePictures(const std::vector<VideoLayer>& layers)
{
    bool changed = !(layers == m_lastLayers);
    std::set<HWND> present;
    for (const VideoLayer& l : layers)
    {
        present.insert(l.real);
        SdlVideoSlot::SetWantsTargetSize(l.real, m_drawsOnCpu);
        SdlVideoSlot::Taken t = SdlVideoSlot::Take(l.real);
        Picture& p = m_pictures[l.real];
        if (t.cleared && p.shown)
        {
            p.shown = false;
            changed = true;
        }
        if (!SDL_RectEquals(&p.target, &t.target) || p.angle != t.angle)
            changed = true;
        p.target = t.target;
        p.angle = t.angle;
        if (!t.frame)
            continue;
        // A hidden window's picture is let go: it is exposed again when shown.
        const std::int64_t uploadUs = PictureTrace::On() ? PictureTrace::NowUs() : 0;
        p.shown = l.shown && UploadPicture(p, *t.frame);
        if (p.shown)
        {
            m_handedNow.push_back(t.frame->handedNs);
            if (uploadUs)
                m_traced.push_back({reinterpret_cast<std::intptr_t>(l.real), t.frame->pts, uploadUs,
                                    PictureTrace::NowUs()});
        }
        changed = true;
        if (t.frame->release)
            t.frame->release();
    }
    for (auto it = m_pictures.begin(); it != m_pictures.end();)
        if (present.count(it->first))
            ++it;
        else
        {
            if (it->second.texture)
                SDL_DestroyTexture(it->second.texture);
            it = m_pictures.erase(it);
            changed = true;
        }
    return changed;
}

void SdlPresenter::BlendCanvasOver(const std::vector<VideoLayer>& layers)
{
    std::vector<SDL_Rect> pictures;
    for (const VideoLayer& l : layers)
        if (l.shown)
            pictures.push_back(l.area);
    if (pictures.empty())
    {
        SDL_RenderCopy(m_renderer, m_texture, nullptr, nullptr);
        return;
    }
    // Over the pictures only where the canvas holds something; elsewhere all of it, over black.
    for (int ty = 0; ty < m_tilesY; ++ty)
    {
        int runStart = -1;
        for (int tx = 0; tx <= m_tilesX; ++tx)
        {
            bool need = false;
            if (tx < m_tilesX)
            {
                const SDL_Rect tile{tx * kTile, ty * kTile, std::min(kTile, m_width - tx * kTile),
                                    std::min(kTile, m_height - ty * kTile)};
                need = m_cover[static_cast<size_t>(ty) * m_tilesX + tx].w > 0 ||
                       std::none_of(pictures.begin(), pictures.end(),
                                    [&](const SDL_Rect& a) { return Contains(a, tile); });
            }
            if (need && runStart < 0)
                runStart = tx;
            else if (!need && runStart >= 0)
            {
                const int x0 = runStart * kTile, y0 = ty * kTile;
                const SDL_Rect r{x0, y0, std::min(tx * kTile, m_width) - x0, std::min(kTile, m_height - y0)};
                SDL_RenderCopy(m_renderer, m_texture, &r, &r);
                runStart = -1;
            }
        }
    }
}

namespace
{
// The parts of `from` outside every rectangle of `cut`.
std::vector<SDL_Rect> Subtract(std::vector<SDL_Rect> from, const std::vector<SDL_Rect>& cut)
{
    for (const SDL_Rect& c : cut)
    {
        std::vector<SDL_Rect> left;
        for (const SDL_Rect& r : from)
        {
            SDL_Rect i;
            if (!SDL_IntersectRect(&r, &c, &i))
            {
                left.push_back(r);
                continue;
            }
            if (i.y > r.y)
                left.push_back({r.x, r.y, r.w, i.y - r.y});
            if (i.y + i.h < r.y + r.h)
                left.push_back({r.x, i.y + i.h, r.w, r.y + r.h - (i.y + i.h)});
            if (i.x > r.x)
                left.push_back({r.x, i.y, i.x - r.x, i.h});
            if (i.x + i.w < r.x + r.w)
                left.push_back({i.x + i.w, i.y, r.x + r.w - (i.x + i.w), i.h});
        }
        from = std::move(left);
    }
    return from;
}
} // namespace

const SdlPresenter::Picture* SdlPresenter::PictureOf(const VideoLayer& l, SDL_Rect& dst) const
{
    auto it = m_pictures.find(l.real);
    if (it == m_pictures.end() || !it->second.shown || !it->second.texture)
        return nullptr;
    const Picture& p = it->second;
    dst = SDL_Rect{l.area.x + p.target.x, l.area.y + p.target.y, p.target.w, p.target.h};
    if (p.target.w <= 0 || p.target.h <= 0)
        dst = l.area;
    return &p;
}

void SdlPresenter::DrawPicture(const Picture& p, const SDL_Rect& dst, const SDL_Rect& clip)
{
    // Smoothed only where it is scaled: a picture drawn pixel for pixel needs no filter.
    SDL_SetTextureScaleMode(p.texture, dst.w == p.width && dst.h == p.height ? SDL_ScaleModeNearest
                                                                             : SDL_ScaleModeLinear);
    // The mode is process-wide; a renderer may read it when it draws: set, copy, draw.
    SDL_SetYUVConversionMode(p.yuvMode);
    SDL_RenderSetClipRect(m_renderer, &clip);
    SDL_RenderCopyEx(m_renderer, p.texture, nullptr, &dst, p.angle, nullptr, SDL_FLIP_NONE);
    SDL_RenderFlush(m_renderer);
    SDL_RenderSetClipRect(m_renderer, nullptr);
}

void SdlPresenter::Compose(const std::vector<VideoLayer>& layers)
{
    const SDL_Rect window{0, 0, m_width, m_height};
    // The clear stays even where the canvas covers the window: a software rasteriser starts
    // cleared tiles without reading the old frame back.
    SDL_SetRenderDrawColor(m_renderer, 0, 0, 0, 255);
    SDL_RenderClear(m_renderer);
    std::vector<SDL_Rect> areas;
    for (const VideoLayer& l : layers)
    {
        SDL_Rect clip;
        if (l.shown && SDL_IntersectRect(&l.area, &window, &clip))
            areas.push_back(clip);
    }
    // A premultiplied canvas over black is what blending would show: copied as it is beside the
    // pictures, blended only where controls lie over one.
    if (m_premultiplied)
    {
        SDL_SetTextureBlendMode(m_texture, SDL_BLENDMODE_NONE);
        for (const SDL_Rect& r : Subtract({window}, areas))
            SDL_RenderCopy(m_renderer, m_texture, &r, &r);
    }
    for (const VideoLayer& l : layers)
    {
        SDL_Rect clip, dst;
        if (!l.shown || !SDL_IntersectRect(&l.area, &window, &clip))
            continue;
        if (const Picture* p = PictureOf(l, dst))
            DrawPicture(*p, dst, clip);
    }
    if (!m_premultiplied)
    {
        BlendCanvasOver(layers);
        return;
    }
    SDL_SetTextureBlendMode(m_texture, PremultipliedBlend());
    for (const SDL_Rect& area : areas)
        for (int ty = area.y / kTile; ty <= (area.y + area.h - 1) / kTile && ty < m_tilesY; ++ty)
            for (int tx = area.x / kTile; tx <= (area.x + area.w - 1) / kTile && tx < m_tilesX; ++tx)
            {
                const SDL_Rect& held = m_cover[static_cast<size_t>(ty) * m_tilesX + tx];
                SDL_Rect r;
                if (held.w > 0 && SDL_IntersectRect(&held, &area, &r))
                    SDL_RenderCopy(m_renderer, m_texture, &r, &r);
            }
}

bool SdlPresenter::Present(IBitmap* canvas, const RECT& dirty, const std::vector<VideoLayer>& layers)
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
    bool changed = std::exchange(m_mustPresent, false) || fresh;
    if (r.w > 0 && r.h > 0)
    {
        Upload(canvas, r);
        UpdateCover(canvas, r);
        ++m_stats.canvasUploads;
        m_stats.canvasPixels += static_cast<long long>(r.w) * r.h;
        changed = true;
    }
    if (TakePictures(layers))
        changed = true;
    if (!changed)
        return true; // what the window shows is still right
    Compose(layers);
    m_lastLayers = layers;
    SDL_RenderPresent(m_renderer);
    // A software GL rasteriser may learn a window's new size only from a swap: the first frame
    // after a resize (the canvas matches the window) can be drawn at the old size and shown cut.
    // Once more at the new size.
    if (fresh)
    {
        Compose(layers);
        SDL_RenderPresent(m_renderer);
    }
    ++m_stats.presents;
    const Uint64 now = static_cast<Uint64>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                               std::chrono::steady_clock::now().time_since_epoch())
                                               .count());
    for (Uint64 handed : m_handedNow)
    {
        const Uint64 ms = now > handed ? (now - handed) / 1000000 : 0;
        ++m_stats.shownAfterMs[std::min<Uint64>(ms, Stats::kDelayBins - 1)];
    }
    m_handedNow.clear();
    if (!m_traced.empty())
    {
        const std::int64_t shownUs = PictureTrace::NowUs();
        for (const Traced& t : m_traced)
            PictureTrace::Line("shown", t.real, t.pts, t.uploadUs, t.uploadedUs, shownUs);
        m_traced.clear();
    }
    return true;
}

bool SdlPresenter::ReadPixels(std::vector<Uint32>& argb, int& w, int& h)
{
    SdlUiThread::Assert("SDL_RenderReadPixels");
    if (!m_renderer || !m_texture)
        return false;
    Compose(m_lastLayers);
    w = m_width;
    h = m_height;
    argb.assign(static_cast<size_t>(w) * h, 0);
    // The window may have been resized since the last present (a new scale): SDL reads the
    // part of this rectangle its output still has, never more than the buffer holds.
    const SDL_Rect area{0, 0, w, h};
    return SDL_RenderReadPixels(m_renderer, &area, SDL_PIXELFORMAT_ARGB8888, argb.data(), w * 4) == 0;
}
} // namespace SOUI
