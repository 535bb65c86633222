#pragma once
// Shows a host's canvas in its SDL window: one renderer per window (no vsync: one UI thread
// presents every window) and one streaming texture, into which only the changed rectangle is
// uploaded. The canvas is premultiplied; where the renderer refuses a premultiplied blend (the
// software renderer) the upload undoes the premultiplication and blends straight alpha.
//
// Real windows adopted by the host are video layers: the newest picture handed to each one's
// slot is uploaded as it comes (YUV stays YUV), copied into the layer's place at its angle, and
// the canvas is blended on top, over the pictures only in the tiles where it holds something
// (pixels of alpha 0 or 1, the see-through clear of a real-window control, count as nothing).
#include "platform/soui/render/IBitmap.h"
#include "platform/win/WinUser.h"

#include <SDL2/SDL.h>

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace SOUI
{
class SdlPresenter
{
public:
    explicit SdlPresenter(SDL_Window* window) : m_window(window) {}
    ~SdlPresenter();
    SdlPresenter(const SdlPresenter&) = delete;
    SdlPresenter& operator=(const SdlPresenter&) = delete;

    // A real window shown in the host: its place in the host's client coordinates.
    struct VideoLayer
    {
        HWND real = nullptr;
        SDL_Rect area{0, 0, 0, 0};
        bool shown = false;
        bool operator==(const VideoLayer& o) const
        {
            return real == o.real && shown == o.shown && SDL_RectEquals(&area, &o.area);
        }
    };
    // What travelled and how often the window was presented.
    struct Stats
    {
        long presents = 0;
        long canvasUploads = 0;
        long long canvasPixels = 0;
        long videoUploads = 0;
        long long videoPixels = 0;
        // Pictures by the whole milliseconds from their hand-over to the present that showed
        // them; the last bin holds every wait of kDelayBins - 1 ms or more.
        static constexpr int kDelayBins = 101;
        using Waits = std::array<long, kDelayBins>;
        Waits shownAfterMs{};
    };

    // Makes the renderer. Call it before the window is first shown: a renderer of another kind
    // than the window was made for makes SDL recreate the window.
    // accelerated: the machine's GL renderer where there is one; else SDL's software renderer.
    bool CreateRenderer(bool accelerated = true);
    // Uploads dirty (all of it on a new texture) and the layers' new pictures, composes and
    // presents; false when SDL fails. Nothing is presented when nothing changed and no present
    // was requested.
    bool Present(IBitmap* canvas, const RECT& dirty, const std::vector<VideoLayer>& layers = {});
    // The next Present shows the window even when nothing changed (the window was mapped or
    // exposed: X kept nothing of it).
    void RequestPresent() { m_mustPresent = true; }
    // Composes the last presented state again and reads it back (ARGB8888, w * h), without
    // presenting; false when SDL fails or nothing was presented yet.
    bool ReadPixels(std::vector<Uint32>& argb, int& w, int& h);
    SDL_Renderer* Renderer() const { return m_renderer; }
    bool Premultiplied() const { return m_premultiplied; }
    // The renderer rasterises on the CPU (SDL's software renderer, or GL on a software
    // rasteriser): scaling a picture at every present is what costs most there.
    bool DrawsOnCpu() const { return m_drawsOnCpu; }
    // The rectangle uploaded by the last Present (tests watch that only changes travel).
    SDL_Rect LastUpload() const { return m_lastUpload; }
    const Stats& GetStats() const { return m_stats; }

    static constexpr int kTile = 64;

private:
    struct Picture
    {
        SDL_Texture* texture = nullptr;
        Uint32 format = 0;
        int width = 0, height = 0;
        bool shown = false; // holds a picture to show
        SDL_Rect target{0, 0, 0, 0};
        double angle = 0;
        SDL_YUV_CONVERSION_MODE yuvMode = SDL_YUV_CONVERSION_AUTOMATIC;
    };

    bool Prepare(int width, int height);
    void Upload(IBitmap* canvas, const SDL_Rect& r);
    void UpdateCover(IBitmap* canvas, const SDL_Rect& r);
    // True when a picture, its placement or the layers changed.
    bool TakePictures(const std::vector<VideoLayer>& layers);
    bool UploadPicture(Picture& p, const struct SdlVideoFrame& f);
    const Picture* PictureOf(const VideoLayer& l, SDL_Rect& dst) const;
    void DrawPicture(const Picture& p, const SDL_Rect& dst, const SDL_Rect& clip);
    void Compose(const std::vector<VideoLayer>& layers);
    void BlendCanvasOver(const std::vector<VideoLayer>& layers);

    SDL_Window* m_window;
    SDL_Renderer* m_renderer = nullptr;
    SDL_Texture* m_texture = nullptr;
    int m_width = 0, m_height = 0;
    bool m_premultiplied = false;
    bool m_drawsOnCpu = false;
    bool m_mustPresent = true;
    SDL_Rect m_lastUpload{0, 0, 0, 0};
    Stats m_stats;
    std::map<HWND, Picture> m_pictures;
    std::vector<VideoLayer> m_lastLayers;
    std::vector<Uint64> m_handedNow; // hand-over times of the pictures this present shows
    // With the picture trace on: the pictures this present shows, and their upload.
    struct Traced
    {
        std::intptr_t real;
        std::int64_t pts, uploadUs, uploadedUs;
    };
    std::vector<Traced> m_traced;
    // Per kTile square of the canvas: the box of its pixels of alpha above 1 (empty: none).
    std::vector<SDL_Rect> m_cover;
    int m_tilesX = 0, m_tilesY = 0;
};
} // namespace SOUI
