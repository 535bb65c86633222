#pragma once
// Shows a host's canvas in its SDL window: one renderer per window (no vsync: one UI thread
// presents every window) and one streaming texture, into which only the changed rectangle is
// uploaded. The canvas is premultiplied; where the renderer refuses a premultiplied blend (the
// software renderer) the upload undoes the premultiplication and blends straight alpha.
#include "platform/soui/render/IBitmap.h"

#include <SDL2/SDL.h>

namespace SOUI
{
class SdlPresenter
{
public:
    explicit SdlPresenter(SDL_Window* window) : m_window(window) {}
    ~SdlPresenter();
    SdlPresenter(const SdlPresenter&) = delete;
    SdlPresenter& operator=(const SdlPresenter&) = delete;

    // Makes the renderer. Call it before the window is first shown: a renderer of another kind
    // than the window was made for makes SDL recreate the window.
    bool CreateRenderer();
    // Uploads dirty (all of it on a new texture) and presents; false when SDL fails.
    bool Present(IBitmap* canvas, const RECT& dirty);
    SDL_Renderer* Renderer() const { return m_renderer; }
    bool Premultiplied() const { return m_premultiplied; }
    // The rectangle uploaded by the last Present (tests watch that only changes travel).
    SDL_Rect LastUpload() const { return m_lastUpload; }

private:
    bool Prepare(int width, int height);
    void Upload(IBitmap* canvas, const SDL_Rect& r);

    SDL_Window* m_window;
    SDL_Renderer* m_renderer = nullptr;
    SDL_Texture* m_texture = nullptr;
    int m_width = 0, m_height = 0;
    bool m_premultiplied = false;
    SDL_Rect m_lastUpload{0, 0, 0, 0};
};
} // namespace SOUI
