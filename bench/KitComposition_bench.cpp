// A 1080×1920 YUV420 picture shown through the kit (handed to a real window's slot, uploaded,
// copied beneath the host's canvas, an overlay control changing every frame blended on top,
// presented) against SDL alone uploading and presenting the same picture in a window of its
// own beside it, both on the same renderer kind of a private Xvfb. ratio = kit time / SDL time, the two
// measured pairwise in one run. Then an idle kit window for 5 s: uploads, presents and CPU.
#include "bench/BenchProcess.h"
#include "platform/soui/core/SApplication.h"
#include "platform/soui/core/SMessageLoop.h"
#include "platform/soui/sdl/SdlVideoSlot.h"
#include "platform/soui/sdl/SdlWindowSystem.h"
#include "tests/support/KitFixture.h"
#include "tests/support/RealWndRig.h"
#include "tests/support/XvfbServer.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

using namespace SOUI;

namespace
{
constexpr int kW = 1080, kH = 1920;
constexpr int kFrames = 30; // per pass
const char* const kDrivers[] = {"opengl", "software"};

using Clock = std::chrono::steady_clock;

const YuvQuadrants& Picture()
{
    static const YuvQuadrants p(kW, kH, {Rgb{200, 40, 40}, Rgb{40, 200, 40}, Rgb{40, 40, 200}, Rgb{220, 220, 220}});
    return p;
}

// The kit's road: a host as big as the picture, its real window under an overlay.
class KitRoad
{
public:
    KitRoad()
    {
        RegisterRealWndClasses();
        m_app.SetRealWndHandler(m_handler);
        m_host = m_kit.Build(L"<SOUI title=\"bench\" width=\"1080\" height=\"1920\"><root>"
                             L"<holewnd name=\"real\" pos=\"0,0,-0,-0\">"
                             L"<window name=\"overlay\" pos=\"40,40\" size=\"360,90\" colorBkgnd=\"#20202080\" "
                             L"colorText=\"#ffffff\"/></holewnd></root></SOUI>");
        if (m_host)
        {
            m_real = m_host->FindChildByName<SRealWnd>(L"real")->GetRealHwnd(FALSE);
            m_overlay = m_host->FindChildByName(L"overlay");
        }
    }
    bool Ok() const { return m_real && m_overlay && Presenter(); }
    SdlPresenter* Presenter() const { return m_host ? SdlWindowSystem::Instance().PresenterOf(m_host->m_hWnd) : nullptr; }
    std::string RendererName() const
    {
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(Presenter()->Renderer(), &info);
        return info.name;
    }
    // One frame: a new picture and a new overlay text, until it is presented.
    void Frame(int n)
    {
        const long presents = Presenter()->GetStats().presents;
        SdlVideoSlot::Submit(m_real, Picture().Frame());
        m_overlay->SetWindowText(L"frame " + std::to_wstring(n));
        m_kit.Pump([&] { return Presenter()->GetStats().presents > presents; }, 1000000);
    }
    HWND Host() const { return m_host->m_hWnd; }

private:
    // The hosts go first, while the application and its handler still answer.
    SApplication m_app;
    CAutoRefPtr<FakeRealWndHandler> m_handler = MakeHandler();
    KitFixture m_kit{false};
    SHostWnd* m_host = nullptr;
    HWND m_real = nullptr;
    SWindow* m_overlay = nullptr;
};

// SDL alone: the same picture into an IYUV texture of a window of its own.
class BareRoad
{
public:
    BareRoad()
    {
        // Beside the kit's window: a window X keeps covered costs it nothing to show.
        m_window = SDL_CreateWindow("bare", kW + 20, 0, kW, kH, SDL_WINDOW_BORDERLESS);
        m_renderer = m_window ? SDL_CreateRenderer(m_window, -1, 0) : nullptr;
        m_texture = m_renderer ? SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_IYUV, SDL_TEXTUREACCESS_STREAMING, kW, kH)
                               : nullptr;
    }
    ~BareRoad()
    {
        if (m_texture)
            SDL_DestroyTexture(m_texture);
        if (m_renderer)
            SDL_DestroyRenderer(m_renderer);
        if (m_window)
            SDL_DestroyWindow(m_window);
    }
    bool Ok() const { return m_texture != nullptr; }
    void Frame()
    {
        const SdlVideoFrame f = Picture().Frame();
        SDL_SetYUVConversionMode(f.yuvMode);
        SDL_UpdateYUVTexture(m_texture, nullptr, f.planes[0], f.pitches[0], f.planes[1], f.pitches[1], f.planes[2],
                             f.pitches[2]);
        SDL_SetRenderDrawColor(m_renderer, 0, 0, 0, 255);
        SDL_RenderClear(m_renderer);
        SDL_RenderCopy(m_renderer, m_texture, nullptr, nullptr);
        SDL_RenderPresent(m_renderer);
    }

private:
    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    SDL_Texture* m_texture = nullptr;
};

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Kit and SDL alone in every iteration, in alternating order, so a busy machine slows both alike.
void BM_KitCompositionAgainstSdl(benchmark::State& state)
{
    const char* driver = kDrivers[state.range(0)];
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, driver);
    KitRoad kit;
    if (!kit.Ok())
    {
        state.SkipWithError("the kit window did not come up");
        return;
    }
    BareRoad bare;
    if (!bare.Ok())
    {
        state.SkipWithError("SDL alone did not come up");
        return;
    }
    state.SetLabel(kit.RendererName());
    double ours = 0, sdl = 0;
    long frames = 0;
    const SdlPresenter::Stats before = kit.Presenter()->GetStats();
    bool kitFirst = false;
    int n = 0;
    for (auto _ : state)
    {
        auto runKit = [&]
        {
            const auto t = Clock::now();
            for (int i = 0; i < kFrames; ++i)
                kit.Frame(++n);
            ours += Seconds(t);
        };
        if (kitFirst)
            runKit();
        const auto t = Clock::now();
        for (int i = 0; i < kFrames; ++i)
            bare.Frame();
        sdl += Seconds(t);
        if (!kitFirst)
            runKit();
        kitFirst = !kitFirst;
        frames += kFrames;
    }
    const SdlPresenter::Stats after = kit.Presenter()->GetStats();
    state.counters["sdl_ms/frame"] = sdl * 1e3 / static_cast<double>(frames);
    state.counters["kit_ms/frame"] = ours * 1e3 / static_cast<double>(frames);
    state.counters["ratio"] = ours / sdl;
    state.counters["canvas_px/frame"] =
        static_cast<double>(after.canvasPixels - before.canvasPixels) / static_cast<double>(frames);
    state.counters["pictures/frame"] =
        static_cast<double>(after.videoUploads - before.videoUploads) / static_cast<double>(frames);
}

