/*
 * Shows a small borderless window that paints itself and ends the message loop when closed.
 * Showing, resizing or activating it posts a WM_PAINT and starts a timer, and both lead to Paint,
 * which draws into an off-screen target and copies that into the SDL window's surface. Closing
 * runs from WM_CLOSE through DestroyWindow to WM_DESTROY, where PostQuitMessage ends the loop.
 * WindowProc and Paint work from the handle they are given and do not use m_hwnd.
 */
#include "windows/PlaceholderMainWnd.h"

#include "platform/soui/render/SRender.h"
#include "platform/soui/sdl/SdlWindowSystem.h"

namespace
{
constexpr UINT_PTR kRepaintTimer = 1;
// Only the starting size; Paint works from the surface's current width and height.
constexpr int kWidth = 640;
constexpr int kHeight = 400;
} // namespace

HWND CPlaceholderMainWnd::Create()
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = WindowProc;
    wc.lpszClassName = kClassName;
    RegisterClassW(&wc);
    m_hwnd = CreateWindowExW(0, kClassName, kTitle, WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT, kWidth, kHeight,
                             nullptr, nullptr, nullptr, nullptr);
    return m_hwnd;
}

// Draws with the kit's renderer straight into the SDL window's surface: nothing of the kit's
// own painting exists for it yet.
void CPlaceholderMainWnd::Paint(HWND hwnd)
{
    SDL_Window* window = SOUI::SdlWindowSystem::Instance().SdlWindowOf(hwnd);
    if (!window || !IsWindowVisible(hwnd) || IsIconic(hwnd))
        return;
    // Fetched anew on each paint, because SDL invalidates the surface when the window is resized.
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface)
        return;
    SOUI::CAutoRefPtr<SOUI::IRenderFactory> factory;
    SOUI::CreateRenderFactory(&factory);
    SOUI::CAutoRefPtr<SOUI::IRenderTarget> rt;
    if (!factory || FAILED(factory->CreateRenderTarget(&rt, surface->w, surface->h)))
        return;
    using SOUI::RGBA;
    const RECT all{0, 0, surface->w, surface->h};
    rt->FillSolidRect(all, RGBA(0xF5, 0xF7, 0xFA, 0xFF));
    rt->FillSolidRect(RECT{0, 0, surface->w, 48}, RGBA(0x1E, 0x6F, 0xE8, 0xFF));
    SOUI::CAutoRefPtr<SOUI::IFont> title, body;
    SOUI::FontDesc desc;
    desc.size = 16;
    desc.bold = true;
    factory->CreateFont(&title, desc);
    desc.size = 15;
    desc.bold = false;
    factory->CreateFont(&body, desc);
    rt->SetFont(title);
    rt->SetTextColor(RGBA(0xFF, 0xFF, 0xFF, 0xFF));
    RECT caption{16, 0, surface->w - 16, 48};
    rt->DrawText(kTitle, &caption, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    rt->SetFont(body);
    rt->SetTextColor(RGBA(0x44, 0x44, 0x44, 0xFF));
    RECT line{16, 120, surface->w - 16, 150};
    rt->DrawText(L"The program has started.", &line, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    line = RECT{16, 155, surface->w - 16, 185};
    rt->DrawText(L"The main window with its Android, iOS and device pages comes next.", &line,
                 DT_CENTER | DT_VCENTER | DT_SINGLELINE);

    // The surface only wraps the target's pixels without copying them, so it must be freed while
    // rt still lives; freeing it leaves the pixels alone. The pitch assumes rows of four bytes per
    // pixel without padding.
    SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<void*>(rt->GetCurrentBitmap()->GetPixelBits()), surface->w, surface->h, 32, surface->w * 4,
        SDL_PIXELFORMAT_ARGB8888);
    if (src)
    {
        SDL_BlitSurface(src, nullptr, surface, nullptr);
        SDL_FreeSurface(src);
        // The blit changes only the surface in memory; this call puts it on the screen.
        SDL_UpdateWindowSurface(window);
    }
}

LRESULT CPlaceholderMainWnd::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg)
    {
    case WM_SHOWWINDOW:
    case WM_SIZE:
    case WM_ACTIVATE:
    {
        const LRESULT r = DefWindowProcW(hwnd, msg, wParam, lParam);
        // Painted once the SDL window stands (it is made on the first show).
        PostMessageW(hwnd, WM_PAINT, 0, 0);
        // Setting a timer with the same id replaces the running one, so repeated messages do not
        // add timers.
        SetTimer(hwnd, kRepaintTimer, 1000, nullptr);
        return r;
    }
    case WM_PAINT:
    case WM_TIMER:
        // No expose events reach the window yet: repaint now and then.
        Paint(hwnd);
        return 0;
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}
