// Mirror windows showing a live 1080x1920 60 fps H.264 stream each through the play window
// (decoder -> picture cache -> render thread -> the kit's composed real window) under Xvfb,
// with 1 and 5 windows: pictures shown per second, pictures decoded but never shown, and the
// process CPU per window as a ratio to decoding the same stream at the same pace and showing it
// with SDL alone (same window size and smoothing, SDL's default renderer), both measured in this
// run. The renderer the kit composed with is printed.
#include "bench/BenchClip.h"
#include "bench/BenchCores.h"
#include "bench/BenchFigure.h"
#include "bench/BenchProcess.h"
#include "mirror/media/FFmpeg.h"
#include "mirror/media/FrameSinkVideoCache.h"
#include "mirror/media/PacketSinkDeCoder.h"
#include "platform/soui/controls/SRealWnd.h"
#include "platform/soui/core/SApplication.h"
#include "platform/soui/core/SMessageLoop.h"
#include "platform/soui/render/IRenderFactory.h"
#include "platform/soui/res/IResProvider.h"
#include "platform/soui/res/SUiContext.h"
#include "platform/soui/sdl/SdlWindowSystem.h"
#include "tests/support/KitFixture.h"
#include "tests/support/XvfbServer.h"
#include "ui/startup/ProgramClasses.h"
#include "windows/mirror/CSouiRealWndHandler.h"
#include "windows/mirror/SDlgPlayWnd.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>


#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace SOUI;

namespace
{
constexpr int kW = 1080, kH = 1920, kFps = 60;
constexpr int kClip = 120;    // pictures encoded once, played in a loop
constexpr int kSeconds = 5;   // per measurement
constexpr int kWndW = 540, kWndH = 960; // each mirror window shows the picture at half size

using Clock = std::chrono::steady_clock;

// One key frame per loop: the loop starts clean.
const BenchClip& TheClip()
{
    static const BenchClip clip = EncodeBenchClip(kW, kH, kFps, kClip, kClip);
    return clip;
}

// The baseline: FFmpeg decoding the same stream at the same pace, and SDL alone showing each
// picture in a window of the mirror window's size, scaled with the same smoothing (linear), on
// the renderer SDL takes by default, as a plain SDL client does; one thread does both, as SDL
// wants its renderer used from one thread.
double BareCpuMs()
{
    const BenchClip& clip = TheClip();
    SDL_Window* window = SDL_CreateWindow("bare", 0, 0, kWndW, kWndH, SDL_WINDOW_BORDERLESS);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    SDL_Texture* texture =
        renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_IYUV, SDL_TEXTUREACCESS_STREAMING, kW, kH)
                 : nullptr;
    if (!texture)
    {
        std::fprintf(stderr, "SDL alone could not show a picture: %s\n", SDL_GetError());
        std::exit(1);
    }
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
    const AVCodec* codec = avcodec_find_decoder(clip.params->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, clip.params);
    ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    avcodec_open2(ctx, codec, nullptr);
    AVFrame* frame = av_frame_alloc();
    const double cpu = SelfCpuMs();
    PlayPaced(clip, kFps, Clock::now() + std::chrono::seconds(kSeconds),
              [&](AVPacket* pkt)
              {
                  avcodec_send_packet(ctx, pkt);
                  while (avcodec_receive_frame(ctx, frame) == 0)
                  {
                      SDL_UpdateYUVTexture(texture, nullptr, frame->data[0], frame->linesize[0],
                                           frame->data[1], frame->linesize[1], frame->data[2],
                                           frame->linesize[2]);
                      SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
                      SDL_RenderClear(renderer);
                      SDL_RenderCopy(renderer, texture, nullptr, nullptr);
                      SDL_RenderPresent(renderer);
                      av_frame_unref(frame);
                  }
              });
    const double used = SelfCpuMs() - cpu;
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    return used;
}

// Counts the pictures the decoder gave out.
class CountingSink : public FrameSinkBase
{
public:
    bool Open(AVCodecContext*) override { return true; }
    void Close() override {}
    bool Push(AVFrame*) override
    {
        ++count;
        return true;
    }
    std::atomic<long> count{0};
};

// One device: its decoder, cache, play window and mirror window.
struct Device
{
    PacketSinkDeCoder decoder;
    FrameSinkVideoCache cache;
    CountingSink decoded;
    SDlgPlayWnd* play = nullptr;
    std::unique_ptr<SHostWnd> frame;
};

