#include "windows/mirror/SDlgPlayWnd.h"

#include "mirror/media/FrameSinkVideoCache.h"
#include "platform/soui/sdl/SdlVideoSlot.h"
#include "platform/win/PictureTrace.h"
#include "platform/win/RenderClock.h"
#include "ui/ResIndex.h"
#include "windows/main/AppWindowIds.h"
#include "windows/mirror/SdlRender.h"

#include <algorithm>
#include <functional>

namespace
{
bool SameRect(const SDL_Rect& a, const SDL_Rect& b)
{
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}
} // namespace

SDlgPlayWnd::SDlgPlayWnd(bool lockRender) : SHostWnd(UIRES.LAYOUT.XML_PLAYWND), m_lockRender(lockRender) {}

SDlgPlayWnd::~SDlgPlayWnd()
{
    {
        std::lock_guard<std::mutex> guard(m_threadLock);
        m_destroyed = true;
    }
    StopRender();
}

HWND SDlgPlayWnd::Create(HWND parent)
{
    return CreateEx(parent, WS_POPUP | WS_CLIPCHILDREN, 0, 0, 0, 0, 0);
}

SOUI::CRect SDlgPlayWnd::GetDisplayRect()
{
    std::lock_guard<std::mutex> guard(m_rectLock);
    return m_displayRect;
}

bool SDlgPlayWnd::IsRendering()
{
    std::lock_guard<std::mutex> guard(m_threadLock);
    return m_thread.joinable();
}

void SDlgPlayWnd::Rotate()
{
    int r = m_rotation.load();
    while (!m_rotation.compare_exchange_weak(r, (r + 3) % 4))
    {
    }
}

int SDlgPlayWnd::StartRender(FrameSinkVideoCache* cache)
{
    m_rotation.store(0);
    StopRender();
    // The window's size is taken on the UI thread; the send is made without holding a lock
    // the UI thread may wait for while it closes the window.
    {
        std::lock_guard<std::mutex> guard(m_threadLock);
        m_surfaceReady = false;
    }
    if (m_hWnd)
        SendMessageW(m_hWnd, UM_PLAYWND_CREATE_SDL, 0, 0);
    std::lock_guard<std::mutex> guard(m_threadLock);
    if (m_destroyed || !m_surfaceReady || m_thread.joinable())
        return 0;
    m_stop.store(false);
    m_thread = std::thread(&SDlgPlayWnd::RenderThreadProc, this, cache, m_startWidth, m_startHeight);
    return 0;
}

void SDlgPlayWnd::StopRender()
{
    std::thread ending;
    {
        std::lock_guard<std::mutex> guard(m_threadLock);
        ending = std::move(m_thread);
    }
    if (!ending.joinable())
        return;
    m_stop.store(true);
    RenderClock::Wake();
    ending.join();
    m_stop.store(false);
}

