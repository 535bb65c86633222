// The mirror window's cost per picture shown against a bare SDL presenter of the same pictures,
// under Xvfb: ours with the renderer the kit takes there (SDL's software renderer, as opengl
// rasterises on the CPU), SDL alone with opengl, as a plain SDL client takes it. Both decode
// the same H.264 clip at the phone's pace in this process, one after the other in every
// iteration, so the machine's load weighs on both alike:
//   ours: decoder -> picture cache -> play window's render thread -> the program's own mirror
//         window layout (tool bar, input overlay over the picture) composed and presented;
//   bare: decoder -> newest picture -> one IYUV texture copied into a window of the picture
//         area's size with the same smoothing, presented for every picture (as a plain SDL
//         client does).
// Figures per case: pictures shown per second by each, CPU (all threads, the rasteriser's
// included) per picture shown by each, and ratio = ours / bare.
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

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace SOUI;

namespace
{
using Clock = std::chrono::steady_clock;
constexpr int kSeconds = 4; // per side and iteration

struct Case
{
    int width, height, fps; // the phone's picture
    int areaW, areaH;       // the picture area of the mirror window
};
// The phone at 1080x1920 60 fps in a half-size window; a 406x720 30 fps clip (x264 wants an even
// width) shown pixel for pixel.
const Case kCases[] = {{1080, 1920, 60, 540, 960}, {406, 720, 30, 406, 720}};
// The mirror window's margins around its picture area: the shadow (7 each side) and the tool bar.
constexpr int kFrameExtraW = 14 + 54, kFrameExtraH = 14;

const BenchClip& ClipOf(int index)
{
    static BenchClip clips[std::size(kCases)];
    BenchClip& c = clips[index];
    const Case& k = kCases[index];
    if (!c.params)
        c = EncodeBenchClip(k.width, k.height, k.fps, k.fps * 2, k.fps * 2);
    return c;
}

std::wstring ResourceFolder()
{
    // Beside the bench programs' folder, as the build lays it out.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    return (exe.parent_path().parent_path() / "uires").wstring();
}

struct Result
{
    double seconds = 0, cpuMs = 0;
    long shown = 0;
    long presents = 0;
    long long canvasPixels = 0; // canvas uploaded to the renderer (ours)
};

// The program's mirror window layout around a play window, on the kit.
class Ours
{
public:
    explicit Ours(const Case& k)
    {
        m_kit = std::make_unique<KitFixture>(false);
        m_app = std::make_unique<SApplication>(SUiContext::Get().RenderFactory());
        RegisterProgramClassesAfterWebEngine();
        m_handler.Attach(new CSouiRealWndHandler);
        m_app->SetRealWndHandler(m_handler);
        m_decoder.AddFrameSink(&m_cache);
        m_play = new SDlgPlayWnd(false);
        if (!m_play->Create(nullptr))
            return;
        m_frame = std::make_unique<SHostWnd>(L"LAYOUT:XML_FRAMEWND");
        if (!m_frame->CreateEx(m_play->m_hWnd, WS_POPUP, 0, 0, 0, k.areaW + kFrameExtraW,
                               k.areaH + kFrameExtraH))
            return;
        m_handler->RegisterPlayWnd(m_frame->m_hWnd, m_play);
        SetWindowPos(m_frame->m_hWnd, nullptr, 0, 0, k.areaW + kFrameExtraW, k.areaH + kFrameExtraH,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        ShowWindow(m_frame->m_hWnd, SW_SHOWNORMAL);
        // As the mirror window shows itself once the mirror has started: picture, input overlay
        // and the tool bar's buttons.
        for (const wchar_t* name : {L"real_phone", L"ctrl_control", L"btn_rotate", L"btn_screenshot",
                                    L"btn_screenrecord", L"btn_draw", L"btn_accused", L"btn_screenoff"})
            if (SWindow* w = m_frame->FindChildByName(name))
                w->SetVisible(TRUE);
        m_frame->GetRoot()->UpdateLayout();
        m_kit->Pump();
        m_ok = Presenter() != nullptr;
    }
    ~Ours()
    {
        if (m_play)
            m_play->StopRender();
        m_decoder.Close();
        if (m_frame && m_frame->m_hWnd)
            m_frame->DestroyWindow();
        if (m_play && m_play->m_hWnd)
            m_play->DestroyWindow();
        m_app->SetRealWndHandler(nullptr);
        m_kit.reset();
        m_app.reset();
    }
    bool Ok() const { return m_ok; }
    SdlPresenter* Presenter() const { return SdlWindowSystem::Instance().PresenterOf(m_frame->m_hWnd); }
    std::string RendererName() const
    {
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(Presenter()->Renderer(), &info);
        return info.name;
    }

    Result Run(const BenchClip& clip, int fps)
    {
        Result r;
        if (!m_decoder.Open(clip.params))
            return r;
        m_play->StartRender(&m_cache);
        m_play->SetFrameRate(60);
        const SdlPresenter::Stats before = Presenter()->GetStats();
        const DWORD ui = GetCurrentThreadId();
        const double cpu = SelfCpuMs();
        const auto start = Clock::now();
        std::thread feeder(
            [&]
            {
                PlayPaced(clip, fps, start + std::chrono::seconds(kSeconds),
                          [&](AVPacket* pkt) { m_decoder.Push(pkt, nullptr); });
                PostThreadMessageW(ui, WM_QUIT, 0, 0);
            });
        SMessageLoop loop;
        loop.Run();
        feeder.join();
        r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        r.cpuMs = SelfCpuMs() - cpu;
        const SdlPresenter::Stats& after = Presenter()->GetStats();
        r.shown = after.videoUploads - before.videoUploads;
        r.presents = after.presents - before.presents;
        r.canvasPixels = after.canvasPixels - before.canvasPixels;
        m_play->StopRender();
        m_decoder.Close();
        return r;
    }

private:
    bool m_ok = false;
    std::unique_ptr<KitFixture> m_kit;
    std::unique_ptr<SApplication> m_app;
    CAutoRefPtr<CSouiRealWndHandler> m_handler;
    PacketSinkDeCoder m_decoder;
    FrameSinkVideoCache m_cache;
    SDlgPlayWnd* m_play = nullptr;
    std::unique_ptr<SHostWnd> m_frame;
};

// Keeps the newest decoded picture and says when one came.
class NewestPicture : public FrameSinkBase
{
public:
    bool Open(AVCodecContext*) override { return true; }
    void Close() override {}
    bool Push(AVFrame* frame) override
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            av_frame_unref(m_frame);
            av_frame_ref(m_frame, frame);
            m_fresh = true;
        }
        m_came.notify_one();
        return true;
    }
    // Waits for a new picture (into out) or the end; false at the end.
    bool Wait(AVFrame* out, const std::atomic<bool>& ended)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_came.wait(lock, [&] { return m_fresh || ended.load(); });
        if (!m_fresh)
            return false;
        m_fresh = false;
        av_frame_unref(out);
        av_frame_move_ref(out, m_frame);
        return true;
    }
    void Wake() { m_came.notify_all(); }
    ~NewestPicture() override { av_frame_free(&m_frame); }