class Rig
{
public:
    Rig()
    {
        SUiContext::Reset();
        SUiContext& ui = SUiContext::Get();
        CAutoRefPtr<IRenderFactory> factory;
        CreateRenderFactory(&factory);
        ui.SetRenderFactory(factory);
        CAutoRefPtr<IResProvider> files;
        CreateResProvider(RES_FILE, &files);
        files->Init(reinterpret_cast<WPARAM>(L"" VNSM_UIRES_DIR), 0);
        ui.Providers().AddResProvider(files);
        m_kit = std::make_unique<KitFixture>(false);
        m_app = std::make_unique<SApplication>(factory);
        RegisterProgramClassesAfterWebEngine();
        m_handler.Attach(new CSouiRealWndHandler);
        m_app->SetRealWndHandler(m_handler);
    }
    ~Rig()
    {
        for (auto& d : m_devices)
        {
            d->play->StopRender();
            d->decoder.Close();
            d->frame->DestroyWindow();
            d->play->DestroyWindow();
        }
        m_devices.clear();
        m_app->SetRealWndHandler(nullptr);
        m_kit.reset();
        m_app.reset();
        SUiContext::Reset();
    }
    bool Ok() const { return m_kit && m_kit->Started(); }

    bool AddDevice(int index)
    {
        auto d = std::make_unique<Device>();
        d->decoder.AddFrameSink(&d->cache);
        d->decoder.AddFrameSink(&d->decoded);
        if (!d->decoder.Open(TheClip().params))
            return false;
        d->play = new SDlgPlayWnd(false);
        if (!d->play->Create(nullptr))
            return false;
        d->play->SetFrameRate(kFps);
        d->frame = std::make_unique<SHostWnd>();
        const std::wstring xml = L"<SOUI width=\"" + std::to_wstring(kWndW) + L"\" height=\"" + std::to_wstring(kWndH) +
                                 L"\"><root><realwnd2 name=\"real_phone\" pos=\"0,0,-0,-0\" wndclass=\"playdlg\" "
                                 L"show=\"0\"/></root></SOUI>";
        SXmlDoc doc;
        if (!doc.LoadString(xml) || !d->frame->InitFromXml(doc.Root()) ||
            !d->frame->CreateEx(d->play->m_hWnd, WS_POPUP, 0, index * (kWndW + 8), 0, 0, 0))
            return false;
        m_handler->RegisterPlayWnd(d->frame->m_hWnd, d->play);
        ShowWindow(d->frame->m_hWnd, SW_SHOWNORMAL);
        auto* real = d->frame->FindChildByName<SRealWnd>(L"real_phone");
        real->SetVisible(TRUE);
        d->frame->GetRoot()->UpdateLayout();
        m_kit->Pump();
        d->play->StartRender(&d->cache);
        m_devices.push_back(std::move(d));
        return Presenter(*m_devices.back()) != nullptr;
    }
    SdlPresenter* Presenter(const Device& d) const { return SdlWindowSystem::Instance().PresenterOf(d.frame->m_hWnd); }
    std::string RendererName() const
    {
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(Presenter(*m_devices.front())->Renderer(), &info);
        return info.name;
    }

    struct Result
    {
        double seconds = 0, cpuMs = 0;
        long decoded = 0, shown = 0;
        SdlPresenter::Stats::Waits waits{}; // shown pictures by whole ms from hand-over to present
    };
    // Every device streams at its pace while the UI thread runs the real message loop.
    Result Run()
    {
        std::vector<long> shownBefore, decodedBefore;
        std::vector<SdlPresenter::Stats::Waits> waitsBefore;
        for (auto& d : m_devices)
        {
            shownBefore.push_back(Presenter(*d)->GetStats().videoUploads);
            waitsBefore.push_back(Presenter(*d)->GetStats().shownAfterMs);
            decodedBefore.push_back(d->decoded.count.load());
        }
        const DWORD ui = GetCurrentThreadId();
        const double cpu = SelfCpuMs();
        const auto start = Clock::now();
        const auto end = start + std::chrono::seconds(kSeconds);
        std::vector<std::thread> feeders;
        for (auto& d : m_devices)
            feeders.emplace_back([&d, end] { PlayPaced(TheClip(), kFps, end, [&](AVPacket* pkt) { d->decoder.Push(pkt, nullptr); }); });
        std::thread stopper(
            [&]
            {
                for (auto& f : feeders)
                    f.join();
                PostThreadMessageW(ui, WM_QUIT, 0, 0);
            });
        SMessageLoop loop;
        loop.Run();
        stopper.join();
        Result r;
        r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        r.cpuMs = SelfCpuMs() - cpu;
        for (size_t i = 0; i < m_devices.size(); ++i)
        {
            r.shown += Presenter(*m_devices[i])->GetStats().videoUploads - shownBefore[i];
            const auto& waits = Presenter(*m_devices[i])->GetStats().shownAfterMs;
            for (size_t b = 0; b < waits.size(); ++b)
                r.waits[b] += waits[b] - waitsBefore[i][b];
            r.decoded += m_devices[i]->decoded.count.load() - decodedBefore[i];
        }
        return r;
    }

private:
    std::unique_ptr<KitFixture> m_kit;
    std::unique_ptr<SApplication> m_app;
    CAutoRefPtr<CSouiRealWndHandler> m_handler;
    std::vector<std::unique_ptr<Device>> m_devices;
};

