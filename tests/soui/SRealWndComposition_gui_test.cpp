// Pictures of a real window beneath a half-transparent control as X shows them, through SDL's
// opengl renderer on a private Xvfb (premultiplied blend, YUV drawn by the renderer): the
// picture where no control lies, the blend under the control, at every quarter turn. The
// screenshots stay under build/gui-shots/ for a person to look at.
#include "platform/soui/core/SApplication.h"
#include "platform/soui/sdl/SdlEventPump.h"
#include "platform/soui/sdl/SdlVideoSlot.h"
#include "platform/soui/sdl/SdlWindowSystem.h"
#include "tests/support/KitFixture.h"
#include "tests/support/RealWndRig.h"
#include "tests/support/XScreenshot.h"
#include "tests/support/XvfbServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using namespace SOUI;

namespace
{
Rgb ShotAt(const XScreenshot& s, int x, int y)
{
    const std::uint32_t p = s.At(x, y);
    return Rgb{static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)};
}
} // namespace

TEST(RealWndCompositionGui, OpenglShowsThePictureAndTheBlendAtEveryQuarterTurn)
{
    XvfbServer x(400, 300);
    ASSERT_TRUE(x.Ok()) << "Xvfb did not start";
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    KitFixture kit(false);
    ASSERT_TRUE(kit.Started());
    RegisterRealWndClasses();
    SApplication app;
    CAutoRefPtr<FakeRealWndHandler> handler = MakeHandler();
    app.SetRealWndHandler(handler);
    const int left = 30, top = 40;
    SHostWnd* host = kit.Build(L"<SOUI title=\"rw\" width=\"240\" height=\"200\"><root colorBkgnd=\"#ffffff\">"
                               L"<holewnd name=\"real\" pos=\"20,20\" size=\"160,160\">"
                               L"<window name=\"cover\" pos=\"0,0\" size=\"80,160\" colorBkgnd=\"#ffff0080\"/>"
                               L"</holewnd></root></SOUI>",
                               left, top);
    ASSERT_NE(host, nullptr);
    HWND real = host->FindChildByName<SRealWnd>(L"real")->GetRealHwnd(FALSE);
    ASSERT_TRUE(real);
    SdlPresenter* presenter = SdlWindowSystem::Instance().PresenterOf(host->m_hWnd);
    ASSERT_NE(presenter, nullptr);
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(presenter->Renderer(), &info);
    EXPECT_STREQ(info.name, "opengl");
    EXPECT_TRUE(presenter->Premultiplied()) << "opengl takes the premultiplied blend";

    const YuvQuadrants picture(160, 160, {Rgb{255, 0, 0}, Rgb{0, 255, 0}, Rgb{0, 0, 255}, Rgb{255, 255, 255}});
    const double a = 128.0 / 255.0;
    auto blend = [&](const Rgb& u)
    {
        auto mix = [&](int o, int v) { return static_cast<int>(o * a + v * (1 - a) + 0.5); };
        return Rgb{mix(255, u.r), mix(255, u.g), mix(0, u.b)};
    };
    const struct
    {
        int angle;
        std::array<int, 4> from; // the source quadrant each screen quadrant shows
    } turns[] = {{0, {0, 1, 2, 3}}, {90, {2, 0, 3, 1}}, {180, {3, 2, 1, 0}}, {270, {1, 3, 0, 2}}};
    const std::filesystem::path keep = std::filesystem::path(VNSM_BIN_DIR).parent_path() / "gui-shots";
    std::filesystem::create_directories(keep);
    long uploads = 0;
    for (const auto& t : turns)
    {
        SCOPED_TRACE("angle " + std::to_string(t.angle));
        SdlVideoFrame f = picture.Frame();
        f.angle = t.angle;
        ASSERT_TRUE(SdlVideoSlot::Submit(real, std::move(f)));
        ++uploads;
        ASSERT_TRUE(kit.Pump([&] { return presenter->GetStats().videoUploads >= uploads; }, 100000));
        const int cx[4] = {40, 120, 40, 120}, cy[4] = {40, 40, 120, 120};
        Rgb want[4];
        for (int q = 0; q < 4; ++q)
            want[q] = cx[q] < 80 ? blend(picture.Shown(t.from[q])) : picture.Shown(t.from[q]);
        // X shows what was presented once it has handled the requests: look until it does.
        XScreenshot shot;
        auto at = [&](int q) { return ShotAt(shot, left + 20 + cx[q], top + 20 + cy[q]); };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool shown = false;
        while (!shown && std::chrono::steady_clock::now() < deadline)
        {
            kit.Pump();
            ASSERT_TRUE(shot.Take(x.Display()));
            shown = Near(at(0), want[0], 10) && Near(at(3), want[3], 10);
            if (!shown)
                SdlEventPump::ForThisThread().Wait(50);
        }
        EXPECT_TRUE(shot.SavePng((keep / ("realwnd-composition-" + std::to_string(t.angle) + ".png")).string()));
        for (int q = 0; q < 4; ++q)
            EXPECT_TRUE(Near(at(q), want[q], 10)) << "quadrant " << q << ": " << ToString(at(q)) << " want "
                                                  << ToString(want[q]);
        EXPECT_TRUE(Near(ShotAt(shot, left + 5, top + 5), Rgb{255, 255, 255}, 0)) << "the host's own pixels";
        EXPECT_TRUE(Near(ShotAt(shot, left + 300, top + 5), Rgb{0, 0, 0}, 0)) << "the bare screen";
    }
    app.SetRealWndHandler(nullptr);
}