private:
    std::mutex m_lock;
    std::condition_variable m_came;
    AVFrame* m_frame = av_frame_alloc();
    bool m_fresh = false;
};

// SDL's opengl render driver (on the CPU's rasteriser here), as a plain SDL client takes it.
int OpenglDriver()
{
    for (int i = 0, n = SDL_GetNumRenderDrivers(); i < n; ++i)
    {
        SDL_RendererInfo info{};
        if (SDL_GetRenderDriverInfo(i, &info) == 0 && std::string(info.name) == "opengl")
            return i;
    }
    return -1;
}

// SDL alone: one window of the picture area's size beside the kit's.
class Bare
{
public:
    explicit Bare(const Case& k)
    {
        m_window =
            SDL_CreateWindow("bare", k.areaW + kFrameExtraW + 20, 0, k.areaW, k.areaH, SDL_WINDOW_BORDERLESS);
        m_renderer = m_window ? SDL_CreateRenderer(m_window, OpenglDriver(), 0) : nullptr;
        m_texture = m_renderer ? SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_IYUV,
                                                   SDL_TEXTUREACCESS_STREAMING, k.width, k.height)
                               : nullptr;
        if (m_texture)
            SDL_SetTextureScaleMode(m_texture, k.width == k.areaW && k.height == k.areaH
                                                   ? SDL_ScaleModeNearest
                                                   : SDL_ScaleModeLinear);
        m_decoder.AddFrameSink(&m_newest);
    }
    ~Bare()
    {
        if (m_texture)
            SDL_DestroyTexture(m_texture);
        if (m_renderer)
            SDL_DestroyRenderer(m_renderer);
        if (m_window)
            SDL_DestroyWindow(m_window);
    }
    bool Ok() const { return m_texture != nullptr; }

    Result Run(const BenchClip& clip, int fps)
    {
        Result r;
        if (!m_decoder.Open(clip.params))
            return r;
        std::atomic<bool> ended{false};
        AVFrame* picture = av_frame_alloc();
        const double cpu = SelfCpuMs();
        const auto start = Clock::now();
        std::thread feeder(
            [&]
            {
                PlayPaced(clip, fps, start + std::chrono::seconds(kSeconds),
                          [&](AVPacket* pkt) { m_decoder.Push(pkt, nullptr); });
                ended.store(true);
                m_newest.Wake();
            });
        while (m_newest.Wait(picture, ended))
        {
            SDL_SetYUVConversionMode(SDL_YUV_CONVERSION_BT601);
            SDL_UpdateYUVTexture(m_texture, nullptr, picture->data[0], picture->linesize[0], picture->data[1],
                                 picture->linesize[1], picture->data[2], picture->linesize[2]);
            SDL_SetRenderDrawColor(m_renderer, 0, 0, 0, 255);
            SDL_RenderClear(m_renderer);
            SDL_RenderCopy(m_renderer, m_texture, nullptr, nullptr);
            SDL_RenderPresent(m_renderer);
            ++r.shown;
        }
        feeder.join();
        r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        r.cpuMs = SelfCpuMs() - cpu;
        av_frame_free(&picture);
        m_decoder.Close();
        return r;
    }