// The wait (whole ms) below which the given share of the shown pictures lies.
int WaitPercentile(const SdlPresenter::Stats::Waits& waits, double share)
{
    long total = 0;
    for (long n : waits)
        total += n;
    long seen = 0;
    for (size_t b = 0; b < waits.size(); ++b)
    {
        seen += waits[b];
        if (total > 0 && seen >= share * total)
            return static_cast<int>(b);
    }
    return 0;
}

double DisplayPeriodMs()
{
    SDL_DisplayMode mode{};
    if (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0)
        return 1000.0 / mode.refresh_rate;
    return 1000.0 / 60; // Xvfb tells no rate
}

void BM_PlayWindows(benchmark::State& state)
{
    const int windows = static_cast<int>(state.range(0));
    TheClip();
    Rig rig;
    if (!rig.Ok())
    {
        state.SkipWithError("the kit did not start");
        return;
    }
    for (int i = 0; i < windows; ++i)
        if (!rig.AddDevice(i))
        {
            state.SkipWithError("a mirror window did not come up");
            return;
        }
    state.SetLabel(rig.RendererName());
    Rig::Result r;
    double bare = 0;
    for (auto _ : state)
    {
        // Both in every iteration, one after the other, so the machine's load weighs on both.
        bare = BareCpuMs();
        r = rig.Run();
    }
    const double perWindowCpu = r.cpuMs / windows;
    state.counters["shown/s/window"] = r.shown / r.seconds / windows;
    state.counters["never_shown"] = static_cast<double>(r.decoded - r.shown);
    state.counters["decoded"] = static_cast<double>(r.decoded);
    state.counters["cpu_ms/s/window"] = perWindowCpu / r.seconds;
    state.counters["bare_cpu_ms/s"] = bare / kSeconds;
    state.counters["cpu_ratio"] = (perWindowCpu / r.seconds) / (bare / kSeconds);
    // Late: on screen more than one display period after the render thread handed it over.
    const double period = DisplayPeriodMs();
    long late = 0;
    for (size_t b = 0; b < r.waits.size(); ++b)
        if (static_cast<double>(b) >= period)
            late += r.waits[b];
    state.counters["wait_p50_ms"] = WaitPercentile(r.waits, 0.5);
    state.counters["wait_p99_ms"] = WaitPercentile(r.waits, 0.99);
    state.counters["wait_max_ms"] = WaitPercentile(r.waits, 1.0);
    state.counters["late"] = static_cast<double>(late);
    std::printf(
        "%d window(s): hand-over to screen p50 %d ms, p99 %d ms, max %d ms; %ld of %ld shown later than one "
        "display period (%.1f ms)\n",
        windows, WaitPercentile(r.waits, 0.5), WaitPercentile(r.waits, 0.99), WaitPercentile(r.waits, 1.0),
        late, r.shown, period);
    std::printf(
        "%d window(s), renderer %s: %.1f pictures shown/s per window, %ld of %ld decoded never shown, "
        "CPU per window %.2fx decoding and SDL alone\n",
        windows, rig.RendererName().c_str(), r.shown / r.seconds / windows, r.decoded - r.shown, r.decoded,
        (perWindowCpu / r.seconds) / (bare / kSeconds));
    const std::string what = "mirror windows (" + std::to_string(windows) + ", " + rig.RendererName() + "): ";
    BenchFigure(what + "pictures later than one display period", windows == 1 ? "0 but the first" : "-",
                static_cast<double>(late), 0, "of " + std::to_string(r.shown));
    BenchFigure(what + "pictures shown per second per window", std::to_string(kFps),
                r.shown / r.seconds / windows, 1);
    BenchFigure(what + "CPU per window / decoding and SDL alone", "-",
                (perWindowCpu / r.seconds) / (bare / kSeconds), 2, "x");
}
} // namespace

BENCHMARK(BM_PlayWindows)->ArgName("windows")->Arg(1)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv)
{
    BenchCores cores;
    if (!cores.Apply(false))
        return 1;
    std::printf("on cores %s\n", cores.Road().c_str());
    XvfbServer x(5 * (kWndW + 8), kWndH + 40);
    if (!x.Ok())
    {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf(
        "\n%dx%d H.264 at %d fps per device, %d s per measurement, each shown in a %dx%d mirror window;\n"
        "cpu_ratio = process CPU per window / CPU of decoding the same stream at the same pace and\n"
        "showing it with SDL alone in a window of the same size, smoothed the same way\n",
        kW, kH, kFps, kSeconds, kWndW, kWndH);
    return 0;
}