// An idle kit window with a picture shown, left to the real message loop for 5 s.
void IdleWindow()
{
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    KitRoad kit;
    if (!kit.Ok())
    {
        std::printf("idle: the kit window did not come up\n");
        return;
    }
    kit.Frame(1);
    const SdlPresenter::Stats before = kit.Presenter()->GetStats();
    const DWORD ui = GetCurrentThreadId();
    const double cpu = SelfCpuMs();
    const auto start = Clock::now();
    // The measuring window ends with a WM_QUIT from outside; nothing else wakes the loop.
    std::thread stopper(
        [ui]
        {
            std::this_thread::sleep_for(std::chrono::seconds(5));
            PostThreadMessageW(ui, WM_QUIT, 0, 0);
        });
    SMessageLoop loop;
    loop.Run();
    stopper.join();
    const double wall = Seconds(start), used = SelfCpuMs() - cpu;
    const SdlPresenter::Stats after = kit.Presenter()->GetStats();
    std::printf("idle %s window %.1f s: %ld canvas uploads, %ld picture uploads, %ld presents, %.1f ms CPU\n",
                kit.RendererName().c_str(), wall, after.canvasUploads - before.canvasUploads,
                after.videoUploads - before.videoUploads, after.presents - before.presents, used);
}
} // namespace

BENCHMARK(BM_KitCompositionAgainstSdl)->ArgName("software")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);

int main(int argc, char** argv)
{
    XvfbServer x(2 * kW + 40, kH + 40);
    if (!x.Ok())
    {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    IdleWindow();
    std::printf("\n1080x1920 IYUV picture per frame, %d frames per pass under Xvfb; kit = picture handed\n"
                "to a real window + an overlay control with new text, SDL alone = the same picture\n"
                "uploaded and presented; ratio = kit time / SDL time, measured pairwise\n",
                kFrames);
    return 0;
}