private:
    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    SDL_Texture* m_texture = nullptr;
    PacketSinkDeCoder m_decoder;
    NewestPicture m_newest;
};

void BM_MirrorWndAgainstSdl(benchmark::State& state)
{
    const int index = static_cast<int>(state.range(0));
    const Case& k = kCases[index];
    const BenchClip& clip = ClipOf(index);
    Ours ours(k);
    if (!ours.Ok())
    {
        state.SkipWithError("the mirror window did not come up");
        return;
    }
    Bare bare(k);
    if (!bare.Ok())
    {
        state.SkipWithError("SDL alone did not come up");
        return;
    }
    state.SetLabel(ours.RendererName());
    Result o, b;
    bool oursFirst = true;
    for (auto _ : state)
    {
        auto add = [](Result& sum, const Result& r)
        {
            sum.seconds += r.seconds;
            sum.cpuMs += r.cpuMs;
            sum.shown += r.shown;
            sum.presents += r.presents;
            sum.canvasPixels += r.canvasPixels;
        };
        if (oursFirst)
            add(o, ours.Run(clip, k.fps));
        add(b, bare.Run(clip, k.fps));
        if (!oursFirst)
            add(o, ours.Run(clip, k.fps));
        oursFirst = !oursFirst;
    }
    const double oursPer = o.shown ? o.cpuMs / o.shown : 0, barePer = b.shown ? b.cpuMs / b.shown : 0;
    state.counters["ours_shown/s"] = o.shown / o.seconds;
    state.counters["bare_shown/s"] = b.shown / b.seconds;
    state.counters["ours_cpu_ms/picture"] = oursPer;
    state.counters["bare_cpu_ms/picture"] = barePer;
    state.counters["ratio"] = barePer > 0 ? oursPer / barePer : 0;
    state.counters["ours_presents/picture"] = o.shown ? static_cast<double>(o.presents) / o.shown : 0;
    state.counters["ours_canvas_px/picture"] = o.shown ? static_cast<double>(o.canvasPixels) / o.shown : 0;
    const double ratio = barePer > 0 ? oursPer / barePer : 0;
    const std::string what = std::to_string(k.width) + "x" + std::to_string(k.height) + " in " +
                             std::to_string(k.areaW) + "x" + std::to_string(k.areaH);
    // The picture shown pixel for pixel is the like-for-like case.
    BenchFigure("mirror window / SDL alone, CPU per picture shown, " + what, k.width == k.areaW ? "<= 1.10" : "-",
                ratio, 2, "x");
    BenchFigure("mirror window, pictures shown per second, " + what, std::to_string(k.fps), o.shown / o.seconds, 1);
    std::printf("%dx%d at %d fps in a %dx%d picture area, %s: ours %.1f shown/s, %.2f ms CPU per picture; "
                "SDL alone %.1f shown/s, %.2f ms; ratio %.2f\n",
                k.width, k.height, k.fps, k.areaW, k.areaH, ours.RendererName().c_str(), o.shown / o.seconds,
                oursPer, b.shown / b.seconds, barePer, barePer > 0 ? oursPer / barePer : 0);
}
} // namespace

BENCHMARK(BM_MirrorWndAgainstSdl)
    ->ArgName("case")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(2)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

int main(int argc, char** argv)
{
    // Both sides on the cores a small machine has (0-1 of a whole machine, else as started).
    BenchCores cores;
    if (!cores.Apply(true))
        return 1;
    std::printf("on cores %s\n", cores.Road().c_str());
    XvfbServer x(2 * (540 + kFrameExtraW) + 40, 960 + 40);
    if (!x.Ok())
    {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    SUiContext::Reset();
    SUiContext& ui = SUiContext::Get();
    CAutoRefPtr<IRenderFactory> factory;
    CreateRenderFactory(&factory);
    ui.SetRenderFactory(factory);
    CAutoRefPtr<IResProvider> files;
    CreateResProvider(RES_FILE, &files);
    const std::wstring folder = ResourceFolder();
    files->Init(reinterpret_cast<WPARAM>(folder.c_str()), 0);
    ui.Providers().AddResProvider(files);
    SXmlDoc skins;
    if (ui.Providers().LoadXml(L"UIDEFGLOBAL:global_skin", skins))
        ui.Skins().GlobalPool()->LoadSkins(skins.Root(), &ui);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SUiContext::Reset();
    std::printf(
        "\nratio = CPU per picture shown by the mirror window / by SDL alone presenting the same decoded\n"
        "pictures (both decode at the phone's pace in this process, %d s per side and iteration)\n",
        kSeconds);
    return 0;
}