BOOL SDlgPlayWnd::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                       DWORD dwMsgMapID)
{
    if (dwMsgMapID == 0)
    {
        switch (uMsg)
        {
        case WM_DESTROY:
            OnDestroy();
            break; // the host's own handling follows
        case WM_INITDIALOG:
            SetWindowLongPtrW(m_hWnd, GWL_STYLE,
                              GetWindowLongPtrW(m_hWnd, GWL_STYLE) &
                                  ~static_cast<LONG_PTR>(WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
            m_owner.store(reinterpret_cast<HWND>(wParam));
            lResult = 0;
            return TRUE;
        case UM_PLAYWND_CREATE_SDL:
        {
            RECT rc{0, 0, 0, 0};
            GetWindowRect(m_hWnd, &rc);
            std::lock_guard<std::mutex> guard(m_threadLock);
            m_startWidth = rc.right - rc.left;
            m_startHeight = rc.bottom - rc.top;
            m_surfaceReady = true;
            lResult = 0;
            return TRUE;
        }
        case WM_SIZE:
            if (wParam == SIZE_MAXIMIZED)
                PostMessageW(m_hWnd, WM_SYSCOMMAND, SC_RESTORE, 0);
            break;
        case WM_CLOSE:
            // The play window never closes itself: closing is the mirror window's to decide.
            if (HWND owner = m_owner.load())
                PostMessageW(owner, WM_CLOSE, 0, 0);
            lResult = 0;
            return TRUE;
        default:
            break;
        }
    }
    return SHostWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

void SDlgPlayWnd::OnDestroy()
{
    {
        std::lock_guard<std::mutex> guard(m_threadLock);
        m_destroyed = true;
    }
    // The render thread only posts and hands over pictures, so it can be joined here.
    StopRender();
}

void SDlgPlayWnd::OnFinalMessage(HWND)
{
    delete this;
}

void SDlgPlayWnd::RenderThreadProc(FrameSinkVideoCache* cache, int width, int height)
{
    const HWND self = m_hWnd;
    SdlRender render;
    int W = width, H = height;
    int lastWidth = 0, lastHeight = 0;
    int lastRotation = 0;
    SDL_Rect lastFit{0, 0, 0, 0};
    bool redraw = false;
    bool hasPicture = false;
    int picWidth = 0, picHeight = 0;
    AVFrame* pending = nullptr; // taken, not handed over yet
    AVFrame* held = nullptr;    // the picture shown, kept to hand over again at a new size

    auto draw = [&]
    {
        if (!hasPicture)
        {
            SOUI::SdlVideoSlot::Clear(self); // black, before the first picture
            return;
        }
        int rotation = m_rotation.load();
        // A new picture size (the device turned) cancels the user's turn before it is drawn, so
        // what is drawn and what is announced agree.
        const bool sizeChanged = picWidth != lastWidth || picHeight != lastHeight;
        if (sizeChanged)
        {
            lastWidth = picWidth;
            lastHeight = picHeight;
            m_rotation.store(0);
            rotation = 0;
        }
        const bool odd = (rotation & 1) != 0;
        const SdlRender::Placement at =
            SdlRender::CalcPlacement(W, H, picWidth, picHeight, rotation, m_fillWindow.load());
        // Where pictures are handed over at their shown size, a new size is a new hand-over.
        AVFrame* give = std::exchange(pending, nullptr);
        if (!give && render.NeedsRescale(self, held, at.target))
            give = av_frame_clone(held);
        if (!give || render.UploadTexture(self, give, at.target, at.angle) != 0)
            SOUI::SdlVideoSlot::Place(self, at.target, at.angle);

        const HWND owner = m_owner.load();
        // Without an owner a post would land in this thread's own queue, which nobody reads.
        auto notify = [owner](UINT msg, WPARAM wParam, LPARAM lParam)
        {
            if (owner)
                PostMessageW(owner, msg, wParam, lParam);
        };
        if (sizeChanged || rotation != lastRotation)
        {
            notify(UM_VIDEO_SIZE, odd ? picHeight : picWidth, odd ? picWidth : picHeight);
            lastRotation = rotation;
        }
        if (sizeChanged || !SameRect(at.fit, lastFit))
        {
            const SDL_Rect r = at.display;
            lastFit = at.fit;
            {
                std::lock_guard<std::mutex> guard(m_rectLock);
                m_displayRect = SOUI::CRect(r.x, r.y, r.x + r.w, r.y + r.h);
            }
            notify(UM_VIDEO_ROTATION, 0, rotation);
        }
    };

    // Read at every turn: the pages set the rate once the mirror has started, the thread already
    // running.
    auto period = [this] { return static_cast<std::uint64_t>(SdlRender::PeriodMs(m_frameRate.load())); };
    // A look is due one period after the last one: the time its draw took is part of the period,
    // not added to it, so a window that draws for a while still keeps to the rate. After a look
    // that found nothing, a picture that comes is taken at once: a whole period since the last
    // picture has passed, and waiting for the next due time would only make it late, or let the
    // next one replace it.
    // Between looks a picture is taken as it comes too, within the rate: half a period after the
    // last take at the soonest, and at most one take ahead of the rate over time. So a picture
    // decoded close behind a late one is not held back until the period is over, which a busy
    // machine would otherwise do to one picture in every few dozen.
    // A window whose decoder got ahead of it (a picture was replaced before it was taken) only
    // looks once a period until a look finds nothing: a thread that wakes late then shows fewer
    // pictures and leaves the cores to the decoders, which several phones on a busy machine need.
    std::uint64_t due = RenderClock::Now() + period();
    std::uint64_t lastTake = 0;
    std::uint64_t ratePlace = 0; // where the takes would be at the rate; no early take before it
    bool idle = false;           // the last look found nothing
    bool early = false;          // a picture that comes now is taken before the look is due
    bool behind = false;
    const std::function<bool()> stopped = [&] { return m_stop.load(); };
    const std::function<bool()> wakeUp = [&]
    { return m_stop.load() || ((idle || early) && cache && cache->HasFrame()); };
    while (!m_stop.load())
    {
        for (;;)
        {
            if (SOUI::SdlVideoSlot::PeekEvent(self) || m_stop.load() || redraw)
                break;
            early = false;
            if (cache && !idle && !behind)
            {
                const std::uint64_t from = std::max(lastTake + period() / 2, ratePlace);
                if (from < due)
                {
                    RenderClock::SleepUntil(from, stopped);
                    early = true;
                }
            }
            RenderClock::SleepUntil(due, wakeUp);
            const std::uint64_t now = RenderClock::Now();
            due = now + period();
            idle = true;
            bool outran = false;
            if (cache)
                if (AVFrame* f = cache->TakeFrame(&outran))
                {
                    if (PictureTrace::On())
                        PictureTrace::Line("taken", reinterpret_cast<std::intptr_t>(self), f->pts, PictureTrace::NowUs(),
                                           reinterpret_cast<std::intptr_t>(cache));
                    idle = false;
                    behind = behind || outran;
                    lastTake = now;
                    ratePlace = std::max(ratePlace, now > period() ? now - period() : 0) + period();
                    av_frame_free(&pending); // outrun before it was drawn
                    av_frame_free(&held);
                    if (SOUI::SdlVideoSlot::WantsTargetSize(self))
                        held = av_frame_clone(f); // only a kit that wants shown sizes hands it over again
                    pending = f;
                    picWidth = f->width;
                    picHeight = f->height;
                    hasPicture = true;
                    redraw = true;
                }
            if (idle)
                behind = false;
            if (m_rotation.load() != lastRotation)
                redraw = true;
        }
        if (redraw)
        {
            draw();
            redraw = false;
        }
        SDL_WindowEvent e{};
        if (!SOUI::SdlVideoSlot::PollEvent(self, e))
            continue;
        if (e.event == SDL_WINDOWEVENT_EXPOSED)
            redraw = true;
        else if (e.event == SDL_WINDOWEVENT_SIZE_CHANGED)
        {
            W = e.data1;
            H = e.data2;
            redraw = true;
        }
    }
    av_frame_free(&pending);
    av_frame_free(&held);
    SOUI::SdlVideoSlot::Clear(self);
}
